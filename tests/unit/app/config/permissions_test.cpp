/*
 * Checks which plugin commands the page may call, and which links it may open through them.
 * check_plugin_command takes a command key, a window label and the page's origin, and gives either
 * a refusal or a scope of URL patterns. check_open_url then judges a link against that scope, so
 * the link tests first obtain one from the permission check. glob_matches, tested last, is covered
 * on its own with patterns of the same form.
 */
#include "app/config/permissions.hpp"
#include "app/plugin_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

// The defaults describe the one caller that is granted anything, so a test names only what it
// changes.
std::string check(
    std::string_view name, std::string_view label = "main", PageOrigin origin = PageOrigin::Local)
{
    auto scope = check_plugin_command(name, label, origin);
    if (!scope)
        return "error: " + scope.error().message;
    // Patterns follow the word, each after a space, so a command granted with an empty scope gives
    // exactly "allowed".
    std::string allowed = "allowed";
    for (auto pattern : scope->allow)
        allowed += " " + std::string(pattern);
    return allowed;
}

} // namespace

TEST(PluginPermissions, GrantExactlyTheNinetyFiveKeysOfThePage)
{
    auto keys = granted_plugin_commands();
    ASSERT_EQ(keys.size(), 95u);
    EXPECT_TRUE(std::ranges::is_sorted(keys));
    std::map<std::string, int> per_plugin;
    for (auto key : keys) {
        ASSERT_TRUE(key.starts_with("plugin:")) << key;
        auto bar = key.find('|');
        ASSERT_NE(bar, std::string_view::npos) << key;
        // 7 is the length of "plugin:", so the text between it and the bar is counted:
        // "plugin:app|version" adds one to "app".
        ++per_plugin[std::string(key.substr(7, bar - 7))];
    }
    // These counts add up to the 95 checked above; a newly granted command changes both this map
    // and that total.
    const std::map<std::string, int> expected { { "app", 7 }, { "event", 4 }, { "image", 5 }, { "menu", 22 },
        { "opener", 2 }, { "path", 8 }, { "process", 1 }, { "resources", 1 }, { "tray", 11 },
        { "updater", 4 }, { "webview", 4 }, { "window", 26 } };
    EXPECT_EQ(per_plugin, expected);
}

TEST(PluginPermissions, AllowEveryGrantedKeyOnlyForTheMainWindowShowingOurOwnPage)
{
    for (auto key : granted_plugin_commands()) {
        std::string refused = "error: Command " + std::string(key) + " not allowed by ACL";
        // Only the start is compared, because open_url lists its patterns after the word.
        EXPECT_TRUE(check(key).starts_with("allowed")) << key;
        EXPECT_EQ(check(key, "other"), refused);
        // Labels are compared whole and by case, so neither "Main" nor the longer "main2" passes
        // for "main".
        EXPECT_EQ(check(key, "Main"), refused);
        EXPECT_EQ(check(key, "main2"), refused);
        EXPECT_EQ(check(key, ""), refused);
        EXPECT_EQ(check(key, "main", PageOrigin::Remote), refused);
    }
}

TEST(PluginPermissions, RefuseEverythingElseWithTheAclText)
{
    // The list mixes ungranted commands of plugins that do have grants, plugins with no grant at
    // all, and malformed keys. A second bar, a missing half, another case or a trailing space is
    // enough for a refusal, and the key is repeated in the error exactly as given.
    const char* refused[] = {
        "plugin:window|set_title",
        "plugin:window|close",
        "plugin:window|minimize",
        "plugin:window|set_size",
        "plugin:app|app_hide",
        "plugin:webview|print",
        "plugin:opener|open_path",
        "plugin:opener|default_urls",
        "plugin:process|exit",
        "plugin:http|fetch",
        "plugin:http|fetch_cancel",
        "plugin:http|fetch_send",
        "plugin:http|fetch_read_body",
        "plugin:http|fetch_cancel_body",
        "plugin:foo|bar",
        "plugin:app|version|x",
        "plugin:app|",
        "plugin:|version",
        "plugin:app|Version",
        "plugin:app|version ",
        "plugin:",
        "plugin:app",
    };
    for (const char* name : refused)
        EXPECT_EQ(check(name), "error: Command " + std::string(name) + " not allowed by ACL") << name;
}

TEST(PluginPermissions, HandTheUrlScopeToOpenUrlAlone)
{
    EXPECT_EQ(check("plugin:opener|open_url"), "allowed https://* http://* mailto:*");
    EXPECT_EQ(check("plugin:opener|reveal_item_in_dir"), "allowed");
    EXPECT_EQ(check("plugin:path|resolve_directory"), "allowed");
    // The deny list is checked separately because check prints only the allowed patterns.
    EXPECT_TRUE(check_plugin_command("plugin:opener|open_url", "main", PageOrigin::Local)->deny.empty());
}

TEST(OpenUrlScope, AdmitsWebAndMailLinksOnlyWithoutAProgram)
{
    auto scope = check_plugin_command("plugin:opener|open_url", "main", PageOrigin::Local).value();
    struct Case {
        const char* url;
        std::optional<std::string_view> with;
        const char* expected; // "" when admitted
    };
    const Case cases[] = {
        { "https://example.com/path/to?q=1&r=two#frag", {}, "" },
        { "https://a", {}, "" },
        { "http://127.0.0.1:8080/x", {}, "" },
        { "mailto:someone@example.com?subject=Hi", {}, "" },
        { "tel:+15551234", {}, "Not allowed to open url tel:+15551234" },
        { "file:///etc/passwd", {}, "Not allowed to open url file:///etc/passwd" },
        { "javascript:alert(1)", {}, "Not allowed to open url javascript:alert(1)" },
        { "HTTPS://a", {}, "Not allowed to open url HTTPS://a" },
        { "ftp://example.com", {}, "Not allowed to open url ftp://example.com" },
        { " https://a", {}, "Not allowed to open url  https://a" },
        { "https:/a", {}, "Not allowed to open url https:/a" },
        { "", {}, "Not allowed to open url " },
        { "https://example.com", "firefox", "Not allowed to open url https://example.com with firefox" },
        { "mailto:a@b.c", "thunderbird", "Not allowed to open url mailto:a@b.c with thunderbird" },
        { "tel:1", "x", "Not allowed to open url tel:1 with x" },
    };
    for (const auto& c : cases) {
        auto admitted = check_open_url(scope, c.url, c.with);
        EXPECT_EQ(admitted ? "" : admitted.error().message, c.expected) << c.url;
    }
}

TEST(OpenUrlScope, AdmitsNothingWithTheEmptyScopeOfOtherCommands)
{
    // This command is granted, but its scope has no patterns, and an empty allow list admits no
    // link rather than all of them.
    auto scope = check_plugin_command("plugin:opener|reveal_item_in_dir", "main", PageOrigin::Local).value();
    EXPECT_FALSE(check_open_url(scope, "https://example.com", std::nullopt).has_value());
}

TEST(GlobMatches, MatchesTheWholeTextWithStarsSpanningSlashes)
{
    struct Case {
        const char* pattern;
        const char* text;
        bool matches;
    };
    const Case cases[] = {
        { "main", "main", true },
        { "main", "mainx", false },
        { "main", "xmain", false },
        { "https://*", "https://a/b/c?d#e", true },
        { "https://*", "https://", true },
        { "https://*", "http://a", false },
        { "*", "", true },
        { "a*b*c", "aXbYc", true },
        { "a*b*c", "aXbYcZ", false },
        { "a*c", "abcbc", true },
        { "*.js", "assets/index.js", true },
        { "", "", true },
        { "", "a", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(glob_matches(c.pattern, c.text), c.matches) << c.pattern << " ~ " << c.text;
}
