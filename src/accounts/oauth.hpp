#pragma once

#include "accounts/accounts.hpp"
#include "base/result.hpp"
#include "platform/http_client.hpp"
#include "platform/task.hpp"

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct AppHandle;
struct Settings;

inline constexpr std::string_view authorization_path = "/o/oauth2/v2/auth";
inline constexpr std::string_view token_path = "/token";
inline constexpr std::string_view user_info_path = "/oauth2/v3/userinfo";

// Sent when a sign-in the browser was sent to ends: the account signed in, or null.
inline constexpr std::string_view auth_complete_event = "auth-complete";

// Fixed: the Gmail scopes name Google's API host, whatever origin the build talks to.
inline constexpr std::string_view google_scope = "https://www.googleapis.com/auth/gmail.readonly "
                                                 "https://www.googleapis.com/auth/gmail.compose "
                                                 "https://www.googleapis.com/auth/gmail.modify "
                                                 "openid email profile";

// The token endpoint's answer to the code exchange and to the refresh.
struct GoogleTokenResponse {
    Secret access_token;
    std::uint64_t expires_in = 0; // seconds
    std::optional<Secret> refresh_token;
};

struct GoogleUserInfo {
    std::string email;
    std::optional<std::string> name;
    std::optional<std::string> picture;
};

Result<GoogleTokenResponse> read_google_token_response(std::string_view text);
Result<GoogleUserInfo> read_google_user_info(std::string_view text);

// application/x-www-form-urlencoded: A-Z a-z 0-9 * - . _ stay, space becomes "+", the rest %XX.
std::string form_encode(std::string_view text);
std::string form_body(const std::vector<std::pair<std::string_view, std::string_view>>& pairs);

// "Google OAuth client is not configured" when the build has no client id.
Result<void> require_oauth_client(const Settings& settings);

// The consent page's address: the eight pairs in their fixed order, then `state`.
std::string authorization_url(const Settings& settings, std::string_view redirect_uri,
    std::string_view code_challenge, std::string_view state);

// 32 random bytes as base64url without padding: ties the redirect to this attempt.
Result<std::string> new_oauth_state();

// Google requests: 10 s to connect, the settings' limit in all (30 s), https only (loopback http
// too in test-hook builds).
HttpClientOptions google_http_options(const Settings& settings, std::string_view origin);

// now + seconds × 1000, stopping at the largest u64 instead of wrapping.
std::uint64_t expiry_after(std::uint64_t now_millis, std::uint64_t expires_in_seconds);

// Trades the code for tokens, reads the profile, stores tokens and account and makes it active.
Task<Result<AccountEntry>> exchange_authorization_code(const AppHandle& app, std::string code,
    std::string code_verifier, std::string redirect_uri, std::stop_token cancel = {});

// Binds the loopback listener, opens the consent page and starts the task that waits for the
// redirect, exchanges the code, answers the browser and broadcasts "auth-complete". The new
// attempt replaces any pending one, which then signs nothing in and broadcasts nothing.
Task<Result<void>> start_auth_flow(
    const AppHandle& app, std::string code_verifier, std::string code_challenge);
