#pragma once

#include "base/result.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>

// How much JSON the core takes in. Copying, comparing and writing a JSON value recurse once per
// level, so a value nested deeper than this could overflow the stack; no record of ours nests more
// than a few levels.
inline constexpr std::size_t max_json_depth = 64;
inline constexpr std::size_t max_json_text_bytes = 16 * 1024 * 1024;

// The one text for a value past either limit.
inline constexpr std::string_view json_limits_text
    = "it is nested deeper than 64 levels or larger than 16 MiB";

// Parses one JSON text (nlohmann's reader, which holds no recursion of its own) of at most
// max_json_text_bytes whose values nest at most `levels` deep (an array of numbers is one level).
// Deeper values are never built. Error{json_limits_text} past a limit, otherwise the reader's message.
Result<nlohmann::json> parse_json_within_limits(std::string_view text, std::size_t levels = max_json_depth);

// Whether a value built in memory nests at most max_json_depth levels; looked at without recursion.
Result<void> check_json_depth(const nlohmann::json& value);

// JSON.stringify writes a string cut inside a surrogate pair (an emoji at the end of a snippet) as
// a lone \ud800-style escape, which JSON readers refuse. Rewrites each such escape in place as
// \ufffd, the replacement character, as invalid UTF-8 elsewhere already reads; paired escapes,
// escaped backslashes and text outside strings stay as they are.
void replace_lone_surrogate_escapes(std::string& json_text);
