#pragma once

// Starting the program again in place ("plugin:process|restart", after an update).

// Records the installed binary and the arguments of this run. Call once, first thing in main():
// after an update has replaced the binary, /proc/self/exe names the old, deleted file.
void record_launch(int argc, char** argv);

#include <filesystem>

// The binary record_launch found: the installed program, whose directory an update replaces.
std::filesystem::path recorded_install_path();

// Replaces this process by a fresh start of the recorded binary, with the same arguments and no
// descriptor beyond 0–2 left open and no signal blocked. Returns only when exec failed (the message
// went to stderr).
void restart_program();
