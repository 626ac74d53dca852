/*
 * Checks that line breaks turn into spaces while other characters, tabs and special blanks
 * included, stay unchanged.
 */
#include "base/text.hpp"

#include <gtest/gtest.h>

TEST(LineBreaksToSpaces, PutsEveryKindOfLineBreakOnOneLine)
{
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
    };
    // CR LF counts as one break and gives one space, but LF followed by CR is two breaks and gives
    // two. Breaks in a row are not merged, so three line feeds leave three spaces.
    const Case cases[] = {
        { "no break", "Keep receipts", "Keep receipts" },
        { "line feeds, each one space", "a\n\n\nb", "a   b" },
        { "carriage return and CR LF as one break each", "a\rb\r\nc\n\rd", "a b c  d" },
        { "vertical tab and form feed", "a\vb\fc", "a b c" },
        { "next line, line and paragraph separators", "a\u0085b\u2028c\u2029d", "a b c d" },
        { "other white space stays", "a\tb\u00A0c\u3000d", "a\tb\u00A0c\u3000d" },
        { "breaks at both ends", "\nrule\n", " rule " },
        { "ill-formed bytes kept as they are", "a\xFF\nb", "a\xFF b" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(line_breaks_to_spaces(c.input), c.expected) << c.name;
}
