/*
 * Turns a command's native result into ordered JSON, with the conversion chosen by type at compile
 * time, and answers the call with it. respond rejects a failed result and passes a good value
 * through reply_json. A declared record goes on to write_record, whose fields come back to
 * reply_json, so nested records, vectors and optionals unfold recursively. The first matching
 * branch wins, so the order of the tests is part of the behaviour.
 */
#pragma once

// Template bodies of reply.hpp; include reply.hpp, not this file.

#include "commands/reply_shape.hpp"
#include "platform/secret.hpp"

#include <concepts>
#include <optional>
#include <type_traits>
#include <vector>

namespace reply_detail {

template <typename T> inline constexpr bool is_optional = false;
template <typename T> inline constexpr bool is_optional<std::optional<T>> = true;

template <typename T> inline constexpr bool is_vector = false;
template <typename T> inline constexpr bool is_vector<std::vector<T>> = true;

} // namespace reply_detail

template <typename T> nlohmann::ordered_json reply_json(const T& value)
{
    if constexpr (std::same_as<T, nlohmann::ordered_json>) {
        return value;
    } else if constexpr (std::same_as<T, nlohmann::json>) {
        // Converting keeps the source's iteration order, which for plain json is ascending by key.
        return nlohmann::ordered_json(value);
    } else if constexpr (
        std::same_as<T,
            bool> || std::integral<T> || std::same_as<T, std::string> || std::same_as<T, std::string_view>) {
        return nlohmann::ordered_json(value);
    } else if constexpr (std::same_as<T, Secret>) {
        return nlohmann::ordered_json(value.view());
    } else if constexpr (reply_detail::is_optional<T>) {
        // An empty optional becomes null, so a plain optional field keeps its key in the record.
        if (!value)
            return nullptr;
        return reply_json(*value);
    } else if constexpr (reply_detail::is_vector<T>) {
        // Starting from array() makes an empty vector [] and not null.
        auto array = nlohmann::ordered_json::array();
        for (const auto& element : value)
            array.push_back(reply_json(element));
        return array;
    } else if constexpr (shape_detail::bridge_enumeration<T>) {
        // The enumerator's number is the index into names: value 2 gives names[2]. Names must
        // therefore be listed in enumerator order from 0, one for each value, as the span does no
        // bounds check.
        return nlohmann::ordered_json(bridge_enum(value).names[static_cast<std::size_t>(value)]);
    } else if constexpr (requires { to_reply_json(value); }) {
        // Tested before the record branch, so a type with both declarations is written by its own
        // function.
        return to_reply_json(value);
    } else {
        static_assert(shape_detail::declared_record<T>, "a reply type needs reply_fields or to_reply_json");
        return write_record(reply_fields(static_cast<const T*>(nullptr)), value);
    }
}

template <typename Record, typename... Fields>
nlohmann::ordered_json write_record(const ReplyRecord<Record, Fields...>& declared, const Record& record)
{
    // Made an object at once, so a record without fields is {} and not null. Keys keep the
    // declared order, because ordered_json keeps insertion order.
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    std::apply(
        [&](const auto&... each) {
            auto write = [&](const auto& one) {
                using Field = std::remove_cvref_t<decltype(one)>;
                // Tags, named fields and omittable fields have no value() function, so they must
                // be caught before the last branch. A named field's text is written as held,
                // without a check against names.
                if constexpr (std::same_as<Field, TagField>)
                    object[std::string(one.key)] = one.text;
                else if constexpr (requires { one.names; })
                    object[std::string(one.key)] = record.*one.member;
                else if constexpr (shape_detail::is_omittable<Field>) {
                    if (const auto& held = record.*one.member)
                        object[std::string(one.key)] = reply_json(*held);
                } else
                    object[std::string(one.key)] = reply_json(one.value(record));
            };
            (write(each), ...);
        },
        declared.fields);
    return object;
}

template <typename T> void respond(const ReplyChannel& reply, const Result<T>& result)
{
    if (!result)
        return reply.reject(result.error());
    // Plain json already has its own respond_json overload, so it skips the conversion to
    // ordered_json.
    if constexpr (std::same_as<T, nlohmann::json>)
        respond_json(reply, result.value());
    else
        respond_json(reply, reply_json(result.value()));
}
