/*
 * Remembers, per account, the last passing refresh failure and how long it is given out instead of
 * a new attempt. A caller asks refresh_backoff_failure first, refreshes if that returns nothing,
 * then reports the result to note_refresh_outcome. The map lives in memory behind one lock, but
 * each call locks separately, so the caller's per-account gate keeps the sequence whole.
 */
#include "accounts/refresh_backoff.hpp"

#include "base/locked.hpp"

#include <algorithm>
#include <functional>
#include <map>

namespace {

struct Backoff {
    std::size_t refresh_token_hash = 0;
    std::uint64_t wait_millis = 0;
    std::uint64_t until_millis = 0;
    Error failure;
};

using Backoffs = std::map<std::string, Backoff>;

Locked<Backoffs>& backoffs()
{
    static Locked<Backoffs> all;
    return all;
}

// The refresh token itself is not kept: only whether the stored one is still the one that failed.
std::size_t hash_of(std::string_view refresh_token)
{
    return std::hash<std::string_view> {}(refresh_token);
}

} // namespace

std::optional<Error> refresh_backoff_failure(
    const std::string& account_id, std::string_view refresh_token, std::uint64_t now_millis)
{
    return backoffs().with([&](Backoffs& all) -> std::optional<Error> {
        auto found = all.find(account_id);
        // An entry whose wait is over stays in the map, because the next failure doubles its wait.
        if (found == all.end() || found->second.refresh_token_hash != hash_of(refresh_token)
            || now_millis >= found->second.until_millis)
            return std::nullopt;
        return found->second.failure;
    });
}

void note_refresh_outcome(const std::string& account_id, std::string_view refresh_token,
    std::uint64_t now_millis, const Error* failure)
{
    backoffs().with([&](Backoffs& all) {
        if (!failure || !is_passing_refresh_failure(*failure)) {
            all.erase(account_id);
            return;
        }
        auto& entry = all[account_id];
        // A newly created entry has a wait of 0, so it never counts as a repeat, even if the token
        // hashes to 0.
        bool same_token = entry.refresh_token_hash == hash_of(refresh_token) && entry.wait_millis > 0;
        entry.refresh_token_hash = hash_of(refresh_token);
        // Failures in a row wait 5, 10, 20, 40, 80 and then 120 s, since 160 exceeds the cap.
        entry.wait_millis = same_token ? std::min(entry.wait_millis * 2, refresh_backoff_cap_millis)
                                       : refresh_backoff_first_millis;
        entry.until_millis = now_millis + entry.wait_millis;
        entry.failure = *failure;
    });
}

bool is_passing_refresh_failure(const Error& failure)
{
    const std::string& text = failure.message;
    // Must come before the prefix tests: this text also starts with "Refresh request failed: ".
    // The strings here have to match the messages the refresh code builds.
    if (text == "Refresh request failed: request cancelled")
        return false;
    if (text.starts_with("Token refresh failed: "))
        return text.find("invalid_grant") == std::string::npos;
    return text.starts_with("Refresh request failed: ")
        || text.starts_with("Failed to parse refresh response: ");
}
