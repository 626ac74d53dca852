#include "base/line_splitter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds the chunks to a splitter with a limit of 4 bytes and writes down what comes out: "[line]"
// for each line, "!" for each overflow, "|" after each chunk and "end:[line]" for the rest.
std::string framed(LineOverflow overflow, const std::vector<std::string>& chunks)
{
    LineSplitter splitter(4, overflow);
    std::string seen;
    auto on_line = [&](std::string line) { seen += "[" + line + "]"; };
    for (const auto& chunk : chunks) {
        splitter.add(chunk, on_line, [&] { seen += "!"; });
        seen += "|";
    }
    splitter.finish([&](std::string line) { seen += "end:[" + line + "]"; });
    return seen;
}

}

TEST(LineSplitter, CutsLinesAsTheyArriveAndCostsAnOverlongLineAsItsPolicySays)
{
    struct Case {
        LineOverflow overflow;
        std::vector<std::string> chunks;
        const char* expected;
    };
    const Case cases[] = {
        { LineOverflow::SkipLine, { "ab", "c\nd\r\n\n" }, "|[abc][d][]|" },
        { LineOverflow::SkipLine, { "one\nlast" }, "[one]|end:[last]" },
        { LineOverflow::SkipLine, { "abcd\n" }, "[abcd]|" }, // the limit itself fits
        // Dropped up to its line feed, told once however many chunks it spans; the next line comes.
        { LineOverflow::SkipLine, { "abc", "de", "fgh", "ij\nok\n" }, "|!||[ok]|" },
        { LineOverflow::SkipLine, { "toolong\nfine\ntoolong" }, "![fine]!|" },
        // Stop: nothing more comes, and every later chunk is told so again.
        { LineOverflow::Stop, { "a\ntoolong\nb\n", "c\n" }, "[a]!|!|" },
        { LineOverflow::Stop, { "abc", "de" }, "|!|" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(framed(c.overflow, c.chunks), c.expected) << c.chunks.front();
}
