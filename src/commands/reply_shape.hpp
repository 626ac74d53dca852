#pragma once

#include "platform/secret.hpp"

#include <nlohmann/json.hpp>

#include <concepts>
#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

// What crosses the bridge, declared once: a reply record's fields are a list of (key, member), from
// which both its reply JSON (write_record) and its printed shape (shape_of) are made, so a renamed
// key or a changed member type changes what the page's types are generated from.
//
// Declaring a record (next to its struct, found by argument lookup):
//     constexpr auto reply_fields(const AgentChat*)
//     {
//         return reply_record<AgentChat>("AgentChat", field("id", &AgentChat::id), …);
//     }
// A field is a member (`field`), a function of the record (`computed`), a fixed text (`tag`, the
// `type` of an event variant), an enumeration's name held as text (`named`), or an optional member
// left out when empty (`omittable`, printed with "optional": true). An enumeration that crosses the bridge
// declares its names the same way:
//     constexpr BridgeEnum bridge_enum(AgentActivityKind) { return { "ActivityKind", names }; }
//
// A shape as printed: "string", "number", "boolean", "null", "unknown", {"literal": text},
// {"nullable": shape}, {"array": shape}, {"oneOf": [shape, …]}, {"record": name}, {"enum": name}.

struct BridgeEnum {
    std::string_view name;
    std::span<const std::string_view> names;
};

template <typename Record, typename Member> struct MemberField {
    std::string_view key;
    Member Record::*member;
    const Member& value(const Record& record) const { return record.*member; }
};

template <typename Record, typename Value> struct ComputedField {
    std::string_view key;
    Value (*get)(const Record&);
    Value value(const Record& record) const { return get(record); }
};

// An optional member whose key is left out, not null, when it holds none.
template <typename Record, typename Value> struct OmittableField {
    std::string_view key;
    std::optional<Value> Record::*member;
};

// A text member that holds one of an enumeration's names.
template <typename Record> struct NamedField {
    std::string_view key;
    std::string Record::*member;
    BridgeEnum names;
};

struct TagField {
    std::string_view key;
    std::string_view text;
};

template <typename Record, typename... Fields> struct ReplyRecord {
    std::string_view name;
    std::tuple<Fields...> fields;
};

template <typename Record, typename Member>
constexpr MemberField<Record, Member> field(std::string_view key, Member Record::*member)
{
    return { key, member };
}

template <typename Record, typename Value>
constexpr ComputedField<Record, Value> computed(std::string_view key, Value (*get)(const Record&))
{
    return { key, get };
}

template <typename Record, typename Value>
constexpr OmittableField<Record, Value> omittable(std::string_view key, std::optional<Value> Record::*member)
{
    return { key, member };
}

template <typename Record>
constexpr NamedField<Record> named(std::string_view key, std::string Record::*member, BridgeEnum names)
{
    return { key, member, names };
}

constexpr TagField tag(std::string_view key, std::string_view text)
{
    return { key, text };
}

template <typename Record, typename... Fields>
constexpr ReplyRecord<Record, Fields...> reply_record(std::string_view name, Fields... fields)
{
    return { name, { fields... } };
}

// The records and enumerations a description names, each written once: name → fields or names.
struct ShapeBook {
    nlohmann::ordered_json records = nlohmann::ordered_json::object();
    nlohmann::ordered_json enums = nlohmann::ordered_json::object();
};

using ShapeOf = nlohmann::ordered_json (*)(ShapeBook&);

namespace shape_detail {

template <typename T> inline constexpr bool is_optional = false;
template <typename T> inline constexpr bool is_optional<std::optional<T>> = true;
template <typename T> inline constexpr bool is_vector = false;
template <typename T> inline constexpr bool is_vector<std::vector<T>> = true;
template <typename T> inline constexpr bool is_variant = false;
template <typename... T> inline constexpr bool is_variant<std::variant<T...>> = true;

template <typename T> inline constexpr bool is_omittable = false;
template <typename R, typename V> inline constexpr bool is_omittable<OmittableField<R, V>> = true;

template <typename T>
concept declared_record = requires
{
    reply_fields(static_cast<const T*>(nullptr));
};

template <typename T>
concept bridge_enumeration = std::is_enum_v<T> && requires
{
    bridge_enum(T {});
};

} // namespace shape_detail

template <typename T> nlohmann::ordered_json shape_of(ShapeBook& book);

// Adds an enumeration no reply names to the book.
inline void add_enum(ShapeBook& book, const BridgeEnum& declared)
{
    book.enums[std::string(declared.name)]
        = std::vector<std::string_view>(declared.names.begin(), declared.names.end());
}

namespace shape_detail {

template <typename Record, typename Field>
nlohmann::ordered_json field_shape(const Field& field, ShapeBook& book)
{
    if constexpr (std::same_as<Field, TagField>) {
        return { { "literal", field.text } };
    } else if constexpr (requires { field.names; }) {
        add_enum(book, field.names);
        return { { "enum", field.names.name } };
    } else if constexpr (is_omittable<Field>) {
        return shape_of<
            typename std::remove_cvref_t<decltype(std::declval<const Record&>().*field.member)>::value_type>(
            book);
    } else {
        return shape_of<std::remove_cvref_t<decltype(field.value(std::declval<const Record&>()))>>(book);
    }
}

template <typename Record, typename... Fields>
nlohmann::ordered_json record_shape(const ReplyRecord<Record, Fields...>& declared, ShapeBook& book)
{
    std::string name(declared.name);
    if (!book.records.contains(name)) {
        book.records[name] = nullptr; // a record that holds itself stops here
        auto fields = nlohmann::ordered_json::array();
        std::apply(
            [&](const auto&... each) {
                auto add = [&](const auto& one) {
                    nlohmann::ordered_json entry { { "key", one.key },
                        { "shape", field_shape<Record>(one, book) } };
                    if constexpr (is_omittable<std::remove_cvref_t<decltype(one)>>)
                        entry["optional"] = true;
                    fields.push_back(std::move(entry));
                };
                (add(each), ...);
            },
            declared.fields);
        book.records[name] = std::move(fields);
    }
    return { { "record", name } };
}

template <typename... T> nlohmann::ordered_json one_of(ShapeBook& book, std::variant<T...>*)
{
    return { { "oneOf", nlohmann::ordered_json::array({ shape_of<T>(book)... }) } };
}

} // namespace shape_detail

template <typename T> nlohmann::ordered_json shape_of(ShapeBook& book)
{
    using namespace shape_detail;
    if constexpr (std::same_as<T,
                      std::string> || std::same_as<T, std::string_view> || std::same_as<T, Secret>) {
        return "string";
    } else if constexpr (std::same_as<T, bool>) {
        return "boolean";
    } else if constexpr (std::integral<T> || std::floating_point<T>) {
        return "number";
    } else if constexpr (std::same_as<T, std::nullptr_t> || std::same_as<T, std::monostate>) {
        return "null";
    } else if constexpr (std::same_as<T, nlohmann::json> || std::same_as<T, nlohmann::ordered_json>) {
        return "unknown";
    } else if constexpr (is_optional<T>) {
        return { { "nullable", shape_of<typename T::value_type>(book) } };
    } else if constexpr (is_vector<T>) {
        return { { "array", shape_of<typename T::value_type>(book) } };
    } else if constexpr (is_variant<T>) {
        return one_of(book, static_cast<T*>(nullptr));
    } else if constexpr (bridge_enumeration<T>) {
        auto declared = bridge_enum(T {});
        add_enum(book, declared);
        return { { "enum", declared.name } };
    } else {
        static_assert(declared_record<T>, "a reply type needs reply_fields (commands/reply_shape.hpp)");
        return record_shape(reply_fields(static_cast<const T*>(nullptr)), book);
    }
}

// The shape function of one type, for tables: `shape<std::vector<AgentChat>>`.
template <typename T> inline constexpr ShapeOf shape = &shape_of<T>;
