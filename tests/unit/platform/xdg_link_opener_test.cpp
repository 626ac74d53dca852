/*
 * Opens URLs through a fake `xdg-open` script placed first on PATH and checks the arguments and
 * environment it was started with, that it is reaped, and the error when no such program is found.
 * The fake writes what it saw to a file named `calls` in its own folder, and the tests that need
 * it poll for that file. PATH and the other variables are changed through scoped objects, so each
 * test leaves the environment as it found it.
 */
#include "platform/linux/xdg_link_opener.hpp"

#include "platform/environment.hpp"

#include "tests/support/temp_dir.hpp"
#include "tests/unit/platform/scoped_env.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;

namespace {

// A stand-in xdg-open that writes its argument count and arguments, NUL-separated, to `calls`
// beside itself (through a rename, so the file appears whole).
void install_fake_xdg_open(const std::filesystem::path& folder)
{
    auto script = folder / "xdg-open";
    // `printf` repeats its format for each argument, so each ends in a NUL, a byte no argument can
    // contain; spaces and newlines in a URL stay unambiguous. The stream is a temporary and closes
    // at the end of the statement, which matters because Linux refuses to execute a file still
    // open for writing.
    std::ofstream(script) << "#!/bin/sh\n"
                             "here=$(dirname \"$0\")\n"
                             "printf '%s\\0' \"$#\" \"$@\" > \"$here/calls.$$\"\n"
                             "mv \"$here/calls.$$\" \"$here/calls\"\n";
    ::chmod(script.c_str(), 0755);
}

std::optional<std::string> wait_for_file(const std::filesystem::path& path)
{
    for (int i = 0; i < 500; ++i) {
        std::ifstream file(path, std::ios::binary);
        if (file) {
            std::stringstream content;
            content << file.rdbuf();
            return content.str();
        }
        std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
}

// Our child processes, running or zombie.
int children_left()
{
    int children = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        // Entries that are not processes have no such line to read, and a process may vanish
        // during the walk; both are skipped.
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // The name in parentheses may itself hold spaces or parentheses, so the last one marks its
        // end.
        auto after_name = line.rfind(')');
        if (after_name == std::string::npos)
            continue;
        // Skips the parenthesis and the space after it: "42 (sh) S 7 ..." leaves "S 7 ...", giving
        // state S and parent 7.
        std::istringstream fields(line.substr(after_name + 2));
        char state = 0;
        pid_t parent = 0;
        fields >> state >> parent;
        children += parent == ::getpid();
    }
    return children;
}

}

TEST(XdgLinkOpener, HandsTheUrlToXdgOpenAsOneArgumentThatNoShellReads)
{
    TempDir dir;
    // A shell that evaluated one of the URLs below would create this file through `touch` or the
    // redirection.
    auto marker = (dir.path() / "pwned").string();
    const std::string urls[] = {
        "https://example.com/a b;c",
        "https://example.com/?q=$(touch " + marker + ")&r=`touch " + marker + "`",
        "mailto:someone@example.com?subject=Hi there; rm -rf ~ | cat > " + marker,
        "https://example.com/'\"\\\n$HOME*",
        "-h",
    };
    for (const auto& url : urls) {
        // A new folder for each URL, so the `calls` file of the one before cannot be taken for
        // this one's.
        TempDir bin;
        install_fake_xdg_open(bin.path());
        ScopedEnv path("PATH", bin.path().string() + ":/usr/bin:/bin");

        XdgLinkOpener opener;
        auto opened = opener.open(url);
        ASSERT_TRUE(opened) << opened.error().message;

        auto calls = wait_for_file(bin.path() / "calls");
        ASSERT_TRUE(calls) << "the fake xdg-open never ran for " << url;
        // The lengths are given because a plain C string would end at the NUL. Expected are the
        // count 1 and the URL, each followed by a NUL.
        EXPECT_EQ(*calls, std::string("1\0", 2) + url + std::string("\0", 1)) << url;
    }
    EXPECT_FALSE(std::filesystem::exists(marker)) << "nothing in a URL may run as a command";
}

TEST(XdgLinkOpener, StartsTheBrowserWithTheUsersValuesOfWhatTheProgramSetForItself)
{
    TempDir bin;
    auto script = bin.path() / "xdg-open";
    // `${NAME-unset}` prints "unset" only for a variable that is absent; one set to an empty text
    // would print nothing.
    std::ofstream(script) << "#!/bin/sh\n"
                             "here=$(dirname \"$0\")\n"
                             "printf '%s|%s' \"${TALLOWMERE_OPENER_TEST_SET-unset}\" "
                             "\"${TALLOWMERE_OPENER_TEST_ADDED-unset}\" > \"$here/calls.$$\"\n"
                             "mv \"$here/calls.$$\" \"$here/calls\"\n";
    ::chmod(script.c_str(), 0755);
    ScopedEnv path("PATH", bin.path().string() + ":/usr/bin:/bin");
    // The user's values have to be in place before the program sets its own, so that there is
    // something to go back to: "mine" for one, absence for the other.
    ScopedEnv users("TALLOWMERE_OPENER_TEST_SET", "mine");
    ScopedEnv none("TALLOWMERE_OPENER_TEST_ADDED", std::nullopt);
    set_for_this_program("TALLOWMERE_OPENER_TEST_SET", "mine:ours");
    set_for_this_program("TALLOWMERE_OPENER_TEST_ADDED", "ours");

    XdgLinkOpener opener;
    ASSERT_TRUE(opener.open("https://example.com/"));
    EXPECT_EQ(wait_for_file(bin.path() / "calls"), "mine|unset");
}

TEST(XdgLinkOpener, ReapsXdgOpenSoThatNoZombieStays)
{
    TempDir bin;
    install_fake_xdg_open(bin.path());
    ScopedEnv path("PATH", bin.path().string() + ":/usr/bin:/bin");
    XdgLinkOpener opener;
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(opener.open("https://example.com/" + std::to_string(i)));

    // Each fake xdg-open ends at once; a reaped child is gone from /proc, a zombie stays.
    int children = -1;
    // Starting from -1 makes sure that at least one count is taken. Running children count too, so
    // the loop goes on until all have ended and been reaped.
    for (int i = 0; i < 500 && children != 0; ++i) {
        std::this_thread::sleep_for(10ms);
        children = children_left();
    }
    EXPECT_EQ(children, 0);
}

TEST(XdgLinkOpener, SaysSoWhenXdgOpenIsNotInstalled)
{
    TempDir empty;
    // The empty folder is the whole PATH here; with the system folders behind it, a real xdg-open
    // could be found.
    ScopedEnv path("PATH", empty.path().string());
    XdgLinkOpener opener;
    auto opened = opener.open("https://example.com/");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message, "Could not start xdg-open: No such file or directory");
}
