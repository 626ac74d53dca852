#pragma once

#include <string>
#include <vector>

// The real Secret Service for a test, never the user's: each run gets a D-Bus session of its own
// with an unlocked gnome-keyring and a temporary home (tests/run-with-keyring.sh, as CTest itself
// runs under), and no display, so a locked keyring cannot start a prompt that waits for ever.

// Why a private keyring session cannot start here ("gdbus is not installed"), or empty.
std::string missing_keyring_tools();

// Runs the sh `script` in a fresh private keyring session, with PATH, TMPDIR and `environment`
// (NAME=value entries) its only variables, for at most 60 seconds. Answers what it wrote to
// standard output, followed by "(script ended with N)" when it did not exit 0.
std::string run_in_private_keyring(
    const std::string& script, const std::vector<std::string>& environment = {});

// `text` as one word of sh, quoted.
std::string shell_quoted(const std::string& text);
