#pragma once

#include "commands/reply_shape.hpp"

#include <nlohmann/json.hpp>

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

// Reads a declared record back from JSON that this or an older writer stored, by the same fields
// that write it: a member whose key holds a value of its type takes it; any other member keeps its
// default, a key the fields do not name is ignored, and a list keeps only the elements it can read.
// Computed and fixed fields are not read. So a stored record of any age is rebuilt into the declared
// one, never failing; parse the JSON with limits first (json_limits.hpp).
//     read_record<ToolCard>(json)                                    // by its reply_fields
//     read_record(stored_fields(static_cast<const X*>(nullptr)), json) // by another declaration

template <typename Record, typename... Fields>
Record read_record(const ReplyRecord<Record, Fields...>& declared, const nlohmann::json& from);

template <typename T> T read_record(const nlohmann::json& from)
{
    return read_record(reply_fields(static_cast<const T*>(nullptr)), from);
}

namespace record_read_detail {

// Whether `from` holds a value of T; if so it is read into `into`.
template <typename T> bool read_value(const nlohmann::json& from, T& into)
{
    using namespace shape_detail;
    if constexpr (std::same_as<T, std::string>) {
        if (!from.is_string())
            return false;
        into = from.get<std::string>();
        return true;
    } else if constexpr (std::same_as<T, bool>) {
        if (!from.is_boolean())
            return false;
        into = from.get<bool>();
        return true;
    } else if constexpr (std::integral<T>) {
        // Only a whole number T holds: a negative one is no count, a huge one no int.
        if (from.is_number_unsigned()) {
            auto number = from.get<std::uint64_t>();
            if (!std::in_range<T>(number))
                return false;
            into = static_cast<T>(number);
            return true;
        }
        if (!from.is_number_integer())
            return false;
        auto number = from.get<std::int64_t>();
        if (!std::in_range<T>(number))
            return false;
        into = static_cast<T>(number);
        return true;
    } else if constexpr (std::floating_point<T>) {
        if (!from.is_number())
            return false;
        into = from.get<T>();
        return true;
    } else if constexpr (std::same_as<T, nlohmann::json>) {
        into = from;
        return true;
    } else if constexpr (is_optional<T>) {
        if (from.is_null()) {
            into.reset();
            return true;
        }
        typename T::value_type held {};
        if (!read_value(from, held))
            return false;
        into = std::move(held);
        return true;
    } else if constexpr (is_vector<T>) {
        if (!from.is_array())
            return false;
        T read;
        for (const auto& element : from) {
            typename T::value_type one {};
            if (read_value(element, one))
                read.push_back(std::move(one));
        }
        into = std::move(read);
        return true;
    } else if constexpr (bridge_enumeration<T>) {
        if (!from.is_string())
            return false;
        const auto& text = from.get_ref<const std::string&>();
        auto names = bridge_enum(T {}).names;
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == text) {
                into = static_cast<T>(i);
                return true;
            }
        }
        return false;
    } else if constexpr (requires { read_stored_record(from, into); }) {
        // A record whose stored forms its declaration alone cannot read (found beside its type).
        return read_stored_record(from, into);
    } else {
        static_assert(declared_record<T>, "a record read back needs reply_fields (commands/reply_shape.hpp)");
        if (!from.is_object())
            return false;
        into = read_record<T>(from);
        return true;
    }
}

template <typename Record, typename Field>
void read_field(const Field& field, const nlohmann::json& from, Record& record)
{
    if constexpr (requires { field.member; }) {
        auto found = from.find(field.key);
        if (found == from.end())
            return;
        if constexpr (requires { field.names; }) {
            std::string text;
            if (!read_value(*found, text))
                return;
            for (auto name : field.names.names)
                if (name == text)
                    record.*field.member = std::move(text);
        } else {
            read_value(*found, record.*field.member);
        }
    }
}

} // namespace record_read_detail

template <typename Record, typename... Fields>
Record read_record(const ReplyRecord<Record, Fields...>& declared, const nlohmann::json& from)
{
    Record record {};
    if (!from.is_object())
        return record;
    std::apply([&](const auto&... each) { (record_read_detail::read_field(each, from, record), ...); },
        declared.fields);
    return record;
}
