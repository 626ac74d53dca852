/*
 * Checks the quoted-printable encoder in two ways. Two tables give the exact output for special
 * characters, line ends and soft breaks. A sweep then moves characters of different lengths across
 * the columns, splits the encoded text into lines, checks each line against the format and decodes
 * it with a small decoder written here. The sweep needs no expected text, since the decoded lines
 * must add up to the input.
 */
#include "base/quoted_printable.hpp"

#include "base/hex.hpp"
#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

// Cuts at CR LF and keeps what follows the last one, even when it is empty: "a\r\n" gives "a" and
// "", and empty text gives one empty line.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The search for the next end runs after the body has moved start past the two characters of
    // this one, so no line end is found twice.
    for (auto end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    lines.push_back(text.substr(start));
    return lines;
}

// Appends the bytes one encoded line stands for (its soft break dropped); false for a group that
// is cut or not two upper-case hex digits.
bool decode_line(const std::string& line, std::string& bytes, bool& soft_break)
{
    // A whole group ends in a hex digit, so an equals sign in last place can only be a soft break.
    soft_break = !line.empty() && line.back() == '=';
    // Leaves the soft break out of the range, so a group cut off just before it cannot take it for
    // a digit.
    auto size = soft_break ? line.size() - 1 : line.size();
    for (std::size_t i = 0; i < size; ++i) {
        if (line[i] != '=') {
            bytes += line[i];
            continue;
        }
        // Both digits must lie before size. "=C3" at i = 0 has size 3 and passes, while "=C" has
        // size 2 and is refused.
        if (i + 2 >= size)
            return false;
        // A negative value means the character is no hex digit. Case is tested apart from that, so
        // "=c3" is refused although its digits have a value.
        int high = hex_digit_value(line[i + 1]), low = hex_digit_value(line[i + 2]);
        if (high < 0 || low < 0 || std::islower(static_cast<unsigned char>(line[i + 1]))
            || std::islower(static_cast<unsigned char>(line[i + 2])))
            return false;
        // For "=C3" this is 12 * 16 + 3 = 195, the byte 0xC3.
        bytes += static_cast<char>(high * 16 + low);
        // Skips the two digits; the loop's own increment skips the equals sign.
        i += 2;
    }
    return true;
}

} // namespace

TEST(QuotedPrintable, WritesTheCasesOfTheWireExactly)
{
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
    };
    // A blank or tab is encoded where it ends a line and stays elsewhere, so two blanks alone
    // become " =20". "From" is changed only at the start of a line with a blank after it: "From"
    // alone and "Fromage" stay. The control byte row passes its length, since a plain literal
    // would end at the NUL.
    const Case cases[] = {
        { "empty body", "", "" },
        { "plain ASCII stays", "Hello, world!", "Hello, world!" },
        { "equals sign", "a=b", "a=3Db" },
        { "two-byte character", "caf\xC3\xA9", "caf=C3=A9" },
        { "emoji", "ok \xF0\x9F\x98\x80", "ok =F0=9F=98=80" },
        { "bare LF becomes CR LF", "a\nb\n", "a\r\nb\r\n" },
        { "lone CR becomes CR LF", "a\rb", "a\r\nb" },
        { "CR LF stays one line end", "a\r\n\r\nb", "a\r\n\r\nb" },
        { "trailing blank and tab", "a \nb\t", "a=20\r\nb=09" },
        { "blanks inside a line stay", "a  b\tc", "a  b\tc" },
        { "only blanks", "  ", " =20" },
        { "leading dot", ".\n.x\nx.", "=2E\r\n=2Ex\r\nx." },
        { "leading From", "From here\nFrom\nFromage\n From x", "=46rom here\r\nFrom\r\nFromage\r\n From x" },
        { "control bytes", std::string("a\0b\x1b", 4), "a=00b=1B" },
        { "ill-formed UTF-8 as U+FFFD", "a\xFF", "a=EF=BF=BD" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(quoted_printable_encode(c.input), c.expected) << c.name;
}

TEST(QuotedPrintable, SoftBreaksAtSeventySixNeverCutAGroupOrACharacter)
{
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
    };
    const std::string a75(75, 'a');
    // A soft break needs a column for its equals sign, so a line that continues holds at most 75
    // other characters. With 77 characters, 75 stay and "bc" moves down. After 74 letters a group
    // of three would end at 77, so the two groups of the character move down together. Dots and
    // "From" are encoded at the start of a continuation line too.
    const Case cases[] = {
        { "76 characters fit", a75 + "b", a75 + "b" },
        { "77 characters break before the last two", a75 + "bc", a75 + "=\r\nbc" },
        { "a group that would pass the end moves down", std::string(74, 'a') + "\xC3\xA9x",
            std::string(74, 'a') + "=\r\n=C3=A9x" },
        { "a trailing blank encoded at the end of a full line", a75 + " ", a75 + "=\r\n=20" },
        { "a dot that starts a continuation line", a75 + ".x", a75 + "=\r\n=2Ex" },
        { "From that starts a continuation line", a75 + "From x", a75 + "=\r\n=46rom x" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(quoted_printable_encode(c.input), c.expected) << c.name;
}

// Every column for characters of one to four bytes, and long runs of them: each encoded line is
// 7-bit and at most 76 long, ends in no blank, holds whole =XX groups in upper case and whole
// characters, and the lines decode back to the input.
TEST(QuotedPrintable, EveryColumnKeepsTheLineRulesAndDecodesBack)
{
    const std::string characters[] = { "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "=", " ", "." };
    for (const auto& character : characters) {
        // 160 columns are more than two full lines, so the character meets the line limit at each
        // possible offset.
        for (std::size_t column = 0; column < 160; ++column) {
            std::string input = std::string(column, 'x') + character + "tail";
            for (int i = 0; i < 40; ++i)
                input += character;
            // The line feed adds a hard line end after the long run, and the repeated character
            // puts a blank at the very end of the text when the character is a blank.
            input += "\nnext line " + character + character;
            std::string decoded;
            std::string pending;
            auto lines = lines_of(quoted_printable_encode(input));
            for (const auto& line : lines) {
                ASSERT_LE(line.size(), 76u) << column << " " << line;
                ASSERT_FALSE(line.ends_with(" ") || line.ends_with("\t")) << column << " " << line;
                for (char c : line)
                    ASSERT_TRUE(static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F)
                        << column << " " << line;
                std::string bytes;
                bool soft_break = false;
                ASSERT_TRUE(decode_line(line, bytes, soft_break)) << column << " " << line;
                // Each line is checked by itself: a character split by a soft break would leave an
                // incomplete sequence on one line, although the joined bytes would still be right.
                ASSERT_TRUE(is_valid_utf8(bytes)) << "a character cut at column " << column << ": " << line;
                decoded += bytes;
                // A hard end goes back to the bare line feed of the input, while a soft break
                // stands for nothing.
                if (!soft_break)
                    decoded += "\n";
            }
            // The last line has no line end in the input, but the loop added one after it.
            decoded.pop_back();
            EXPECT_EQ(decoded, input) << column;
        }
    }
}
