/*
 * Checks that settings and the fixture assets are combined into one app context, and that version
 * texts are split into their numbers. The first test fills in a single setting and compares the
 * context field by field with the values of the fixture. The second runs a table of version texts
 * through parse_semantic_version.
 */
#include "app/config/app_context.hpp"
#include "tests/unit/app/assets/test_support.hpp"

#include <gtest/gtest.h>

namespace {

TEST(GenerateAppContext, HoldsTheConfiguredIdentityWindowAndUpdater)
{
    // Only the update origin is set; the endpoint expected below has to begin with it.
    Settings settings;
    settings.update_origin = "https://update.test";
    auto context = generate_app_context(fixture_assets(), settings);
    ASSERT_TRUE(context.has_value()) << context.error().message;
    EXPECT_EQ(context->product_name, "Tallowmere");
    EXPECT_EQ(context->version, "0.1.24");
    EXPECT_EQ(context->identifier, "com.brambleworks.inbox");
    EXPECT_EQ(context->window.label, "main");
    EXPECT_EQ(context->window.title, "Tallowmere");
    EXPECT_EQ(context->window.url, "index.html");
    EXPECT_EQ(std::tie(context->window.width, context->window.height), std::make_tuple(1200, 800));
    EXPECT_EQ(std::tie(context->window.min_width, context->window.min_height), std::make_tuple(800, 600));
    ASSERT_EQ(context->updater.endpoints.size(), 1u);
    // The double-braced parts must come through unexpanded.
    EXPECT_EQ(context->updater.endpoints[0],
        "https://update.test/api/update?target={{target}}&arch={{arch}}&current_version={{current_version}}");
    EXPECT_EQ(context->package.version.major, 0u);
    EXPECT_EQ(context->package.version.minor, 1u);
    EXPECT_EQ(context->package.version.patch, 24u);
    EXPECT_EQ(context->package.description, "A fast, keyboard-driven email client");
    EXPECT_EQ(context->content_security_policy, fixture_assets().content_security_policy);
    // 32 * 32 * 4 = 4096, the size of a 32 by 32 image at four bytes a pixel.
    EXPECT_EQ(context->default_window_icon.size(), 32u * 32u * 4u);
    // Addresses are compared, not contents: the context points at the caller's assets, which
    // therefore have to outlive it.
    EXPECT_EQ(context->assets, &fixture_assets());
}

TEST(ParseSemanticVersion, ReadsThreeNumbersAndAnOptionalPreRelease)
{
    struct Case {
        const char* text;
        const char* expected; // "major.minor.patch[/pre]" or "error"
    };
    // Build metadata after "+" is dropped, while a pre-release is kept without its dash. A leading
    // zero, a missing or fourth number and a dash with nothing after it are errors.
    const Case cases[] = {
        { "0.1.24", "0.1.24" },
        { "10.0.3-beta.2", "10.0.3/beta.2" },
        { "1.2.3+build.5", "1.2.3" },
        { "1.2", "error" },
        { "1.2.3.4", "error" },
        { "01.2.3", "error" },
        { "1.2.x", "error" },
        { "1.2.3-", "error" },
        { "", "error" },
        { "-1.2.3", "error" },
    };
    for (const auto& c : cases) {
        auto version = parse_semantic_version(c.text);
        std::string described = "error";
        if (version) {
            described = std::to_string(version->major) + "." + std::to_string(version->minor) + "."
                + std::to_string(version->patch);
            if (!version->pre_release.empty())
                described += "/" + version->pre_release;
        }
        EXPECT_EQ(described, c.expected) << c.text;
    }
}

} // namespace
