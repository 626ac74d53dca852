/*
 * Tests how an update takes the place of the installed folder, and how the folders left by updates
 * are cleared away. Each test builds its trees in a temporary prefix, and small files with known
 * text show which tree ended up where. The system calls for swapping are passed in as
 * DirectoryRenames, so failures can be produced on demand.
 */
#include "app/updater/install.hpp"
#include "tests/unit/app/updater/update_fixture.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using namespace update_test;

struct Trees {
    TempDir prefix;
    fs::path install = prefix.path() / "tallowmere";
    fs::path staging = prefix.path() / ".tallowmere-staging-x";
    fs::path old = prefix.path() / ".tallowmere-old-x";

    Trees()
    {
        fs::create_directories(install);
        std::ofstream(install / "tallowmere") << "old";
        fs::create_directories(staging);
        std::ofstream(staging / "tallowmere") << "new";
        // Left empty, because rename() can replace an existing folder only if it is empty.
        fs::create_directories(old);
    }
};

// No exchange on this file system; the renames fail at call `failing` (1-based, 0: none).
DirectoryRenames without_exchange(int failing)
{
    // The count is shared, so copies of the closure go on counting together, while each call of
    // without_exchange() starts again from 0.
    auto calls = std::make_shared<int>(0);
    return {
        .exchange =
            [](const char*, const char*) {
                errno = EINVAL;
                return -1;
            },
        .rename =
            [calls, failing](const char* from, const char* to) {
                // With `failing` 2, the first rename is real, the second fails, and the third,
                // which undoes the first, is real again. The count is at least 1 here, so 0 never
                // matches.
                if (++*calls == failing) {
                    errno = EXDEV;
                    return -1;
                }
                return ::rename(from, to);
            },
    };
}

TEST(SwapIn, FallsBackToTwoRenamesAndUndoesTheFirstWhenTheSecondFails)
{
    struct Case {
        std::string name;
        DirectoryRenames renames;
        bool ok;
        std::string installed; // what tallowmere holds afterwards
    };
    const Case cases[] = {
        { "exchange", system_renames(), true, "new" },
        { "two renames", without_exchange(0), true, "new" },
        { "first rename fails", without_exchange(1), false, "old" },
        { "second rename fails", without_exchange(2), false, "old" },
    };
    for (const auto& c : cases) {
        Trees trees;
        auto swapped = swap_in(trees.staging, trees.install, trees.old, c.renames);
        EXPECT_EQ(swapped.has_value(), c.ok) << c.name;
        EXPECT_EQ(read_file(trees.install / "tallowmere"), c.installed) << c.name;
        if (c.ok) {
            // Both ways of swapping must end alike, with the replaced program kept in `old`.
            EXPECT_EQ(read_file(trees.old / "tallowmere"), "old") << c.name;
        }
    }
}

TEST(RemoveUpdateLeftovers, RemovesOldTreesDownloadsAndStagingBesideAnInstallOnly)
{
    TempDir prefix;
    auto install = prefix.path() / "tallowmere";
    fs::create_directories(install);
    for (auto name : { ".tallowmere-old-a", ".tallowmere-update-b", ".tallowmere-staging-c", "other" }) {
        // The nested file makes the folders non-empty, so removing them has to be recursive.
        fs::create_directories(prefix.path() / name / "sub");
        std::ofstream(prefix.path() / name / "sub" / "file") << "x";
    }

    remove_update_leftovers(install); // no marker: a developer's build folder is left alone
    // Three of the four folders count as leftovers; `other` does not match and must survive the
    // second call too.
    EXPECT_EQ(update_leftovers(prefix.path()).size(), 3u);

    std::ofstream(install / install_marker) << "";
    remove_update_leftovers(install);
    EXPECT_TRUE(update_leftovers(prefix.path()).empty());
    EXPECT_TRUE(fs::exists(prefix.path() / "other" / "sub" / "file"));
    EXPECT_TRUE(fs::exists(install / install_marker));
}

} // namespace
