/*
 * Sets one environment variable for each table row and checks the duration the tunable macro
 * yields, with 1500 ms as the fallback.
 */
#include "platform/test_env.hpp"
#include "tests/unit/platform/scoped_env.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace std::chrono_literals;

TEST(TestTunableMillis, TakesAWholeNumberFromATestBuildsEnvironmentAndKeepsTheFallbackOtherwise)
{
    struct Case {
        std::optional<std::string> value;
        std::chrono::milliseconds expected;
    };
    // An unset variable, an empty one and a word all give the fallback, while "0" counts as a
    // number and gives 0 ms.
    const Case cases[] = {
        { std::nullopt, 1500ms },
        { "", 1500ms },
        { "250", 250ms },
        { "0", 0ms },
        { "soon", 1500ms },
    };
    for (const auto& c : cases) {
        ScopedEnv variable("TALLOWMERE_TEST_TUNABLE_PROBE_MS", c.value);
#ifdef TALLOWMERE_TEST_HOOKS
        auto expected = c.expected;
#else
        auto expected = 1500ms; // a release build reads no test switch
#endif
        EXPECT_EQ(TEST_TUNABLE_MILLIS("TALLOWMERE_TEST_TUNABLE_PROBE_MS", 1500ms), expected)
            << c.value.value_or("(unset)");
    }
}
