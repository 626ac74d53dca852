/*
 * Covers the strict reading of JSON and the wording of its errors. Text goes through
 * parse_strict_json, which must refuse repeated keys, malformed text and text past the size and
 * depth limits. Values that are already parsed go through read_strict_u64, which takes whole
 * non-negative numbers and otherwise describes what it found. The last table checks that
 * description by itself, with its escaping and its number format.
 */
#include "base/json_description.hpp"
#include "base/json_limits.hpp"
#include "base/strict_json.hpp"

#include <gtest/gtest.h>

namespace {

// Turns a result of either type into one comparable string. JSON is dumped without spaces and with
// its keys sorted, which is why expected objects can list their keys in another order than the
// input.
template <typename T> std::string describe(const Result<T>& result)
{
    if (!result)
        return "error: " + result.error().message;
    if constexpr (std::is_same_v<T, nlohmann::json>)
        return result.value().dump();
    else
        return std::to_string(result.value());
}

} // namespace

TEST(ParseStrictJson, RefusesAKeyGivenTwiceInOneObject)
{
    struct Case {
        const char* text;
        const char* expected;
    };
    // Keys are compared within one object, so the same name in a sibling or a nested object is
    // accepted. A repeat is refused even when the two values are equal or of the same kind, as
    // with `id` and `list`; the message names the key and not where it was found.
    const Case cases[] = {
        { R"({"a":1,"b":2})", R"({"a":1,"b":2})" },
        { R"({"a":1,"a":2})", "error: duplicate field `a`" },
        { R"({"outer":{"id":1,"id":1}})", "error: duplicate field `id`" },
        { R"([{"id":1},{"id":2}])", R"([{"id":1},{"id":2}])" }, // siblings may share keys
        { R"({"a":{"a":{"a":1}}})", R"({"a":{"a":{"a":1}}})" }, // so may nested objects
        { R"({"x":{"k":1},"k":2,"y":{"k":3}})", R"({"k":2,"x":{"k":1},"y":{"k":3}})" },
        { R"({"list":[1,2],"list":[3]})", "error: duplicate field `list`" },
        { " [1, 2] \n", "[1,2]" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe(parse_strict_json(c.text)), c.expected) << c.text;
}

TEST(ParseStrictJson, RefusesTextThatIsNotOneJsonValue)
{
    // Only the common start of the message is compared, because the kinds of failure differ: most
    // of these are syntax errors, while 1E400 is well-formed but too large for a double.
    for (const char* text : { "", "{", R"({"a":1} x)", "[1,]", "1E400", "{'a':1}" }) {
        auto parsed = parse_strict_json(text);
        ASSERT_FALSE(parsed.has_value()) << text;
        EXPECT_TRUE(parsed.error().message.starts_with("[json.exception.")) << parsed.error().message;
    }
}

// Child processes (the agent worker relaying a model) and servers write what this reads: a value
// nested past the limit must be refused unbuilt, since freeing or copying it recurses per level.
TEST(ParseStrictJson, RefusesTextPastTheJsonLimitsAndTakesTheDeepestAllowed)
{
    // Repeats the opening text, writes a 1 and repeats the closing text: two levels of brackets
    // give "[[1]]". The opening may be longer than one character, as for nested objects, and an
    // empty closing leaves the text unfinished.
    auto nested = [](std::size_t levels, const char* open, const char* close) {
        std::string text;
        for (std::size_t i = 0; i < levels; ++i)
            text += open;
        text += "1";
        for (std::size_t i = 0; i < levels; ++i)
            text += close;
        return text;
    };
    EXPECT_TRUE(parse_strict_json(nested(max_json_depth, "[", "]")).has_value());
    // The last text is never closed, yet it must be refused for its depth, so the limit has to be
    // noticed before the end of the text is reached.
    for (const auto& text : { nested(max_json_depth + 1, "[", "]"), nested(200'000, "[", "]"),
             nested(200'000, R"({"a":)", "}"), nested(200'000, "[", "") }) {
        auto parsed = parse_strict_json(text);
        ASSERT_FALSE(parsed.has_value()) << text.size();
        EXPECT_EQ(parsed.error().message, json_limits_text) << text.size();
    }
    // The letters alone fill the limit, so the two quotes take the text two bytes past it.
    auto large = parse_strict_json("\"" + std::string(max_json_text_bytes, 'x') + "\"");
    ASSERT_FALSE(large.has_value());
    EXPECT_EQ(large.error().message, json_limits_text);
}

TEST(ReadStrictU64, TakesOnlyWholeNonNegativeNumbersWrittenWithoutFractionOrExponent)
{
    struct Case {
        const char* text;
        const char* expected;
    };
    // 18446744073709551615 is 2^64 - 1, the largest value that fits. The parser reads one more
    // than that as a floating point number, so the message speaks of a floating point and not of
    // an overflow. 1e3 is whole, but its exponent also makes it a floating point, shown as 1000.0.
    const Case cases[] = {
        { "0", "0" },
        { "1700000000000", "1700000000000" },
        { "18446744073709551615", "18446744073709551615" },
        { "-1", "error: invalid value: integer `-1`, expected u64" },
        { "-9223372036854775808", "error: invalid value: integer `-9223372036854775808`, expected u64" },
        { "1.0", "error: invalid type: floating point `1.0`, expected u64" },
        { "1e3", "error: invalid type: floating point `1000.0`, expected u64" },
        { "1.5", "error: invalid type: floating point `1.5`, expected u64" },
        { "18446744073709551616",
            "error: invalid type: floating point `18446744073709551616.0`, expected u64" },
        { "0.1", "error: invalid type: floating point `0.1`, expected u64" },
        { R"("5")", "error: invalid type: string \"5\", expected u64" },
        { "true", "error: invalid type: boolean `true`, expected u64" },
        { "null", "error: invalid type: null, expected u64" },
        { "[1]", "error: invalid type: sequence, expected u64" },
        { R"({"n":1})", "error: invalid type: map, expected u64" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe(read_strict_u64(nlohmann::json::parse(c.text))), c.expected) << c.text;
}

TEST(ReadStrictU64, TakesNonNegativeSignedValuesBuiltInCode)
{
    // The parser stores a non-negative integer as unsigned, while one built from std::int64_t is
    // stored as signed, so the parsed texts in the table above do not reach this case.
    EXPECT_EQ(describe(read_strict_u64(nlohmann::json(std::int64_t { 5 }))), "5");
}

TEST(DescribeJsonValue, QuotesStringsWithTheirSpecialCharactersEscaped)
{
    struct Case {
        nlohmann::json value;
        const char* expected;
    };
    const Case cases[] = {
        { "plain", "string \"plain\"" },
        { "say \"hi\"", "string \"say \\\"hi\\\"\"" },
        { "C:\\dir", "string \"C:\\\\dir\"" },
        { "line\nbreak\ttab\r", "string \"line\\nbreak\\ttab\\r\"" },
        { std::string("nul\0", 4), "string \"nul\\0\"" },
        { "\x1b[0m", "string \"\\u{1b}[0m\"" },
        { "\xC3\xA9t\xC3\xA9", "string \"\xC3\xA9t\xC3\xA9\"" },
        { false, "boolean `false`" },
        { -5, "integer `-5`" },
        { 0.000001, "floating point `0.000001`" },
        { -2.5, "floating point `-2.5`" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe_json_value(c.value), c.expected) << c.value.dump();
}
