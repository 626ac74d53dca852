/*
 * Builds one command line that empties the environment, sets the time limit and starts the keyring
 * script, then runs it with command_output(). Values that vary go through shell_quoted(), because
 * an outer sh parses the line before the inner sh gets the script.
 */
#include "tests/support/private_keyring.hpp"

#include "tests/support/command_output.hpp"

#include <cstdlib>

std::string missing_keyring_tools()
{
    for (const char* program : { "dbus-run-session", "gnome-keyring-daemon", "gdbus", "timeout" }) {
        auto found = command_output(std::string("command -v ") + program + " >/dev/null 2>&1");
        if (found.status != 0)
            return std::string(program) + " is not installed";
    }
    return {};
}

std::string run_in_private_keyring(const std::string& script, const std::vector<std::string>& environment)
{
    std::string command = "env -i PATH=/usr/local/bin:/usr/bin:/bin";
    if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir && *tmpdir)
        command += " " + shell_quoted(std::string("TMPDIR=") + tmpdir);
    for (const auto& variable : environment)
        command += " " + shell_quoted(variable);
    command += " timeout 60 sh " + shell_quoted(RUN_WITH_KEYRING) + " sh -c " + shell_quoted(script)
        + " 2>/dev/null";
    auto ran = command_output(command);
    // The note goes after the output, so a run stopped by timeout shows what it printed and then
    // 124.
    if (ran.status != 0)
        ran.text += "(script ended with " + std::to_string(ran.status) + ")\n";
    return ran.text;
}

std::string shell_quoted(const std::string& text)
{
    std::string quoted = "'";
    // Nothing can be escaped inside single quotes, so a quote closes the word, adds \' and opens
    // it again: it's becomes 'it'\''s'.
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}
