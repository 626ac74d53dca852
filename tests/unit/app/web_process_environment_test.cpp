#include "app/web_process_environment.hpp"

#include <gtest/gtest.h>

namespace {

std::string joined(const std::vector<EnvironmentVariable>& variables)
{
    std::string text;
    for (const auto& variable : variables)
        text += variable.name + "=" + variable.value + "\n";
    return text;
}

TEST(WebProcessEnvironment, AddsCpuPaintingAndAFixedMmapThresholdAndKeepsWhatTheUserSet)
{
    struct Case {
        std::optional<std::string> tunables;
        std::optional<std::string> cpu_rendering;
        const char* expected;
    };
    const Case cases[] = {
        { std::nullopt, std::nullopt,
            "WEBKIT_SKIA_ENABLE_CPU_RENDERING=1\nGLIBC_TUNABLES=glibc.malloc.mmap_threshold=131072\n" },
        { "", std::nullopt,
            "WEBKIT_SKIA_ENABLE_CPU_RENDERING=1\nGLIBC_TUNABLES=glibc.malloc.mmap_threshold=131072\n" },
        // The user's other tunables stay, ours goes after them.
        { "glibc.malloc.arena_max=2", "0",
            "GLIBC_TUNABLES=glibc.malloc.arena_max=2:glibc.malloc.mmap_threshold=131072\n" },
        // The user's own threshold wins, wherever it stands among the others.
        { "glibc.malloc.mmap_threshold=4096", "0", "" },
        { "glibc.malloc.arena_max=2:glibc.malloc.mmap_threshold=4096", "", "" },
        // A tunable whose name only begins like ours is another one.
        { "glibc.malloc.mmap_threshold_x=1", "1",
            "GLIBC_TUNABLES=glibc.malloc.mmap_threshold_x=1:glibc.malloc.mmap_threshold=131072\n" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(joined(web_process_environment(c.tunables, c.cpu_rendering)), c.expected)
            << c.tunables.value_or("(unset)");
}

} // namespace
