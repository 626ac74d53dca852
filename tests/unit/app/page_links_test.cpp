/*
 * Checks what a link from the page turns into before it reaches the link opener, and what of it is
 * written to the log. open_page_link gets a scope taken from the plugin table, and a
 * RecordingLinkOpener notes what it would have opened. Each row therefore checks two things, the
 * returned result and the recorded links, so a refusal that still opened something would fail.
 * link_for_log is tested separately and opens nothing.
 */
#include "app/page_links.hpp"

#include "app/config/permissions.hpp"
#include "app/plugin_table.hpp"
#include "tests/support/recording_link_opener.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Asks the plugin table for the scope of open_url as the local page in the main window gets it, so
// these tests follow the patterns the table really admits.
GrantScope open_url_scope()
{
    auto scope = check_plugin_command("plugin:opener|open_url", "main", PageOrigin::Local);
    EXPECT_TRUE(scope);
    return *scope;
}

} // namespace

// A clicked link and the page's open_url both come here, so neither hands the mail program the
// fields a sender could use to attach the user's files.
TEST(OpenPageLink, CleansEveryMailtoLinkAndOpensOtherAdmittedLinksAsSent)
{
    struct Case {
        const char* url;
        const char* opened; // "" when nothing may open
    };
    // Of a mailto: query, subject and body are kept, with the field name in lower case, while the
    // attachment fields, cc, bcc and the fragment are dropped. A scheme in capitals is refused
    // outright. For web links the default port and the dot segments go, but %41 stays encoded.
    const Case cases[] = {
        { "mailto:x@example.com?subject=hi&attach=/etc/passwd&attachment=file:///etc/passwd",
            "mailto:x@example.com?subject=hi" },
        { "mailto:x@example.com?ATTACH=%2Fetc%2Fpasswd&Body=see", "mailto:x@example.com?body=see" },
        { "mailto:x@example.com?cc=boss@example.com&bcc=them@example.com", "mailto:x@example.com" },
        { "mailto:x@example.com#attach=/etc/passwd", "mailto:x@example.com" },
        { "https://example.com/unsubscribe?token=abc", "https://example.com/unsubscribe?token=abc" },
        { "http://example.com/", "http://example.com/" },
        { "tel:+123", "" },
        { "file:///etc/passwd", "" },
        { "MAILTO:x@example.com?attach=/etc/passwd", "" },
        // What opens is the core's own serialisation of what it checked.
        { "https://EXAMPLE.com:443/a/../b?q=%41", "https://example.com/b?q=%41" },
        { "https://example.com/caf\xC3\xA9", "https://example.com/caf%C3%A9" },
    };
    for (const auto& c : cases) {
        // A new opener for each row, so the recorded list belongs to this link alone.
        RecordingLinkOpener opener;
        auto opened = open_page_link(opener, open_url_scope(), c.url, std::nullopt);
        EXPECT_EQ(opened.has_value(), *c.opened != '\0') << c.url;
        EXPECT_EQ(
            opener.opened(), *c.opened ? std::vector<std::string> { c.opened } : std::vector<std::string> {})
            << c.url;
    }
}

TEST(OpenPageLink, RefusesWhatTheOpenerCouldNotBeHandedAsChecked)
{
    struct Case {
        std::string url;
        std::string error_start;
    };
    const std::string too_long = "This link is too long to open: it has ";
    // The counts in the last two rows are lengths after encoding. The first has 23 characters
    // before its 140 * 1024 letters, which makes 143383. In the second, each of the 12288 quotes
    // becomes the three characters %22, so 20 + 36864 = 36884, although only 12308 were sent.
    const Case cases[] = {
        { "https://example.com/a b", "Not allowed to open a link with blanks or control characters" },
        { "https://example.com/\r\nSet: x", "Not allowed to open a link with blanks or control characters" },
        { "https://exam\tple.com/", "Not allowed to open a link with blanks or control characters" },
        { " https://example.com/", "Not allowed to open a link with blanks or control characters" },
        { "https://example.com/\x7f", "Not allowed to open a link with blanks or control characters" },
        { "https://[::1/", "Not allowed to open url https://[::1/" },
        // A mail program that decodes the address first would read fields the query rules never saw.
        { "mailto:a@b.example%3Fattach%3D/etc/passwd", "Not allowed to open a mailto: link whose address" },
        { "mailto:a@b.example%3fcc=them@example.com", "Not allowed to open a mailto: link whose address" },
        { "mailto:a@b.example%23x", "Not allowed to open a mailto: link whose address" },
        { "mailto:a@b.example%253F", "Not allowed to open a mailto: link whose address" },
        { "mailto:a%20b@example.com", "Not allowed to open a mailto: link whose address" },
        { "https://example.com/?q=" + std::string(140 * 1024, 'a'), too_long + "143383 characters" },
        // Short enough as sent, too long once encoded.
        { "https://example.com/" + std::string(12 * 1024, '"'), too_long + "36884 characters" },
    };
    for (const auto& c : cases) {
        RecordingLinkOpener opener;
        auto opened = open_page_link(opener, open_url_scope(), c.url, std::nullopt);
        // Stops the test here if the link was opened, because the next check reads an error that
        // would not exist. The messages show only 60 characters, as some links are far longer.
        ASSERT_FALSE(opened) << c.url.substr(0, 60);
        EXPECT_TRUE(opened.error().message.starts_with(c.error_start))
            << c.url.substr(0, 60) << ": " << opened.error().message;
        EXPECT_TRUE(opener.opened().empty()) << c.url.substr(0, 60);
    }
    RecordingLinkOpener opener;
    // The prefix has 23 characters, so the whole link is exactly 32 * 1024 long. It must still
    // open, which makes the limit inclusive.
    auto longest = "https://example.com/?q=" + std::string(32 * 1024 - 23, 'a');
    EXPECT_TRUE(open_page_link(opener, open_url_scope(), longest, std::nullopt));
    EXPECT_EQ(opener.opened(), std::vector<std::string> { longest });
}

TEST(LinkForLog, KeepsTheSchemeAndHostAndNothingThatATokenCouldHideIn)
{
    struct Case {
        const char* url;
        const char* logged;
    };
    // User name, password, port, path, query and fragment all go. A mailto: link has no host, so
    // just its scheme is left, and text that does not parse is replaced by a fixed phrase instead
    // of being repeated.
    const Case cases[] = {
        { "https://mail.example.com/verify?token=s3cret#t", "https://mail.example.com" },
        { "https://user:pw@example.com:8443/a", "https://example.com" },
        { "mailto:x@example.com?subject=reset%20code%20123", "mailto:" },
        { "not a url", "(a link that is not a URL)" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(link_for_log(c.url), c.logged) << c.url;
}
