// A locked keyring under the account operations: each run gets a private D-Bus session with its
// own gnome-keyring and temporary home, then locks the keyring the way a screen lock does.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

bool is_installed(const char* program)
{
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

std::string run(const std::string& command)
{
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return "popen failed";
    char chunk[512];
    while (std::fgets(chunk, sizeof chunk, pipe))
        output += chunk;
    ::pclose(pipe);
    return output;
}

TEST(LockedKeyring, NeverReadsAsSignedOutAndLogoutKeepsTheAccount)
{
    for (const char* program : { "dbus-run-session", "gnome-keyring-daemon", "gdbus", "timeout" }) {
        if (!is_installed(program))
            GTEST_SKIP() << program << " is not installed";
    }
    auto home
        = std::filesystem::temp_directory_path() / ("tm-accounts-keyring-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home / "run");
    std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
    const std::string h = home.string();
    const std::string script
        = "printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 1; "
          "\"$PROBE\" seed; "
          "gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets "
          "--method org.freedesktop.Secret.Service.Lock \"['/org/freedesktop/secrets/aliases/default']\" "
          ">/dev/null; "
          "\"$PROBE\" check; "
          // Locked items still show in a search: the token item must still be there.
          "gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets "
          "--method org.freedesktop.Secret.Service.SearchItems "
          "\"{'service': 'com.brambleworks.inbox', 'username': 'tokens:gmail:lock@x.org'}\" "
          "| grep -q collection && echo 'token item: kept' || echo 'token item: gone'";
    std::string command = "env -i PATH=/usr/local/bin:/usr/bin:/bin HOME='" + h + "' XDG_DATA_HOME='" + h
        + "/data' XDG_CONFIG_HOME='" + h + "/config' XDG_CACHE_HOME='" + h + "/cache' XDG_RUNTIME_DIR='" + h
        + "/run' PROBE='" + ACCOUNTS_KEYRING_PROBE
        + "' timeout 60 dbus-run-session -- sh -c \"$(cat <<'SCRIPT'\n" + script
        + "\nSCRIPT\n)\" 2>/dev/null";
    std::string output = run(command);
    std::filesystem::remove_all(home);

    ASSERT_NE(output.find("seeded\n"), std::string::npos) << output;
    EXPECT_NE(output.find("load_tokens: error: "), std::string::npos) << output;
    EXPECT_EQ(output.find("Not authenticated"), std::string::npos) << output;
    EXPECT_NE(output.find("logout: error: "), std::string::npos) << output;
    EXPECT_NE(output.find("is_authenticated: false"), std::string::npos) << output;
    EXPECT_NE(output.find("token item: kept"), std::string::npos) << output;
}

} // namespace
