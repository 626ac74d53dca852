/*
 * Checks the repair of ill-formed UTF-8 together with the validity test. Each row is used three
 * times: for the exact repaired text, for agreement between the two functions, and to show that
 * repaired text is valid.
 */
#include "base/utf8.hpp"

#include <gtest/gtest.h>

namespace {
constexpr const char* fffd = "\xEF\xBF\xBD";
// Builds a run of U+FFFD, so that a row states how many replacements it expects.
std::string replaced(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += fffd;
    return text;
}
} // namespace

TEST(Utf8Sanitize, KeepsWellFormedTextAndReplacesEachMaximalBadSubpartOnce)
{
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
    };
    // A cut sequence that began correctly costs one replacement, as with F0 9F 98. Where the
    // second byte cannot follow the first, each byte is replaced alone: E0 80 AF gives three. Some
    // literals are split because a hex escape would otherwise take in the letter after it.
    const Case cases[] = {
        { "ascii", "Hello, world", "Hello, world" },
        { "two three and four byte characters", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
            "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80" },
        { "largest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF" },
        { "empty", "", "" },
        { "embedded NUL is well formed", std::string("a\0b", 3), std::string("a\0b", 3) },
        { "stray byte between letters",
            "a\xFF"
            "b",
            "a" + replaced(1) + "b" },
        { "lone continuation byte", "\x80", replaced(1) },
        { "truncated three-byte sequence", "x\xE2\x82", "x" + replaced(1) },
        { "truncated sequence then ascii",
            "\xF0\x9F\x98"
            "A",
            replaced(1) + "A" },
        { "overlong slash", "\xC0\xAF", replaced(2) },
        { "overlong three-byte", "\xE0\x80\xAF", replaced(3) },
        { "surrogate half", "\xED\xA0\x80", replaced(3) },
        { "above U+10FFFF", "\xF4\x90\x80\x80", replaced(4) },
        { "lead byte cut short by another lead", "\xE2\xC3\xA9", replaced(1) + "\xC3\xA9" },
        { "subject with latin-1 byte", "R\xE9union", "R" + replaced(1) + "union" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_sanitize(c.input), c.expected) << c.name;
        // Text is valid exactly when the repair leaves it unchanged.
        EXPECT_EQ(is_valid_utf8(c.input), c.input == c.expected) << c.name;
        EXPECT_TRUE(is_valid_utf8(utf8_sanitize(c.input))) << c.name;
    }
}
