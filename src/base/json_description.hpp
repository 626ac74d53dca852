#pragma once

#include <nlohmann/json.hpp>

#include <span>
#include <string>
#include <string_view>

// How readers of outside JSON name what they found and what they wanted, one wording for the whole
// core: "null", "boolean `true`", "integer `-5`", "floating point `1.5`", "string \"x\"",
// "sequence", "map".
std::string describe_json_value(const nlohmann::json& value);

// "invalid type: {found}, expected {expected}": the value is of the wrong kind.
std::string invalid_type(const nlohmann::json& found, std::string_view expected);
// "invalid value: {found}, expected {expected}": the right kind, but out of range.
std::string invalid_value(const nlohmann::json& found, std::string_view expected);

// The accepted names of an enumeration as its error says them: "`a`", "`a` or `b`",
// "one of `a`, `b`, `c`".
std::string expected_variants(std::span<const std::string_view> names);
