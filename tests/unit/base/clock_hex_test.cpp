/*
 * Table checks of two small conversions: a timespec becomes whole milliseconds, and bytes become
 * hexadecimal digits. The two tests share no state, and each row stands on its own.
 */
#include "base/clock.hpp"
#include "base/hex.hpp"

#include <gtest/gtest.h>

#include <vector>

TEST(MillisFrom, CountsWholeMillisecondsSinceTheEpochAndDropsTheRest)
{
    struct Case {
        timespec time;
        std::uint64_t expected;
    };
    // The nanoseconds are cut, not rounded: 999'999'999 ns gives 999 ms, and 1'700'000'000 s with
    // 123'456'789 ns gives 1'700'000'000 * 1000 + 123.
    const Case cases[] = {
        { { 0, 0 }, 0 },
        { { 0, 999'999'999 }, 999 }, // 1970-01-01T00:00:00.999999999
        { { 1'000'000'000, 500'000 }, 1'000'000'000'000 }, // 2001-09-09T01:46:40.0005
        { { 1'700'000'000, 123'456'789 }, 1'700'000'000'123 },
        { { -1, 999'999'999 }, 0 }, // a clock set before 1970 reads as the epoch
        { { -86'400, 0 }, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(millis_from(c.time), c.expected) << c.time.tv_sec << " s " << c.time.tv_nsec << " ns";
}

TEST(HexEncode, AppendsTwoLowercaseDigitsPerByte)
{
    struct Case {
        std::string start;
        std::vector<std::uint8_t> bytes;
        std::string expected;
    };
    const Case cases[] = {
        { "", { 0x00, 0x0f, 0xa0, 0xff }, "000fa0ff" },
        { "chat_", { 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef }, "chat_0123456789abcdef" },
        { "kept", {}, "kept" },
        { "", { 0x10, 0x09 }, "1009" },
    };
    for (const auto& c : cases) {
        // hex_encode adds to the string it is given, so each row begins with a copy of its start
        // text.
        std::string text = c.start;
        hex_encode(c.bytes, text);
        EXPECT_EQ(text, c.expected);
        // For "chat_" and eight bytes this is 5 + 2 * 8 = 21.
        EXPECT_EQ(text.size(), c.start.size() + 2 * c.bytes.size());
    }
}
