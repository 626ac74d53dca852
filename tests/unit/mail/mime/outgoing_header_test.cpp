/*
 * Pins the exact bytes of mail header lines built from user text. text_header is checked for
 * choosing between plain text, folded text and base64 encoded words, and address_header for
 * splitting a list at its commas and then quoting or encoding display names. Both must turn line
 * breaks into blanks, so that a value can't begin a header of its own.
 */
#include "mail/mime/outgoing_header.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// "=?UTF-8?B?" + base64 + "?=" of one encoded word, as a reader would find it.
const std::string hello_ja = "=?UTF-8?B?44GT44KT44Gr44Gh44Gv?=";

} // namespace

TEST(OutgoingHeader, SubjectsArePlainFoldedOrEncodedWords)
{
    struct Case {
        const char* name;
        std::string value;
        std::string expected;
    };
    const std::string word10 = "abcdefghi ";
    std::string long_plain;
    for (int i = 0; i < 9; ++i)
        long_plain += word10;
    // Without the trailing blank the value is 89 characters. Six words after "Subject: " make a
    // line of 68; a seventh would make it 78, and the expected text folds before that.
    long_plain.pop_back();
    // The fold goes in front of an existing blank, so unfolding restores the text. Text that
    // already looks like an encoded word is encoded again, or a reader would decode it. The 80 x's
    // split into 39, 39 and 2 bytes. The explicit length 15 carries the NUL and the b after it
    // into the string, and CR and LF become one blank each.
    const Case cases[] = {
        { "plain ASCII", "Lunch on Friday?", "Subject: Lunch on Friday?" },
        { "folded before a blank", long_plain,
            "Subject: abcdefghi abcdefghi abcdefghi abcdefghi abcdefghi abcdefghi\r\n"
            " abcdefghi abcdefghi abcdefghi" },
        { "non-ASCII", "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF",
            "Subject: " + hello_ja },
        { "accented letter", "Caf\xC3\xA9", "Subject: =?UTF-8?B?Q2Fmw6k=?=" },
        { "text that looks like an encoded word",
            "=?UTF-8?B?QQ==?=", "Subject: =?UTF-8?B?PT9VVEYtOD9CP1FRPT0/PQ==?=" },
        { "a word too long to fold", std::string(80, 'x'),
            "Subject: =?UTF-8?B?eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4?=\r\n"
            " =?UTF-8?B?eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4?=\r\n =?UTF-8?B?eHg=?=" },
        { "CR LF and NUL become blanks, never a header", std::string("a\r\nBcc: x@y.z\0b", 15),
            "Subject: a  Bcc: x@y.z b" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(text_header("Subject", c.value), c.expected) << c.name;
}

// Encoded words hold whole characters, at most 39 bytes each, so a long subject of four-byte
// characters splits between two of them.
TEST(OutgoingHeader, EncodedWordsSplitBetweenCharacters)
{
    std::string emoji;
    for (int i = 0; i < 12; ++i)
        emoji += "\xF0\x9F\x98\x80";
    auto header = text_header("Subject", emoji);
    // 9 emoji (36 bytes) in the first word, 3 in the second, on a line of its own.
    auto words = header.substr(std::string("Subject: ").size());
    auto fold = words.find("\r\n ");
    // The checks below cut the text at this fold, so the test must end here if there is none.
    ASSERT_NE(fold, std::string::npos) << header;
    EXPECT_EQ(words.substr(0, fold), "=?UTF-8?B?8J+YgPCfmIDwn5iA8J+YgPCfmIDwn5iA8J+YgPCfmIDwn5iA?=");
    // Skips the three characters CR, LF and blank.
    EXPECT_EQ(words.substr(fold + 3), "=?UTF-8?B?8J+YgPCfmIDwn5iA?=");
}

TEST(OutgoingHeader, AddressListsEncodeOrQuoteDisplayNames)
{
    struct Case {
        const char* name;
        std::string list;
        std::string expected;
    };
    // Commas inside quotes or a comment don't separate entries. An encoded word isn't decoded
    // inside a quoted string, so a non-ASCII name gives up its quotes. The lone quote in the
    // escaping case opens no quoted string that would swallow the address.
    const Case cases[] = {
        { "bare addresses", "a@b.c, d@e.f", "To: a@b.c, d@e.f" },
        { "empty entries dropped", " , a@b.c,, ", "To: a@b.c" },
        { "plain name as typed", "Ann Lee <ann@x.org>", "To: Ann Lee <ann@x.org>" },
        { "non-ASCII name", "J\xC3\xB6rg M\xC3\xBCller <j@x.de>",
            "To: =?UTF-8?B?SsO2cmcgTcO8bGxlcg==?= <j@x.de>" },
        { "quoted non-ASCII name loses its quotes", "\"Zo\xC3\xAB\" <z@x.fr>",
            "To: =?UTF-8?B?Wm/Dqw==?= <z@x.fr>" },
        { "name with a special character quoted", "John Q. Public <jq@x.us>",
            "To: \"John Q. Public\" <jq@x.us>" },
        { "quote and backslash escaped", "A \"B\\ <ab@x.us>", "To: \"A \\\"B\\\\\" <ab@x.us>" },
        { "quoted name kept", "\"Lee, Ann\" <ann@x.org>, b@y.z", "To: \"Lee, Ann\" <ann@x.org>, b@y.z" },
        { "comma in a comment", "a@b.c (Smith, J)", "To: a@b.c (Smith, J)" },
        { "CR LF cannot start a header", "a@b.c\r\nBcc: evil@x.y", "To: a@b.c  Bcc: evil@x.y" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(address_header("To", c.list), c.expected) << c.name;
}

TEST(OutgoingHeader, LongAddressListsFoldAfterTheirCommas)
{
    std::string list;
    for (int i = 0; i < 8; ++i)
        list += (i ? ", " : "") + std::string("person") + std::to_string(i) + "@example.org";
    // Three addresses fill the first line to 66 characters with the comma; a fourth would bring it
    // to 87.
    EXPECT_EQ(address_header("Cc", list),
        "Cc: person0@example.org, person1@example.org, person2@example.org,\r\n"
        " person3@example.org, person4@example.org, person5@example.org,\r\n"
        " person6@example.org, person7@example.org");
}
