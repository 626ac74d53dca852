#pragma once

#include "base/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A refresh that failed for a passing reason (Google unreachable, an error status, an unreadable
// answer) is not tried again at once: until its wait is over every caller gets the same failure,
// so a page's burst of requests costs one refresh, not one each. The waits double while refreshes
// keep failing. A new refresh token (a sign-in since) starts afresh.
inline constexpr std::uint64_t refresh_backoff_first_millis = 5'000;
inline constexpr std::uint64_t refresh_backoff_cap_millis = 120'000;

// The failure to give instead of refreshing now, if the account's last refresh with this refresh
// token failed and its wait is not over.
std::optional<Error> refresh_backoff_failure(
    const std::string& account_id, std::string_view refresh_token, std::uint64_t now_millis);

// Records the outcome of a refresh: a failure that `is_passing_refresh_failure` lengthens the wait,
// anything else ends it.
void note_refresh_outcome(const std::string& account_id, std::string_view refresh_token,
    std::uint64_t now_millis, const Error* failure);

// True for the failures worth waiting out; not for invalid_grant (the tokens are gone), a missing
// client id or refresh token, a store that failed, or a caller that gave up.
bool is_passing_refresh_failure(const Error& failure);
