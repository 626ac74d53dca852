/*
 * Checks how a name suggested by a mail becomes a file name, and how that name becomes a free path
 * in a folder. The table of NameCase rows and the two length tests cover clean_download_name. The
 * DownloadDestinations fixture covers unique_destination, with a temporary folder and a set of
 * paths in flight that both count as taken.
 */
#include "app/downloads.hpp"

#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>

namespace fs = std::filesystem;

namespace {

struct NameCase {
    const char* what;
    std::string suggested;
    std::string cleaned;
};

class DownloadNames : public testing::TestWithParam<NameCase> { };

TEST_P(DownloadNames, CleansWhatTheMailSuggests)
{
    EXPECT_EQ(clean_download_name(GetParam().suggested), GetParam().cleaned);
}

// The NUL case passes its length, 9 bytes, because a std::string built from the bare literal would
// end at the NUL. In the invalid UTF-8 case each of the two bad bytes becomes its own U+FFFD.
INSTANTIATE_TEST_SUITE_P(Cases, DownloadNames,
    testing::Values(NameCase { "parent steps", "../../x.txt", "x.txt" },
        NameCase { "backslash steps", "..\\..\\y.txt", "y.txt" },
        NameCase { "a hidden file", ".bashrc", "bashrc" },
        NameCase { "a right-to-left override", "invoice\u202Etxt.exe", "invoicetxt.exe" },
        NameCase { "isolates and marks", "\u2066a\u200Fb\u2069.pdf", "ab.pdf" },
        NameCase { "a NUL and controls", std::string("a\0b\x1b\x7f.txt", 9), "ab.txt" },
        NameCase { "a C1 control", "a\u0085b.txt", "ab.txt" },
        NameCase { "dots and blanks at the ends", " . report.pdf. ", "report.pdf" },
        NameCase { "only dots", "..", "attachment" },
        NameCase { "a trailing slash", "folder/", "attachment" }, NameCase { "nothing", "", "attachment" },
        NameCase { "invalid UTF-8", "a\xff\xfe.txt", "a\uFFFD\uFFFD.txt" },
        NameCase { "line and paragraph separators", "a\u2028b\u2029c.txt", "abc.txt" },
        NameCase { "kept as it is", "Quote \" \U0001F600.txt", "Quote \" \U0001F600.txt" }),
    [](const testing::TestParamInfo<NameCase>& info) {
        // GoogleTest takes only letters, digits and underscores in a test name, so "only dots"
        // becomes "only_dots". Two descriptions must not become equal this way, as parameter names
        // have to be unique.
        std::string name;
        for (char c : std::string(info.param.what))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(DownloadNamesLength, ALongNameKeepsItsExtensionAndRoomForANumber)
{
    // 304 bytes go in and 249 come out: 245 letters and ".pdf". The 6 bytes of " (999)" then bring
    // the name to 255.
    auto cleaned = clean_download_name(std::string(300, 'a') + ".pdf");
    EXPECT_EQ(cleaned.size(), 249u);
    EXPECT_TRUE(cleaned.ends_with("a.pdf"));
    EXPECT_LE((cleaned + " (999)").size(), 255u);
}

TEST(DownloadNamesLength, ALongNameIsCutAtACodePoint)
{
    // 200 two-byte letters: 400 bytes, cut to an even count before the extension.
    std::string stem;
    for (int i = 0; i < 200; ++i)
        stem += "\u00e9";
    auto cleaned = clean_download_name(stem + ".txt");
    // Of 249 bytes the extension takes 4, leaving 245. That is odd, so at most 122 whole letters,
    // 244 bytes, fit before it.
    EXPECT_LE(cleaned.size(), 249u);
    EXPECT_EQ((cleaned.size() - 4) % 2, 0u);
    EXPECT_TRUE(cleaned.ends_with("\u00e9.txt"));
}

class DownloadDestinations : public testing::Test {
protected:
    TempDir dir;
    std::set<fs::path> in_flight;

    // The temporary stream closes at the end of the statement, so the file is there before the
    // next call looks for it.
    void touch(const std::string& name) { std::ofstream(dir.path() / name) << "kept"; }
    fs::path pick(const std::string& name)
    {
        // A failure is reported with its message and gives an empty path, so the caller's
        // comparison fails too instead of reading a missing value.
        auto chosen = unique_destination(dir.path(), name, in_flight);
        EXPECT_TRUE(chosen) << (chosen ? "" : chosen.error().message);
        return chosen ? *chosen : fs::path();
    }
};

TEST_F(DownloadDestinations, AFreeNameIsUsedAsItIs)
{
    EXPECT_EQ(pick("x.txt"), dir.path() / "x.txt");
}

TEST_F(DownloadDestinations, EverythingThatHoldsTheNameCountsAsTaken)
{
    touch("file.txt");
    // The link's target does not exist. A check that follows links would call the name free, yet
    // the link holds it.
    fs::create_symlink(dir.path() / "missing", dir.path() / "link.txt");
    fs::create_directory(dir.path() / "folder.txt");
    in_flight.insert(dir.path() / "busy.txt");

    EXPECT_EQ(pick("file.txt"), dir.path() / "file (1).txt");
    EXPECT_EQ(pick("link.txt"), dir.path() / "link (1).txt");
    EXPECT_EQ(pick("folder.txt"), dir.path() / "folder (1).txt");
    EXPECT_EQ(pick("busy.txt"), dir.path() / "busy (1).txt");
}

TEST_F(DownloadDestinations, NumbersCountUpAndANameWithoutExtensionGetsThemAtTheEnd)
{
    touch("bashrc");
    touch("bashrc (1)");
    // Files on disk and paths in flight share one count: the plain name and (1) are on disk, (2)
    // is in flight, so (3) comes next.
    in_flight.insert(dir.path() / "bashrc (2)");
    EXPECT_EQ(pick("bashrc"), dir.path() / "bashrc (3)");
}

TEST_F(DownloadDestinations, FailsOnceAThousandNamesAreTaken)
{
    touch("n.txt");
    for (int i = 1; i <= 999; ++i)
        in_flight.insert(dir.path() / ("n (" + std::to_string(i) + ").txt"));
    // Called directly because pick would record the expected error as a test failure. The plain
    // name and the numbers 1 to 999 make the thousand taken names.
    auto chosen = unique_destination(dir.path(), "n.txt", in_flight);
    ASSERT_FALSE(chosen);
    EXPECT_EQ(chosen.error().message, "No free name for n.txt in the download folder");
}

} // namespace
