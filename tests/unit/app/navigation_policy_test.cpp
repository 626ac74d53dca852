/*
 * Runs tables of addresses through the two navigation checks. judge_navigation weighs an address
 * together with whether the user made a gesture, and gives one of three verdicts.
 * may_show_in_main_frame sees the address alone and is stricter: about:blank, about:srcdoc, data:
 * and blob: addresses pass the first check but not the second.
 */
#include "app/navigation_policy.hpp"

#include <gtest/gtest.h>

namespace {

// Turns a verdict into the word used in the table, so a failed row prints words. The "?" matches
// no expected value.
const char* name(NavigationVerdict verdict)
{
    switch (verdict) {
    case NavigationVerdict::Allow:
        return "allow";
    case NavigationVerdict::OpenExternally:
        return "open";
    case NavigationVerdict::Ignore:
        return "ignore";
    }
    return "?";
}

TEST(JudgeNavigation, KeepsTheWindowOnOurPageAndHandsClickedLinksOut)
{
    struct Case {
        const char* uri;
        UserGesture gesture;
        const char* expected;
    };
    const Case cases[] = {
        { "app://localhost/", UserGesture::No, "allow" },
        { "app://localhost/index.html?x#y", UserGesture::Yes, "allow" },
        { "about:blank", UserGesture::No, "allow" },
        { "about:srcdoc", UserGesture::No, "allow" },
        { "data:text/html,hi", UserGesture::No, "allow" },
        { "blob:app://localhost/8c1f-22", UserGesture::No, "allow" },
        { "about:blank#top", UserGesture::No, "allow" },
        // Other about: pages show the engine's own content, never the mail's.
        { "about:config", UserGesture::No, "ignore" },
        { "about:blankx", UserGesture::No, "ignore" },
        { "https://example.com/a?b#c", UserGesture::Yes, "open" },
        { "http://example.com/", UserGesture::Yes, "open" },
        { "mailto:someone@example.com", UserGesture::Yes, "open" },
        // Scripted navigation (location.href = …) never leaves and never opens anything.
        { "https://example.com/", UserGesture::No, "ignore" },
        { "mailto:someone@example.com", UserGesture::No, "ignore" },
        // Dropped files, other schemes and look-alike hosts stay out even on a click.
        { "file:///etc/passwd", UserGesture::Yes, "ignore" },
        { "tel:+123", UserGesture::Yes, "ignore" },
        { "javascript:alert(1)", UserGesture::Yes, "ignore" },
        { "app://localhost.evil/", UserGesture::Yes, "ignore" },
        { "app://other/", UserGesture::No, "ignore" },
        { "blob:https://example.com/1", UserGesture::Yes, "ignore" },
        { "", UserGesture::Yes, "ignore" },
    };
    // EXPECT lets the loop go on after a failed row, and the address printed with it tells which
    // row it was.
    for (const auto& c : cases)
        EXPECT_STREQ(name(judge_navigation(c.uri, c.gesture)), c.expected) << c.uri;
}

TEST(MayShowInMainFrame, AdmitsOnlyOurOwnPage)
{
    struct Case {
        const char* uri;
        bool allowed;
    };
    const Case cases[] = {
        { "app://localhost/", true },
        { "app://localhost/index.html#/settings", true },
        { "about:blank", false },
        { "about:srcdoc", false },
        { "data:text/html,<p>hi</p>", false },
        { "blob:app://localhost/8c1f-22", false },
        { "app://localhost.evil/", false },
        { "https://example.com/", false },
        { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(may_show_in_main_frame(c.uri), c.allowed) << c.uri;
}

} // namespace
