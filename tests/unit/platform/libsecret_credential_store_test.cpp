// These tests drive the real Secret Service through credential_probe, each in a private D-Bus
// session with its own gnome-keyring and temporary home, so they never touch the user's keyring
// and do not depend on the session the tests were started in.
#include "tests/support/temp_dir.hpp"
#include "tests/unit/platform/child_output.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

namespace {

bool is_installed(const std::string& program)
{
    auto found = ChildProcess::spawn({ "sh", { "-c", "command -v " + program }, std::nullopt, std::nullopt,
        ChildStream::Null, ChildStream::Null, ChildStream::Null });
    if (!found)
        return false;
    auto code = found->wait_for_exit();
    return code && *code == 0;
}

std::string missing_keyring_tools()
{
    for (const char* program : { "dbus-run-session", "gnome-keyring-daemon", "gdbus", "timeout" }) {
        if (!is_installed(program))
            return std::string(program) + " is not installed";
    }
    return {};
}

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
    auto code = child->wait_for_exit();
    if (!code || *code != 0)
        out += "(script ended with " + (code ? std::to_string(*code) : code.error().message) + ")\n";
    return out;
}

// Runs `script` inside a new D-Bus session whose login keyring is unlocked with a password;
// $PROBE names credential_probe. Answers what the script printed.
std::string in_private_keyring(const std::string& script)
{
    TempDir home;
    auto runtime_dir = home.path() / "run";
    std::filesystem::create_directories(runtime_dir);
    ::chmod(runtime_dir.c_str(), 0700);
    auto h = home.path().string();
    return run_script("exec timeout 60 dbus-run-session -- sh -c \"$INNER\"",
        { "INNER=printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 1; "
                + script,
            "HOME=" + h, "XDG_DATA_HOME=" + h + "/data", "XDG_CONFIG_HOME=" + h + "/config",
            "XDG_CACHE_HOME=" + h + "/cache", "XDG_RUNTIME_DIR=" + runtime_dir.string() });
}

const char* lock_login_keyring
    = "gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets "
      "--method org.freedesktop.Secret.Service.Lock \"['/org/freedesktop/secrets/collection/login']\" "
      ">/dev/null; ";

std::string shell_quoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}

TEST(LibsecretCredentialStore, KeepsEntriesApartAndTellsMissingFromRemoved)
{
    if (auto missing = missing_keyring_tools(); !missing.empty())
        GTEST_SKIP() << missing;
    struct Step {
        const char* operation;
        const char* entry;
        const char* value; // for a write
        const char* expected;
    };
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
    std::string script = "$PROBE", expected;
    for (const auto& step : steps) {
        script += std::string(" ") + step.operation + " " + shell_quoted(step.entry);
        if (std::string(step.operation) == "write")
            script += " " + shell_quoted(step.value);
        expected += std::string(step.expected) + "\n";
    }
    EXPECT_EQ(in_private_keyring(script), expected);
}

TEST(LibsecretCredentialStore, ALockedKeyringIsAnErrorAndNothingIsWritten)
{
    if (auto missing = missing_keyring_tools(); !missing.empty())
        GTEST_SKIP() << missing;
    auto output = in_private_keyring(std::string("$PROBE write kept old; ") + lock_login_keyring
        + "$PROBE read kept write kept new write fresh value remove kept read fresh");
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
    TempDir home;
    auto output = run_script("$PROBE read accounts write accounts [] remove accounts",
        { "HOME=" + home.path().string(), "XDG_RUNTIME_DIR=" + home.path().string() });
    EXPECT_EQ(output,
        "error: Cannot autolaunch D-Bus without X11 $DISPLAY\n"
        "error: Cannot autolaunch D-Bus without X11 $DISPLAY\n"
        "error: Cannot autolaunch D-Bus without X11 $DISPLAY\n");
}
