#pragma once

#include "platform/file_lock.hpp"

#include <optional>

struct AppPaths;

// One reminder checker per data folder, across processes: a second copy of the program on the same
// folder would otherwise fire every due reminder twice. The lease is a lock on
// reminder-checker.lock in the folder, kept from the first pass that gets it until the checker
// ends; a checker that finds it taken asks again before each later pass, so it takes over when the
// other copy ends. Owned by one checker loop.
class CheckerLease {
public:
    // Whether this checker may run a pass now. A lock file that cannot be made leaves nothing to
    // coordinate with, so the pass runs.
    bool is_held(const AppPaths& paths);

private:
    std::optional<FileLock> m_lock;
};
