#pragma once

#include "base/text.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

// A tool argument's member, counted only as a JSON string that is not blank once trimmed
// (`arguments` that are not an object have no members).
inline std::optional<std::string> trimmed_member(const nlohmann::json& arguments, std::string_view key)
{
    if (!arguments.is_object())
        return std::nullopt;
    auto member = arguments.find(key);
    if (member == arguments.end() || !member->is_string())
        return std::nullopt;
    auto trimmed = trim_white_space(member->get_ref<const std::string&>());
    if (trimmed.empty())
        return std::nullopt;
    return std::string(trimmed);
}
