/*
 * Pins down the limits on JSON before and after it is parsed: how deep text may nest, how large it
 * may be, and how deep a value already in memory may be. All of them are refused with the same
 * json_limits_text, so the tests compare whole messages. The last test covers a repair made on the
 * raw text, in which a surrogate escape without its partner is rewritten so that the text can then
 * be parsed.
 */
#include "base/json_limits.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// An array nested `levels` deep around a 0: "[[0]]" for 2.
std::string nested_text(std::size_t levels)
{
    return std::string(levels, '[') + "0" + std::string(levels, ']');
}

// Folds success and failure into one string, so a single table column can expect either "ok" or an
// exact message.
std::string describe(const Result<nlohmann::json>& parsed)
{
    return parsed ? "ok" : "error " + parsed.error().message;
}

} // namespace

TEST(ParseJsonWithinLimits, BuildsUpToTheDepthAndRefusesDeeperTextWithOneMessage)
{
    const std::string refused = "error " + std::string(json_limits_text);
    struct Case {
        std::string text;
        std::string expected;
    };
    // Arrays and objects count toward the same depth: one object around 63 arrays is 64 levels and
    // passes, while one around 64 arrays is 65 and is refused.
    const Case cases[] = {
        { nested_text(1), "ok" },
        { nested_text(64), "ok" },
        { nested_text(65), refused },
        { nested_text(10'000), refused },
        { nested_text(200'000), refused },
        { R"({"a":)" + nested_text(63) + "}", "ok" },
        { R"({"a":)" + nested_text(64) + "}", refused },
        // A deep part that would not even parse is still refused for its depth, not its syntax.
        { std::string(200'000, '['), refused },
        { "[1,",
            "error [json.exception.parse_error.101] parse error at line 1, column 4: syntax error "
            "while parsing value - unexpected end of input; expected '[', '{', or a literal" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe(parse_json_within_limits(c.text)), c.expected) << c.text.substr(0, 80);
}

TEST(ParseJsonWithinLimits, RefusesTextLargerThanSixteenMebibytes)
{
    // The two quotes count as text, so max_json_text_bytes - 2 letters give exactly the limit. The
    // insertion below puts one more letter after the opening quote, which makes it one byte too
    // many.
    std::string text = "\"" + std::string(max_json_text_bytes - 2, 'a') + "\"";
    EXPECT_EQ(describe(parse_json_within_limits(text)), "ok");
    text.insert(1, "a");
    EXPECT_EQ(describe(parse_json_within_limits(text)), "error " + std::string(json_limits_text));
}

TEST(CheckJsonDepth, CountsNestedArraysAndObjectsWithoutRecursing)
{
    // Builds from the inside out: each round wraps the value so far as the single element of a new
    // array, so build(2) is [[0]]. No text is parsed, so the parser's own depth limit plays no
    // part.
    auto build = [](std::size_t levels) {
        nlohmann::json value = 0;
        for (std::size_t i = 0; i < levels; ++i)
            value = nlohmann::json::array({ std::move(value) });
        return value;
    };
    EXPECT_TRUE(check_json_depth(nlohmann::json("text")).has_value());
    EXPECT_TRUE(check_json_depth(build(64)).has_value());
    EXPECT_FALSE(check_json_depth(build(65)).has_value());
    // At 100'000 levels a check that called itself once per level could run out of stack, so this
    // has to come back as an ordinary error.
    auto deep = build(100'000);
    auto checked = check_json_depth(deep);
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error().message, json_limits_text);
}

TEST(ReplaceLoneSurrogateEscapes, MakesEveryLoneHalfAReplacementCharacterAndLeavesTheRest)
{
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        { R"("\ud800")", R"("\ufffd")" },
        { R"("\uDFFF")", R"("\ufffd")" },
        { R"("cut \ud83d")", R"("cut \ufffd")" },
        { R"("\ud83d\ude00")", R"("\ud83d\ude00")" },
        { R"("\ud83d\ud83d\ude00")", R"("\ufffd\ud83d\ude00")" },
        { R"("\ude00\ud83d")", R"("\ufffd\ufffd")" },
        { R"("\ud800x")", R"("\ufffdx")" },
        { R"("\\ud800")", R"("\\ud800")" }, // an escaped backslash, then plain letters
        { R"("\\\ud800")", R"("\\\ufffd")" },
        { R"("\"\ud800")", R"("\"\ufffd")" },
        { R"({"\ud800":1})", R"({"\ufffd":1})" },
        { R"("\u00e9\u0041")", R"("\u00e9\u0041")" },
        { R"("\ud8")", R"("\ud8")" }, // not an escape the reader takes at all: left to refuse
        { R"(["a","\udbff"])", R"(["a","\ufffd"])" },
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        replace_lone_surrogate_escapes(text);
        EXPECT_EQ(text, c.expected) << c.text;
        // The row with only two hex digits stays malformed JSON, so it is left out here; the other
        // rows must parse once their lone halves are replaced.
        if (std::string(c.text) != R"("\ud8")") {
            EXPECT_TRUE(parse_json_within_limits(text).has_value()) << text;
        }
    }
}
