#pragma once

#include "base/enum_table.hpp"
#include "base/json_description.hpp"
#include "base/result.hpp"
#include "commands/invocation.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cassert>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

// Argument readers: each takes one argument by key from the call's payload and turns it into a
// native value, or fails with the complete message the page receives:
// "invalid args `{key}` for command `{command}`: {reason}".
//
// Readable types: std::string, bool, std::uint64_t, nlohmann::json, std::optional of any readable
// type (absent and null give std::nullopt), and every type with an ArgTraits specialisation (the
// enums and records of the rooms). A room makes its enum readable with one line:
//     template <> struct ArgTraits<AgentMessageRole> : EnumArgTraits<AgentMessageRole, role_names> {};
// where role_names is the names of its table in declaration order (enum_names, enum_table.hpp).

// What an argument is to the page: a JSON string, number, boolean, one of an enum's names, an
// object (a record read field by field) or any JSON value; the bridge's description names it.
enum class ArgType { String, Number, Boolean, Enum, Object, Any, Count };
inline constexpr EnumTable<ArgType> arg_types { {
    { ArgType::String, "string" },
    { ArgType::Number, "number" },
    { ArgType::Boolean, "boolean" },
    { ArgType::Enum, "enum" },
    { ArgType::Object, "object" },
    { ArgType::Any, "any" },
} };
static_assert(is_enum_table(arg_types));

// Specialise with: static Result<T> read(const nlohmann::json& value); the error being the reason
// alone ("invalid type: null, expected a string"), without the key or the command. A type that a
// command declares (arg_list.hpp) also says what it is: static constexpr ArgType type.
template <typename T> struct ArgTraits;

template <> struct ArgTraits<std::string> {
    static constexpr ArgType type = ArgType::String;
    static Result<std::string> read(const nlohmann::json& value);
};
template <> struct ArgTraits<bool> {
    static constexpr ArgType type = ArgType::Boolean;
    static Result<bool> read(const nlohmann::json& value);
};
template <> struct ArgTraits<std::uint64_t> {
    static constexpr ArgType type = ArgType::Number;
    static Result<std::uint64_t> read(const nlohmann::json& value);
};
template <> struct ArgTraits<nlohmann::json> {
    static constexpr ArgType type = ArgType::Any;
    static Result<nlohmann::json> read(const nlohmann::json& value) { return value; }
};
template <typename T> struct ArgTraits<std::optional<T>> {
    static Result<std::optional<T>> read(const nlohmann::json& value);
};

// Reads an enum value: a string naming one value exactly, or a map whose single key names one and
// whose value is null. The index into `names` or the reason ("unknown variant `User`, expected one
// of `user`, `assistant`, ...").
Result<std::size_t> read_variant_index(const nlohmann::json& value, std::span<const std::string_view> names);

template <typename E, const auto& names> struct EnumArgTraits {
    static constexpr ArgType type = ArgType::Enum;
    static constexpr std::span<const std::string_view> values = names;
    static Result<E> read(const nlohmann::json& value);
};

// What a reader is given: the command's name as in the table, the key, and the call it only looks at.
struct ArgRef {
    std::string_view command;
    std::string_view key;
    const Invocation& invocation;
};

template <typename T> Result<T> read_arg(const ArgRef& ref);

// Reads the keys in order and stops at the first error, so only the first one is ever reported.
template <typename... T>
Result<std::tuple<T...>> read_args(
    const Invocation& invocation, const std::array<std::string_view, sizeof...(T)>& keys);

// The application handle of the calling web view; never from the payload, never fails.
inline AppHandle& command_app_handle(const Invocation& invocation)
{
    assert(invocation.app != nullptr);
    return *invocation.app;
}

#include "commands/args_impl.hpp"
