/*
 * Checks where the data and resource folders are found and how the data folder is created. The
 * lookup tests compare resolved paths, the first of them under chosen environment variables; the
 * creation tests build AppPaths by hand inside a temporary folder.
 */
#include "platform/app_paths.hpp"

#include "tests/support/temp_dir.hpp"
#include "tests/unit/platform/scoped_env.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

TEST(ResolveAppPaths, FollowsXdgDataHomeAndFallsBackToHome)
{
    struct Case {
        std::optional<std::string> xdg_data_home;
        std::optional<std::string> home;
        std::string expected; // the data folder, or "error: " + text
    };
    // An empty or relative XDG_DATA_HOME counts as unset, so "relative/data" leads to
    // /home/u/.local/share. HOME matters only for that fallback: with /x/data given, it may be
    // missing.
    const Case cases[] = {
        { "/x/data", "/home/u", "/x/data/com.brambleworks.inbox" },
        { std::nullopt, "/home/u", "/home/u/.local/share/com.brambleworks.inbox" },
        { "", "/home/u", "/home/u/.local/share/com.brambleworks.inbox" },
        { "relative/data", "/home/u", "/home/u/.local/share/com.brambleworks.inbox" },
        { "/x/data", std::nullopt, "/x/data/com.brambleworks.inbox" },
        { std::nullopt, std::nullopt,
            "error: Could not find the data directory: neither XDG_DATA_HOME nor HOME is set" },
    };
    for (const auto& c : cases) {
        // Both variables must stay in place until the paths are resolved; an empty optional unsets
        // the variable.
        ScopedEnv xdg("XDG_DATA_HOME", c.xdg_data_home);
        ScopedEnv home("HOME", c.home);
        auto paths = resolve_app_paths();
        EXPECT_EQ(paths ? paths->data_dir.string() : "error: " + paths.error().message, c.expected)
            << c.xdg_data_home.value_or("(unset)") << " / " << c.home.value_or("(unset)");
    }
}

TEST(ResolveAppPaths, TheResourceFolderIsTheFolderOfTheRunningBinary)
{
    auto paths = resolve_app_paths();
    ASSERT_TRUE(paths) << paths.error().message;
    EXPECT_EQ(paths->resource_dir, std::filesystem::canonical("/proc/self/exe").parent_path());
    EXPECT_TRUE(std::filesystem::exists(paths->resource_dir / "unit_platform"));
}

TEST(EnsureDataDir, CreatesAPrivateFolderWithItsParentsAndAcceptsAnExistingOne)
{
    TempDir dir;
    AppPaths paths { dir.path() / "share" / "com.brambleworks.inbox", dir.path() };
    // With a mask of 0 the system strips no permission bits, so the 0700 found below must come
    // from the code itself. The mask belongs to the whole process and is restored before the
    // asserts, which may leave the test early.
    auto old_mask = ::umask(0);

    auto first = paths.ensure_data_dir();
    auto second = paths.ensure_data_dir();
    ::umask(old_mask);

    ASSERT_TRUE(first) << first.error().message;
    ASSERT_TRUE(second) << second.error().message;
    EXPECT_EQ(*first, paths.data_dir);
    struct stat status { };
    ASSERT_EQ(::stat(paths.data_dir.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u) << "even with an open umask";
}

TEST(EnsureDataDir, NamesTheFolderWhenAFileStandsInItsPlace)
{
    TempDir dir;
    AppPaths paths { dir.path() / "com.brambleworks.inbox", dir.path() };
    // The temporary stream closes at the end of this statement, so the file is there before the
    // call.
    std::ofstream(paths.data_dir) << "not a folder";
    auto made = paths.ensure_data_dir();
    ASSERT_FALSE(made);
    // By its own name: the text can reach the window (a reminder, the agent), which shows no path.
    EXPECT_EQ(
        made.error().message, "Could not create the data directory com.brambleworks.inbox: Not a directory");
}
