/*
 * Checks reason_phrase against a table of status codes, known and unknown.
 */
#include "mail/net/http_status.hpp"

#include <gtest/gtest.h>

TEST(ReasonPhrase, GivesTheRegisteredPhraseOrSaysTheCodeIsUnknown)
{
    struct Case {
        long code;
        const char* phrase;
    };
    // 306 and 418 sit among assigned codes yet count as unknown, and 0 and 1000 lie outside the
    // three-digit range. 413 expects the wording of RFC 9110.
    const Case cases[] = {
        { 200, "OK" },
        { 204, "No Content" },
        { 302, "Found" },
        { 400, "Bad Request" },
        { 404, "Not Found" },
        { 413, "Content Too Large" },
        { 429, "Too Many Requests" },
        { 500, "Internal Server Error" },
        { 511, "Network Authentication Required" },
        { 306, "<unknown status code>" },
        { 418, "<unknown status code>" },
        { 499, "<unknown status code>" },
        { 599, "<unknown status code>" },
        { 0, "<unknown status code>" },
        { 1000, "<unknown status code>" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(reason_phrase(c.code), c.phrase) << c.code;
}
