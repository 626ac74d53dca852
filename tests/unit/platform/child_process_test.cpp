/*
 * Checks how child processes are started, fed, read and ended. The first three tests run under
 * both DieWithParent modes, because the modes start the child differently but must behave alike.
 * Ordinary programs such as sh, env and sleep serve as children, and /proc or signal 0 tells what
 * the ChildProcess object does not report.
 */
#include "platform/child_process.hpp"

#include "tests/support/temp_dir.hpp"
#include "tests/unit/platform/child_output.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

using namespace std::chrono_literals;

namespace {

const DieWithParent both_launches[] = { DieWithParent::No, DieWithParent::Yes };

const char* name_of(DieWithParent mode)
{
    return mode == DieWithParent::Yes ? "fork (dies with parent)" : "posix_spawn";
}

// Runs the child to its end: what it wrote to stdout, then "exit N" (or the start error).
std::string run(ChildSpec spec)
{
    // A child that reads its input sees the end at once instead of waiting for the test.
    spec.stdin_to = ChildStream::Null;
    auto child = ChildProcess::spawn(spec);
    if (!child)
        return "error: " + child.error().message;
    // Read before waiting: a child that fills the pipe blocks in its write and would never exit.
    auto out = read_until_closed(child->stdout_pipe());
    auto code = child->wait_for_exit();
    return out + "exit " + (code ? std::to_string(*code) : code.error().message);
}

// The state letter of a process, such as Z for a zombie, or '?' if it has no readable entry in
// /proc. In "12 (sleep) Z 1" the last ')' is at 9, so the letter is at 11.
char process_state(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // Searches from the end because the program name in the parentheses may itself hold a ')'.
    auto after_name = line.rfind(')');
    return after_name == std::string::npos || after_name + 2 >= line.size() ? '?' : line[after_name + 2];
}

}

TEST(ChildProcess, RunsAnArgumentListWithTheChosenEnvironmentAndFolder)
{
    TempDir dir;
    auto folder = std::filesystem::canonical(dir.path()).string();
    auto not_executable = folder + "/notes.txt";
    std::ofstream(not_executable) << "#!/bin/sh\n";
    struct Case {
        const char* what;
        ChildSpec spec;
        std::string expected;
    };
    // printf repeats its format for each argument, so six arguments give six lines, the empty one
    // included. SIGTERM is 15, hence 128 + 15 = 143. A program that cannot be started must fail in
    // spawn itself, not appear as an exit code.
    const Case cases[] = {
        { "arguments reach the program verbatim, no shell in between",
            { "printf", { "[%s]\\n", "a b", ";", "$(touch x)", "`id`", "'\"", "" } },
            "[a b]\n[;]\n[$(touch x)]\n[`id`]\n['\"]\n[]\nexit 0" },
        { "an explicit environment replaces ours",
            { "/usr/bin/env", {}, std::vector<std::string> { "ONLY=1" } }, "ONLY=1\nexit 0" },
        { "working folder", { "pwd", {}, std::nullopt, folder }, folder + "\nexit 0" },
        { "exit code", { "sh", { "-c", "exit 3" } }, "exit 3" },
        { "a signal gives 128 + its number", { "sh", { "-c", "kill -TERM $$" } }, "exit 143" },
        { "a program that is not there", { "no-such-program-tallowmere" },
            "error: Could not start no-such-program-tallowmere: No such file or directory" },
        { "a file that is not executable", { not_executable },
            "error: Could not start " + not_executable + ": Permission denied" },
    };
    for (auto mode : both_launches) {
        // Copies the case, since the table is const and the mode is set on its spec.
        for (auto c : cases) {
            c.spec.die_with_parent = mode;
            EXPECT_EQ(run(c.spec), c.expected) << c.what << " via " << name_of(mode);
        }
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "x"));
}

TEST(ChildProcess, PipesAllThreeStreams)
{
    for (auto mode : both_launches) {
        ChildSpec spec { "sh", { "-c", "cat; echo oops >&2" } };
        spec.die_with_parent = mode;
        auto child = ChildProcess::spawn(spec);
        ASSERT_TRUE(child) << child.error().message;
        const std::string request = "{\"jsonrpc\":\"2.0\"}\n";
        ASSERT_EQ(::write(child->stdin_pipe().get(), request.data(), request.size()),
            static_cast<ssize_t>(request.size()));
        // Closing our end is what lets cat finish; without it the next read would wait forever.
        child->stdin_pipe().reset();
        // Reading stdout to its end first works because the few bytes on stderr fit in their pipe;
        // a large error text could block the child.
        EXPECT_EQ(read_until_closed(child->stdout_pipe()), request) << name_of(mode);
        EXPECT_EQ(read_until_closed(child->stderr_pipe()), "oops\n") << name_of(mode);
        EXPECT_EQ(child->wait_for_exit().value(), 0);
    }
}

// The child must not keep our sockets, database files or pipes open, nor inherit our ignored
// SIGPIPE (which would make a child writing to a closed pipe spin instead of ending).
TEST(ChildProcess, InheritsNoDescriptorsBeyondTheStandardOnesAndGetsDefaultSignals)
{
    int leaked = ::open("/dev/null", O_RDONLY); // deliberately without O_CLOEXEC
    ASSERT_GE(leaked, 0);
    // dup2 leaves close-on-exec off on the copy, so 77 would also reach the child if the launch
    // did not close it.
    ASSERT_EQ(::dup2(leaked, 77), 77);
    // Ignored signals and the blocked mask both survive exec, so the child has the defaults only
    // if the launch resets them.
    auto old_pipe_handler = ::signal(SIGPIPE, SIG_IGN);
    sigset_t blocked, old_mask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &blocked, &old_mask);

    for (auto mode : both_launches) {
        // The shell prints a line for each descriptor still open, then is replaced by grep, so
        // /proc/self describes the launched process. SigBlk comes before SigIgn there, so an
        // "open" line lands in the part that must equal the SigBlk line.
        ChildSpec spec { "sh",
            { "-c",
                "for fd in 3 " + std::to_string(leaked)
                    + " 77; do [ -e /proc/$$/fd/$fd ] && echo open $fd; done;"
                      "exec grep -E '^Sig(Ign|Blk)' /proc/self/status" } };
        spec.die_with_parent = mode;
        auto report = run(spec);
        // glibc's posix_spawn leaves its own two real-time signals (32, 33) ignored; exec-ed glibc
        // programs set them up again, so only the classic signals 1-31 are looked at.
        auto ignored = report.substr(report.find("SigIgn:\t") + 8, 16);
        // Signal n is bit n - 1, so an ignored SIGPIPE (13) would show as 0x1000; the mask keeps
        // bits 0 to 30.
        EXPECT_EQ(std::stoull(ignored, nullptr, 16) & 0x7fffffffull, 0u) << name_of(mode) << ": " << report;
        EXPECT_EQ(report.substr(0, report.find("SigIgn")), "SigBlk:\t0000000000000000\n") << name_of(mode);
    }

    ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    ::signal(SIGPIPE, old_pipe_handler);
    ::close(77);
    ::close(leaked);
}

TEST(ChildProcess, DyingWithTheParentEndsTheChildWhenTheStartingThreadEnds)
{
    // Kept outside the thread so that the handle outlives it. The kernel ties the death signal to
    // the thread that forked, not to the whole process, so ending that thread is enough.
    std::optional<ChildProcess> child;
    std::thread starter([&] {
        ChildSpec spec { "sleep", { "100" } };
        spec.die_with_parent = DieWithParent::Yes;
        auto started = ChildProcess::spawn(spec);
        if (started)
            child.emplace(std::move(*started));
    });
    starter.join();
    ASSERT_TRUE(child);

    char state = '?';
    // Polls for up to 200 * 10 ms = 2 s. The killed child stays a zombie because nobody has waited
    // for it yet.
    for (int i = 0; i < 200 && state != 'Z'; ++i) {
        std::this_thread::sleep_for(10ms);
        state = process_state(child->pid());
    }
    ASSERT_EQ(state, 'Z') << "the kernel should have killed the child (the destructor kills it now)";
    EXPECT_EQ(child->wait_for_exit().value(), 128 + SIGKILL);
}

TEST(ChildProcess, GoingOutOfScopeKillsAndReapsTheChild)
{
    pid_t pid = -1;
    {
        auto child = ChildProcess::spawn({ "sleep", { "100" } });
        ASSERT_TRUE(child) << child.error().message;
        pid = child->pid();
        EXPECT_EQ(::kill(pid, 0), 0);
    }
    // Signal 0 still succeeds on a zombie, so ESRCH shows that the child was reaped as well as
    // killed.
    errno = 0;
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH) << "killed and reaped, not left a zombie";
}
