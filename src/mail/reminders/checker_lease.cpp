/*
 * Keeps the lock once obtained, and answers false only when try_lock_file succeeds without handing
 * over a lock.
 */
#include "mail/reminders/checker_lease.hpp"

#include "platform/app_paths.hpp"

bool CheckerLease::is_held(const AppPaths& paths)
{
    if (m_lock)
        return true;
    if (!paths.ensure_data_dir())
        return true;
    auto lock = try_lock_file(paths.data_dir / "reminder-checker.lock");
    if (!lock)
        return true;
    if (!*lock)
        return false;
    m_lock = std::move(*lock);
    return true;
}
