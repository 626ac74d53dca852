/*
 * Checks which texts parse as semantic versions and how two of them compare by precedence, with
 * each pair tried in both directions.
 */
#include "app/config/app_context.hpp"

#include <gtest/gtest.h>

namespace {

int order_of(const std::string& a, const std::string& b)
{
    auto left = parse_semantic_version(a);
    auto right = parse_semantic_version(b);
    EXPECT_TRUE(left && right) << a << " " << b;
    // 99 is returned only when the expectation above has already failed, so the test fails
    // whatever the caller compares it with.
    return left && right ? compare_precedence(*left, *right) : 99;
}

TEST(VersionPrecedence, FollowsSemanticVersioning)
{
    struct Case {
        std::string older, newer;
    };
    // The chain of the SemVer 2.0.0 text, and the numbers compared as numbers.
    const Case cases[] = {
        { "1.0.0-alpha", "1.0.0-alpha.1" },
        { "1.0.0-alpha.1", "1.0.0-alpha.beta" },
        { "1.0.0-alpha.beta", "1.0.0-beta" },
        { "1.0.0-beta", "1.0.0-beta.2" },
        { "1.0.0-beta.2", "1.0.0-beta.11" },
        { "1.0.0-beta.11", "1.0.0-rc.1" },
        { "1.0.0-rc.1", "1.0.0" },
        { "0.1.24", "0.1.25" },
        { "0.1.9", "0.1.10" },
        { "0.9.99", "0.10.0" },
        { "0.1.24-rc.1", "0.1.24" },
        { "0.1.24", "0.2.0-rc.1" },
    };
    for (const auto& c : cases) {
        // A pre-release ranks below its own release only: 0.1.24-rc.1 comes before 0.1.24, but
        // 0.2.0-rc.1 comes after it.
        EXPECT_LT(order_of(c.older, c.newer), 0) << c.older << " < " << c.newer;
        EXPECT_GT(order_of(c.newer, c.older), 0) << c.newer << " > " << c.older;
    }
    EXPECT_EQ(order_of("0.1.25+b.7", "0.1.25"), 0); // build metadata does not count
    EXPECT_EQ(order_of("1.0.0-rc.1+x", "1.0.0-rc.1+y"), 0);
}

TEST(VersionPrecedence, RefusesMalformedPreReleaseAndBuildParts)
{
    // Refused are empty identifiers, a numeric pre-release part with a leading zero, an
    // underscore, a "v" in front and a missing patch number.
    for (auto text :
        { "1.0.0-", "1.0.0-rc..1", "1.0.0-01", "1.0.0+", "1.0.0+a..b", "1.0.0-r_c", "v1.0.0", "1.0" })
        EXPECT_FALSE(parse_semantic_version(text)) << text;
    // A lone 0 is allowed, "0a" is not a number, and build parts may start with zeros.
    for (auto text : { "1.0.0-0", "1.0.0-x-y.0a", "1.0.0+001", "1.0.0-rc.1+build.5" })
        EXPECT_TRUE(parse_semantic_version(text)) << text;
}

} // namespace
