// These tests drive the real Secret Service through credential_probe, each in a private keyring
// session (tests/support/private_keyring.hpp), so they never touch the user's keyring and do not
// depend on the session the tests were started in.
#include "tests/support/private_keyring.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/unit/platform/child_output.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Runs a shell script outside any private keyring and returns its standard output. A failed start
// or a non-zero exit is written into the returned text, so it shows up in the caller's comparison.
// The environment consists of the caller's entries plus PROBE and PATH.
std::string run_script(const std::string& script, std::vector<std::string> environment)
{
    environment.push_back(std::string("PROBE=") + CREDENTIAL_PROBE);
    environment.push_back("PATH=/usr/local/bin:/usr/bin:/bin");
    ChildSpec spec { "sh", { "-c", script }, environment };
    spec.stdin_to = ChildStream::Null;
    spec.stderr_to = ChildStream::Null;
    auto child = ChildProcess::spawn(spec);
    if (!child)
        return "error: " + child.error().message;
    auto out = read_until_closed(child->stdout_pipe());
    // The output is read to its end before waiting for the exit; the other way round, a child that
    // filled the pipe would block and never exit.
    auto code = child->wait_for_exit();
    if (!code || *code != 0)
        out += "(script ended with " + (code ? std::to_string(*code) : code.error().message) + ")\n";
    return out;
}

// Locks the login collection over D-Bus from within the script. It ends in "; " so that the next
// command can be appended directly, and its reply is discarded to keep the compared output to the
// probe's lines.
const char* lock_login_keyring
    = "gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets "
      "--method org.freedesktop.Secret.Service.Lock \"['/org/freedesktop/secrets/collection/login']\" "
      ">/dev/null; ";

// Kills whichever daemon owns the Secret Service name now, and waits until it is gone.
const char* kill_keyring_daemon
    = "owner=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
      "--method org.freedesktop.DBus.GetConnectionUnixProcessID org.freedesktop.secrets "
      "| sed 's/.*uint32 \\([0-9]*\\).*/\\1/'); "
      "kill -9 \"$owner\"; while kill -0 \"$owner\" 2>/dev/null; do sleep 0.1; done; ";

}

TEST(LibsecretCredentialStore, KeepsEntriesApartAndTellsMissingFromRemoved)
{
    if (auto missing = missing_keyring_tools(); !missing.empty())
        GTEST_SKIP() << missing;
    // One probe operation and the line it must print. The steps build on each other's stored
    // state, so their order matters.
    struct Step {
        const char* operation;
        const char* entry;
        const char* value; // for a write
        const char* expected;
    };
    // Missing is checked both before the first write and after the removal. The token entry is
    // read again at the end to show that overwriting and removing "accounts" left it alone, and
    // the quotes and non-ASCII text must come back unchanged.
    const Step steps[] = {
        { "read", "accounts", "", "missing" },
        { "remove", "accounts", "", "missing" },
        { "write", "accounts", R"([{"id":"gmail:a@b.c","name":"A 'B' C"}])", "written" },
        { "write", "tokens:gmail:a@b.c", "token-one", "written" },
        { "read", "accounts", "", R"(value [{"id":"gmail:a@b.c","name":"A 'B' C"}])" },
        { "write", "accounts", "[]", "written" },
        { "read", "accounts", "", "value []" },
        { "read", "tokens:gmail:a@b.c", "", "value token-one" },
        { "write", "unicode", "«ключ» ✓", "written" },
        { "read", "unicode", "", "value «ключ» ✓" },
        { "remove", "accounts", "", "removed" },
        { "read", "accounts", "", "missing" },
        { "remove", "accounts", "", "missing" },
        { "read", "tokens:gmail:a@b.c", "", "value token-one" },
    };
    // All steps become arguments of a single probe run, one output line per step. A write adds its
    // value as a third argument, while the others add just the operation and the entry.
    std::string script = "$PROBE", expected;
    for (const auto& step : steps) {
        // Entries and values go through shell quoting, because one value holds both single and
        // double quotes.
        script += std::string(" ") + step.operation + " " + shell_quoted(step.entry);
        if (std::string(step.operation) == "write")
            script += " " + shell_quoted(step.value);
        expected += std::string(step.expected) + "\n";
    }
    EXPECT_EQ(run_in_private_keyring(script, { std::string("PROBE=") + CREDENTIAL_PROBE }), expected);
}

TEST(LibsecretCredentialStore, ALockedKeyringIsAnErrorAndNothingIsWritten)
{
    if (auto missing = missing_keyring_tools(); !missing.empty())
        GTEST_SKIP() << missing;
    // The entry is written by a first probe run, then the keyring is locked, and a second run
    // tries five operations. Both overwriting an existing entry and creating a new one are tried,
    // as either could behave differently on a locked keyring.
    auto output = run_in_private_keyring(std::string("$PROBE write kept old; ") + lock_login_keyring
            + "$PROBE read kept write kept new write fresh value remove kept read fresh",
        { std::string("PROBE=") + CREDENTIAL_PROBE });
    // The last line is "missing" and not the lock error: "fresh" was never stored, so a search
    // finds no entry that would need unlocking. It also proves that the refused write left nothing
    // behind.
    EXPECT_EQ(output,
        "written\n"
        "error: The credential store is locked\n"
        "error: The credential store is locked\n"
        "error: The credential store is locked\n"
        "error: The credential store is locked\n"
        "missing\n");
}

TEST(LibsecretCredentialStore, NoSessionBusIsAnErrorWithTheDbusText)
{
    // An empty folder serves as both home and runtime directory, and no bus address is passed on,
    // so the probe has no session bus to find. Each of the three operations must report this on
    // its own line.
    TempDir home;
    auto output = run_script("$PROBE read accounts write accounts [] remove accounts",
        { "HOME=" + home.path().string(), "XDG_RUNTIME_DIR=" + home.path().string() });
    EXPECT_EQ(output,
        "error: The credential store is unavailable: Cannot autolaunch D-Bus without X11 $DISPLAY\n"
        "error: The credential store is unavailable: Cannot autolaunch D-Bus without X11 $DISPLAY\n"
        "error: The credential store is unavailable: Cannot autolaunch D-Bus without X11 $DISPLAY\n");
}

// The keyring daemon killed mid-session: D-Bus starts a fresh one, whose keyring is locked.
TEST(LibsecretCredentialStore, AKeyringDaemonStartedAfreshAndLockedIsLockedNotEmpty)
{
    if (auto missing = missing_keyring_tools(); !missing.empty())
        GTEST_SKIP() << missing;
    // After the kill, a read and a remove must both report the lock; "missing" would wrongly tell
    // the caller that nothing is stored. The script then unlocks a replacement daemon and reads up
    // to ten times, half a second apart, because the daemon needs time to take over the name. Only
    // the last reading is printed.
    auto output = run_in_private_keyring(std::string("$PROBE write kept old; ") + kill_keyring_daemon
            + "$PROBE read kept remove kept; "
              "printf pw | gnome-keyring-daemon --replace --unlock --components=secrets >/dev/null; "
              "for _ in 1 2 3 4 5 6 7 8 9 10; do now=$($PROBE read kept); "
              "[ \"$now\" = 'value old' ] && break; sleep 0.5; done; echo \"$now\"",
        { std::string("PROBE=") + CREDENTIAL_PROBE });
    // Ending on "value old" shows that the entry survived the kill and that the refused remove did
    // not delete it.
    EXPECT_EQ(output,
        "written\n"
        "error: The credential store is locked\n"
        "error: The credential store is locked\n"
        "value old\n");
}
