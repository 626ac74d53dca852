#pragma once

#include "base/json_limits.hpp"
#include "base/result.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>

// Readers for JSON that the core keeps or receives as records, where a silent choice would hide a
// fault: a key given twice, or a count written as 1.0.

// Parses one complete JSON text (white space only after it). A key repeated within one object
// fails with "duplicate field `{key}`"; a text larger than max_json_text_bytes or nested deeper than
// `levels` with json_limits_text, before anything past them is built; other faults with the JSON
// reader's message.
Result<nlohmann::json> parse_strict_json(std::string_view text, std::size_t levels = max_json_depth);

// A whole number from 0 to 2^64 − 1 written without fraction or exponent. Otherwise
// "invalid value: integer `-1`, expected u64" for negatives and "invalid type: {found}, expected u64"
// for everything else (floating point `1.0`, `1000.0` for 1e3, strings, ...).
Result<std::uint64_t> read_strict_u64(const nlohmann::json& value);
