/*
 * Checks how WorkerLineBuffer cuts a byte stream into lines, whatever the chunk borders. The
 * helper framed feeds the chunks and renders the lines as one string, which the table compares.
 */
#include "agent/providers/ollama/worker_lines.hpp"

#include <gtest/gtest.h>

namespace {

// Feeds the chunks in order and writes down every line as it comes out, "|" after each chunk,
// the last line after "end:" and an error as "error: …".
std::string framed(const std::vector<std::string>& chunks)
{
    WorkerLineBuffer buffer;
    std::string seen;
    for (const auto& chunk : chunks) {
        auto lines = buffer.add(chunk);
        if (!lines)
            return seen + "error: " + lines.error().message;
        for (const auto& line : *lines)
            seen += "[" + line + "]";
        seen += "|";
    }
    // Text left without a line feed comes out only here.
    if (auto last = buffer.finish())
        seen += "end:[" + *last + "]";
    return seen;
}

}

TEST(WorkerLineBuffer, HandsOutEachLineOnceItsLineFeedArrives)
{
    struct Case {
        std::vector<std::string> chunks;
        const char* expected;
    };
    // Blank lines are dropped, a carriage return before the line feed goes too, and an invalid
    // byte becomes U+FFFD. 8 << 20 is 8,388,608 bytes: exactly that many still pass, one more
    // fails.
    const Case cases[] = {
        { { "{\"a\"", ":1", "}\n" }, "||[{\"a\":1}]|" },
        { { "one\ntwo\nthree\n" }, "[one][two][three]|" },
        { { "one\r\ntwo\r\n" }, "[one][two]|" },
        { { "\n  \n\t\r\nx\n" }, "[x]|" },
        { { "a\xff"
            "b\n" },
            "[a\xEF\xBF\xBD"
            "b]|" },
        { { "whole\nlast" }, "[whole]|end:[last]" },
        { { "first\n", "  \r" }, "[first]||" },
        { { std::string(8 << 20, 'x'), "y" },
            "|error: Local agent worker stream failed: line longer than 8 MiB" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(framed(c.chunks), c.expected) << c.chunks.front().substr(0, 20);
}
