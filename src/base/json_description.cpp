/*
 * Builds the wording of JSON type and range errors. invalid_type and invalid_value differ only in
 * their first words: both put the text of describe_json_value before the caller's expectation.
 * Scalars are described with their value, through describe_double and quote_string where needed,
 * while arrays, objects and binary values are named by kind alone. expected_variants makes a list
 * of names that can serve as such an expectation.
 */
#include "base/json_description.hpp"

#include <charconv>
#include <cstdio>
#include <system_error>

namespace {

// The shortest decimal text that reads back as the same double, never in exponent form, and always
// with a decimal point so that 1.0 does not read like the integer 1.
std::string describe_double(double number)
{
    char buffer[400]; // fixed notation of the largest double has 309 digits before the point
    // Small numbers are the longest here: 5e-324 takes 326 characters, which still fits the
    // buffer.
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::fixed);
    if (error != std::errc {})
        return std::to_string(number);
    std::string text(buffer, end);
    // Only a sign and digits means a whole number, so "1" becomes "1.0". The letters of "inf" and
    // "nan" keep them from getting a ".0".
    if (text.find_first_not_of("-0123456789") == std::string::npos)
        text += ".0";
    return text;
}

// Escapes quotes, backslashes and control characters so that the message stays on one line; bytes
// from 0x80 up pass unchanged, which keeps UTF-8 text readable.
std::string quote_string(const std::string& text)
{
    std::string quoted = "\"";
    for (char c : text) {
        switch (c) {
        case '"':
            quoted += "\\\"";
            break;
        case '\\':
            quoted += "\\\\";
            break;
        case '\n':
            quoted += "\\n";
            break;
        case '\r':
            quoted += "\\r";
            break;
        case '\t':
            quoted += "\\t";
            break;
        case '\0':
            quoted += "\\0";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                char escape[12];
                std::snprintf(
                    escape, sizeof escape, "\\u{%x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
                quoted += escape;
            } else {
                quoted += c;
            }
        }
    }
    quoted += '"';
    return quoted;
}

} // namespace

// A string is quoted in full, so the message grows with it.
std::string describe_json_value(const nlohmann::json& value)
{
    using Type = nlohmann::json::value_t;
    switch (value.type()) {
    case Type::null:
    case Type::discarded:
        return "null";
    case Type::boolean:
        return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Type::number_integer:
        return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    // Read as unsigned, apart from the signed case: 18446744073709551615 would not fit an int64.
    case Type::number_unsigned:
        return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Type::number_float:
        return "floating point `" + describe_double(value.get<double>()) + "`";
    case Type::string:
        return "string " + quote_string(value.get_ref<const std::string&>());
    case Type::array:
        return "sequence";
    case Type::object:
        return "map";
    case Type::binary:
        return "byte array";
    }
    return "null";
}

std::string invalid_type(const nlohmann::json& found, std::string_view expected)
{
    return "invalid type: " + describe_json_value(found) + ", expected " + std::string(expected);
}

std::string invalid_value(const nlohmann::json& found, std::string_view expected)
{
    return "invalid value: " + describe_json_value(found) + ", expected " + std::string(expected);
}

std::string expected_variants(std::span<const std::string_view> names)
{
    // Appended piece by piece: g++ 12 at -O2 takes `"`" + std::string(name)` for an overlapping
    // copy and warns (-Wrestrict), which fails a warnings-as-errors release build.
    std::string text;
    auto append_quoted = [&text](std::string_view name) {
        text += '`';
        text += name;
        text += '`';
    };
    // One and two names have their own wording; any other count takes the list form, so an empty
    // span gives "one of " with no name after it.
    if (names.size() == 1) {
        append_quoted(names[0]);
    } else if (names.size() == 2) {
        append_quoted(names[0]);
        text += " or ";
        append_quoted(names[1]);
    } else {
        text += "one of ";
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i)
                text += ", ";
            append_quoted(names[i]);
        }
    }
    return text;
}
