#pragma once

#include "base/result.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

// Member readers for the records the core reads from the store and from Google: each names the
// member and what was wrong, in the words of the JSON readers ("missing field `email`",
// "invalid type: integer `5`, expected a string").

Result<std::string> read_required_string(const nlohmann::json& object, const char* key);
// Absent and null read as none.
Result<std::optional<std::string>> read_optional_string(const nlohmann::json& object, const char* key);
Result<std::uint64_t> read_required_u64(const nlohmann::json& object, const char* key);
// `what` names the record in the error ("struct TokenData").
Result<void> require_object(const nlohmann::json& value, const char* what);

// The value, or null when there is none (the reply records' optional fields).
template <typename T> nlohmann::ordered_json or_null(const std::optional<T>& value)
{
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}
