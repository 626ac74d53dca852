#pragma once

#include "base/result.hpp"
#include "platform/secret.hpp"
#include "platform/task.hpp"

#include <cstdint>
#include <stop_token>
#include <string>

struct AppHandle;

// Tokens within this margin of their expiry are refreshed before use.
inline constexpr std::uint64_t expiry_margin_millis = 60'000;

// THE way to get an account's access token (the page's get_access_token, the reminder checker,
// the agent tools): the stored one while it has at least a minute left, else a refreshed one.
// Callers for one account share one refresh; after one failed for a passing reason, callers get
// its failure until a wait is over (refresh_backoff.hpp). A task on the async run time.
//
// A failure that means "signed out" has the kind SignedOut ("Not authenticated", "No refresh token
// available") or GrantRevoked (a "Token refresh failed: " carrying Google's invalid_grant); a refresh
// that failed otherwise is RenewalFailing; a store failure is the store's own (KeyringUnavailable).
Task<Result<Secret>> get_valid_access_token(
    const AppHandle& app, std::string account_id, std::stop_token cancel = {});

// A token refreshed less than this long ago is handed back as it is when Gmail refuses it: Google
// sees at most one renewal per account in this time, however many callers Gmail refused.
inline constexpr std::uint64_t refused_renewal_interval_millis = 30'000;

// For a token Gmail refused (revoked, or expired early against a clock that runs behind): a
// refreshed one whatever the stored expiry says, or the one stored since, when another caller
// renewed it already, so callers refused together share one refresh. A refused token that a
// refresh brought within `refused_renewal_interval_millis` comes back as it is. Failures as above.
Task<Result<Secret>> renew_refused_access_token(
    const AppHandle& app, std::string account_id, Secret refused, std::stop_token cancel = {});
