#pragma once

#include "lib/commands/invocation.hpp"
#include "util/result.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

// Argument readers: each takes one argument by key from the call's payload and turns it into a
// native value, or fails with the complete message the page receives:
// "invalid args `{key}` for command `{command}`: {reason}".
//
// Readable types: std::string, std::optional<std::string>, bool, std::uint64_t, nlohmann::json,
// std::optional<nlohmann::json>, and every type with an ArgTraits specialisation (the enums and
// records of the rooms: AgentMessageRole, AgentApprovalMode, AgentConfigDraft ...).
template <typename T>
struct ArgTraits; // specialise with: static Result<T> read(const nlohmann::json&) -> reason on failure;
                  // static constexpr bool optional; (true: absent and null give std::nullopt)

struct ArgRef {
    std::string_view command;
    std::string_view key;
    const Invocation& invocation;
};

template <typename T>
Result<T> read_arg(const ArgRef& ref);

// Reads the keys in order and stops at the first error, so only the first one is ever reported.
template <typename... T>
Result<std::tuple<T...>> read_args(const Invocation& invocation, const std::array<std::string_view, sizeof...(T)>& keys);

// Describes a JSON value the way argument errors do ("integer `-5`", "string \"x\"", "map" ...).
std::string describe_json_value(const nlohmann::json& value);

// "invalid type: {found}, expected {wanted}" and its siblings.
std::string invalid_type(const nlohmann::json& found, std::string_view expected);
std::string invalid_value(const nlohmann::json& found, std::string_view expected);

#include "lib/commands/args_impl.hpp"
