#include "app/page_links.hpp"

#include "app/config/permissions.hpp"
#include "app/plugin_table.hpp"
#include "tests/support/recording_link_opener.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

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
    };
    for (const auto& c : cases) {
        RecordingLinkOpener opener;
        auto opened = open_page_link(opener, open_url_scope(), c.url, std::nullopt);
        EXPECT_EQ(opened.has_value(), *c.opened != '\0') << c.url;
        EXPECT_EQ(
            opener.opened(), *c.opened ? std::vector<std::string> { c.opened } : std::vector<std::string> {})
            << c.url;
    }
}

TEST(LinkForLog, KeepsTheSchemeAndHostAndNothingThatATokenCouldHideIn)
{
    struct Case {
        const char* url;
        const char* logged;
    };
    const Case cases[] = {
        { "https://mail.example.com/verify?token=s3cret#t", "https://mail.example.com" },
        { "https://user:pw@example.com:8443/a", "https://example.com" },
        { "mailto:x@example.com?subject=reset%20code%20123", "mailto:" },
        { "not a url", "(a link that is not a URL)" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(link_for_log(c.url), c.logged) << c.url;
}
