/*
 * Keeps JSON within a size and a nesting depth, both while parsing text and for values already
 * built, and repairs surrogate escapes in raw text. The repair works on text, so it has to run
 * before the parse that would refuse those escapes.
 */
#include "base/json_limits.hpp"

#include "base/hex.hpp"

#include <utility>
#include <vector>

namespace {

// The code unit of the \uXXXX escape whose backslash is at `at`, or -1 when there is none there.
long escaped_unit(const std::string& text, std::size_t at)
{
    // The bounds test also lets a caller ask past the end of the text, as the search for the
    // second half of a pair does.
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u')
        return -1;
    long unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        int digit = hex_digit_value(text[i]);
        if (digit < 0)
            return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

bool is_high_surrogate(long unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool is_low_surrogate(long unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

} // namespace

Result<nlohmann::json> parse_json_within_limits(std::string_view text, std::size_t levels)
{
    if (text.size() > max_json_text_bytes)
        return Error { std::string(json_limits_text) };
    // Refusing a container only makes the parser drop it and read on, so without this flag the
    // caller would get a value with parts silently gone.
    bool too_deep = false;
    // The callback sees each array and object as it opens, at its depth (the outermost at 0);
    // refusing one there means nothing inside it is ever built.
    auto limit_depth = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
        bool opens = event == nlohmann::json::parse_event_t::object_start
            || event == nlohmann::json::parse_event_t::array_start;
        // Depth counts from 0: with 64 levels, a container opening at depth 63 is the last one
        // accepted.
        if (opens && static_cast<std::size_t>(depth) >= levels) {
            too_deep = true;
            return false;
        }
        return true;
    };
    try {
        auto value = nlohmann::json::parse(text.begin(), text.end(), limit_depth);
        if (too_deep)
            return Error { std::string(json_limits_text) };
        return value;
    } catch (const nlohmann::json::exception& error) {
        // Text that is too deep and also malformed further on reports the limit, not the syntax
        // error.
        if (too_deep)
            return Error { std::string(json_limits_text) };
        return Error { error.what() };
    }
}

Result<void> check_json_depth(const nlohmann::json& value)
{
    // An explicit stack replaces recursion. Levels count from 1 here, so comparing with `>` allows
    // the same 64 levels as the parser's callback.
    std::vector<std::pair<const nlohmann::json*, std::size_t>> open { { &value, 1 } };
    while (!open.empty()) {
        auto [node, depth] = open.back();
        open.pop_back();
        // Scalars add no level, but an empty array or object does.
        if (!node->is_structured())
            continue;
        if (depth > max_json_depth)
            return Error { std::string(json_limits_text) };
        for (const auto& child : *node)
            open.emplace_back(&child, depth + 1);
    }
    return {};
}

void replace_lone_surrogate_escapes(std::string& json_text)
{
    bool in_string = false;
    for (std::size_t i = 0; i < json_text.size(); ++i) {
        char c = json_text[i];
        if (!in_string) {
            in_string = c == '"';
            continue;
        }
        // Escaped quotes never get here, since the branches below step over them; this one ends
        // the string.
        if (c == '"') {
            in_string = false;
            continue;
        }
        if (c != '\\')
            continue;
        long unit = escaped_unit(json_text, i);
        if (unit < 0) {
            ++i; // an escape of one character (\" \\ \n ...): skip what it escapes
            continue;
        }
        if (is_high_surrogate(unit) && is_low_surrogate(escaped_unit(json_text, i + 6))) {
            i += 11; // a whole pair
            continue;
        }
        if (is_high_surrogate(unit) || is_low_surrogate(unit))
            json_text.replace(i, 6, "\\ufffd");
        // The replacement is six characters like the escape it replaces, so this step fits both
        // cases.
        i += 5;
    }
}
