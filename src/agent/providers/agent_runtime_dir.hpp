#pragma once

#include "base/result.hpp"

#include <filesystem>

struct AppPaths;

// `<data dir>/agent-runtime`, created (0700, like the data directory) when missing: the working
// folder of the model providers' child processes. Errors: "Could not resolve Tallowmere app data
// dir: {}", "Could not create agent runtime dir: {}".
Result<std::filesystem::path> agent_runtime_dir(const AppPaths& paths);
