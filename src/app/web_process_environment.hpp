#pragma once

// What WebKit's web and network processes are started with. They inherit the program's
// environment, and two of WebKit's defaults cost a mail client memory it does not get back.

#include <optional>
#include <string>
#include <vector>

struct EnvironmentVariable {
    std::string name;
    std::string value;
};

// The variables to set, given the current values of the ones it touches: a value the user set
// wins, and other glibc tunables the user set are kept.
std::vector<EnvironmentVariable> web_process_environment(
    const std::optional<std::string>& glibc_tunables, const std::optional<std::string>& skia_cpu_rendering);

// Sets them in this process's environment, for WebKit's processes only: the programs the core
// starts get the user's values. Call first thing in main(), before any thread starts and before
// WebKit starts a process.
void prepare_web_process_environment();
