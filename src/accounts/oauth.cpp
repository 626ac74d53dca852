/*
 * Runs the Google sign-in: it opens the consent page, waits on a loopback port for the browser's
 * return, trades the code for tokens and stores the account. start_auth_flow returns once the
 * browser has been asked to open, and serve_oauth_callback carries on in the background and
 * reports through an event. Both that path and the exchange command go through
 * exchange_authorization_code, which does all its network work before it stores anything. A newer
 * attempt cancels the older one through its stop token. The redirect address and code verifier
 * must stay the same from the consent page to the exchange.
 */
#include "accounts/oauth.hpp"

#include "accounts/oauth_callback_listener.hpp"
#include "accounts/oauth_pages.hpp"
#include "base/base64.hpp"
#include "base/json_fields.hpp"
#include "base/latest_claim.hpp"
#include "base/random_bytes.hpp"
#include "base/strict_json.hpp"
#include "base/utf8.hpp"
#include "commands/reply.hpp"
#include "platform/app_handle.hpp"
#include "platform/clock.hpp"
#include "platform/credential_store.hpp"
#include "platform/event_sink.hpp"
#include "platform/link_opener.hpp"
#include "platform/runtime.hpp"
#include "platform/settings.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>

namespace {

// A body "read as text": invalid UTF-8 replaced, never a failure.
std::string body_text(const HttpResponse& response)
{
    return utf8_sanitize(response.body);
}

// The refresh token to store with a new sign-in: Google's new one, else the one already stored,
// so that a re-consent without one never discards a working grant. An unreadable old entry has none.
Result<std::optional<Secret>> refresh_token_to_keep(
    CredentialStore& store, std::string_view account_id, const std::optional<Secret>& issued)
{
    // A newly issued token wins without a store read, so a locked keyring cannot fail this step.
    if (issued)
        return issued;
    auto stored = store.read(token_entry(account_id));
    if (!stored)
        return stored.error();
    if (!stored->has_value())
        return std::optional<Secret>();
    // Damaged old tokens must not block a new sign-in, which is about to replace them. A store
    // that cannot be read does fail it, because a usable grant may still be in there.
    auto tokens = read_token_data(**stored);
    if (!tokens)
        return std::optional<Secret>();
    return std::move(tokens->refresh_token);
}

// Holds references only, so everything it names must outlive run(). The one caller builds and runs
// it in a single expression while its coroutine waits.
struct StoredSignIn {
    const AppHandle& app;
    const std::string& account_id;
    const GoogleTokenResponse& answer;
    const AccountEntry& entry;
    std::uint64_t now;

    Result<void> run() const
    {
        auto refresh_token = refresh_token_to_keep(app.credentials, account_id, answer.refresh_token);
        if (!refresh_token)
            return refresh_token.error();
        TokenData tokens { answer.access_token, std::move(*refresh_token),
            expiry_after(now, answer.expires_in) };
        // Tokens are saved before the account is listed. If this fails, the list and the active id
        // stay as they were.
        if (auto saved = save_tokens_as_new_generation(app.credentials, account_id, tokens); !saved)
            return saved.error();
        return record_signed_in_account(app.credentials, entry);
    }
};

// `current` stops once a newer attempt has begun: from then on this one neither signs in nor
// tells the page anything, so a late consent cannot switch the window.
Task<void> serve_oauth_callback(const AppHandle& app, std::unique_ptr<OAuthCallbackListener> listener,
    std::string code_verifier, std::string redirect_uri, std::string state, std::stop_token current)
{
    auto callback = co_await listener->wait(std::move(state), CallbackTiming {}, current);
    // One callback is all this attempt needs, so the listener is released before the slower
    // exchange. The browser connection belongs to the callback and is still answered below.
    listener.reset();
    // The page receives JSON null when no callback came or the exchange failed, and the account
    // record otherwise.
    std::string payload = "null";
    if (callback) {
        auto account = co_await exchange_authorization_code(
            app, std::move(callback->code), std::move(code_verifier), std::move(redirect_uri), current);
        // Named, not a temporary inside the co_await: g++ 12 destroys such temporaries twice.
        std::string page = current.stop_requested() ? sign_in_replaced_page()
            : account                               ? sign_in_success_page()
                                                    : sign_in_failure_page();
        // The browser tab gets its page before the app hears of the result.
        co_await callback->browser->answer(200, std::move(page));
        if (account)
            payload = reply_json(*account).dump();
    }
    // The check is made again here because a newer attempt may have begun during the awaits above.
    app.sign_in.if_current(
        current, [&] { app.events.emit(std::string(auth_complete_event), std::move(payload)); });
}

} // namespace

// Only a missing refresh token is acceptable, as Google does not send one with every answer.
// refresh_token_to_keep then falls back to the stored one.
Result<GoogleTokenResponse> read_google_token_response(std::string_view text)
{
    auto parsed = parse_strict_json(text);
    if (!parsed)
        return parsed.error();
    if (auto is_object = require_object(*parsed, "struct GoogleTokenResponse"); !is_object)
        return is_object.error();
    auto access_token = read_required_string(*parsed, "access_token");
    if (!access_token)
        return access_token.error();
    auto expires_in = read_required_u64(*parsed, "expires_in");
    if (!expires_in)
        return expires_in.error();
    auto refresh_token = read_optional_string(*parsed, "refresh_token");
    if (!refresh_token)
        return refresh_token.error();
    return GoogleTokenResponse { Secret(std::move(*access_token)), *expires_in,
        to_secret(std::move(*refresh_token)) };
}

// The email is required because the account id is built from it. Name and picture may be absent
// and become empty strings in the entry.
Result<GoogleUserInfo> read_google_user_info(std::string_view text)
{
    auto parsed = parse_strict_json(text);
    if (!parsed)
        return parsed.error();
    if (auto is_object = require_object(*parsed, "struct GoogleUserInfo"); !is_object)
        return is_object.error();
    auto email = read_required_string(*parsed, "email");
    if (!email)
        return email.error();
    auto name = read_optional_string(*parsed, "name");
    if (!name)
        return name.error();
    auto picture = read_optional_string(*parsed, "picture");
    if (!picture)
        return picture.error();
    return GoogleUserInfo { std::move(*email), std::move(*name), std::move(*picture) };
}

std::string form_encode(std::string_view text)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    // The byte must be unsigned: with a signed char, bytes from 128 up would give a negative index
    // into the digits. A slash is 0x2F, so its halves 2 and 15 give "%2F", and a two-byte UTF-8
    // character becomes two such groups.
    for (unsigned char c : text) {
        bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*'
            || c == '-' || c == '.' || c == '_';
        if (kept) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

std::string form_body(const std::vector<std::pair<std::string_view, std::string_view>>& pairs)
{
    std::string body;
    for (const auto& [key, value] : pairs) {
        // Every pair adds at least an equals sign, so a body that is still empty means this is the
        // first pair, even if its key is empty. The pairs a with "1 2" and b with "&" give
        // "a=1+2&b=%26".
        if (!body.empty())
            body += '&';
        body += form_encode(key);
        body += '=';
        body += form_encode(value);
    }
    return body;
}

Result<void> require_oauth_client(const Settings& settings)
{
    if (settings.oauth_client_id.empty())
        return Error { "Google OAuth client is not configured" };
    return {};
}

// Offline access asks for a refresh token, and the consent prompt makes Google issue one even to a
// user who agreed before. Only the challenge, a SHA-256 hash of the verifier, passes through the
// browser; the verifier itself goes out with the exchange.
std::string authorization_url(const Settings& settings, std::string_view redirect_uri,
    std::string_view code_challenge, std::string_view state)
{
    return settings.google_auth_origin + std::string(authorization_path) + "?"
        + form_body({
            { "client_id", settings.oauth_client_id },
            { "redirect_uri", redirect_uri },
            { "response_type", "code" },
            { "scope", google_scope },
            { "access_type", "offline" },
            { "prompt", "consent" },
            { "code_challenge", code_challenge },
            { "code_challenge_method", "S256" },
            { "state", state },
        });
}

Result<std::string> new_oauth_state()
{
    // The state is 32 random bytes, new for each attempt, so the listener can tell its own
    // callback from any other request to the port. Base64url keeps it to characters that fit in a
    // query.
    std::array<std::uint8_t, 32> bytes {};
    if (auto filled = fill_random(bytes); !filled)
        return filled.error();
    return base64url_encode(bytes);
}

HttpClientOptions google_http_options(const Settings& settings, [[maybe_unused]] std::string_view origin)
{
    HttpClientOptions options;
    // Connecting may take at most 10 seconds and never longer than the whole request: a limit of 4
    // seconds gives 4 for both, one of 60 gives 10 and 60.
    options.connect_timeout = std::min(std::chrono::milliseconds(10'000), settings.google_request_timeout);
    options.total_timeout = settings.google_request_timeout;
    options.protocols = "https";
#ifdef TALLOWMERE_TEST_HOOKS
    // The fakes listen on plain HTTP on loopback; only test-hook builds ever point there.
    if (origin.starts_with("http://127.0.0.1:") || origin.starts_with("http://localhost:"))
        options.protocols = "https,http";
#endif
    return options;
}

std::uint64_t expiry_after(std::uint64_t now_millis, std::uint64_t expires_in_seconds)
{
    constexpr auto most = std::numeric_limits<std::uint64_t>::max();
    // Checked before multiplying, since the product could wrap round to a small number and make
    // the token look expired. Too large a span becomes the greatest possible time instead.
    if (expires_in_seconds > most / 1000)
        return most;
    std::uint64_t span = expires_in_seconds * 1000;
    // Subtracting from the maximum cannot wrap, while adding first could. At 1,000,000 ms a
    // lifetime of 3600 s gives 4,600,000.
    return span > most - now_millis ? most : now_millis + span;
}

Task<Result<AccountEntry>> exchange_authorization_code(const AppHandle& app, std::string code,
    std::string code_verifier, std::string redirect_uri, std::stop_token cancel)
{
    if (auto configured = require_oauth_client(app.settings); !configured)
        co_return configured.error();
    const Settings& settings = app.settings;

    // The token and profile requests have separate clients because the allowed protocols depend on
    // each origin.
    HttpClient token_client(
        app.runtime, settings, google_http_options(settings, settings.google_token_origin));
    HttpRequest token_request { "POST", settings.google_token_origin + std::string(token_path),
        { { "Content-Type", "application/x-www-form-urlencoded" } },
        form_body({
            { "code", code },
            { "client_id", settings.oauth_client_id },
            { "client_secret", settings.oauth_client_secret },
            { "redirect_uri", redirect_uri },
            { "grant_type", "authorization_code" },
            { "code_verifier", code_verifier },
        }) };
    auto token_answer = co_await token_client.send(std::move(token_request), cancel);
    if (!token_answer)
        co_return Error { "HTTP request failed: " + token_answer.error().message };
    // An HTTP error status still arrives as a successful send, so it is checked apart from
    // transport failures. The body is made valid UTF-8 before it goes into the message.
    if (!is_success_status(token_answer->status))
        co_return Error { "Token exchange failed: " + body_text(*token_answer) };
    auto tokens = read_google_token_response(token_answer->body);
    if (!tokens)
        co_return Error { "Failed to parse response: " + tokens.error().message };

    HttpClient api_client(app.runtime, settings, google_http_options(settings, settings.google_api_origin));
    HttpRequest profile_request { "GET", settings.google_api_origin + std::string(user_info_path),
        { bearer_authorization(tokens->access_token) }, {} };
    auto profile_answer = co_await api_client.send(std::move(profile_request), cancel);
    if (!profile_answer)
        co_return Error { "Profile fetch failed: " + profile_answer.error().message };
    if (!is_success_status(profile_answer->status))
        co_return Error { "Profile fetch failed: " + body_text(*profile_answer) };
    auto profile = read_google_user_info(profile_answer->body);
    if (!profile)
        co_return Error { "Failed to parse profile: " + profile.error().message };

    // This id names the token entry and the list entry alike, so signing in again with the same
    // email updates the account instead of adding one.
    std::string account_id = "gmail:" + profile->email;
    AccountEntry entry { account_id, "gmail", profile->email, profile->name.value_or(""),
        profile->picture.value_or("") };
    if (cancel.stop_requested())
        co_return Error { "request cancelled" }; // before anything is stored
    std::uint64_t now = app.clock.now_millis();
    // Store calls may block, so they run on the pool. Capturing by reference works because these
    // locals live in the coroutine frame until the await ends. The stop token is not passed on, so
    // once begun the saving runs to its end.
    auto stored = co_await app.runtime.on_blocking_pool([&] {
        return StoredSignIn { app, account_id, *tokens, entry, now }.run();
    });
    if (!stored)
        co_return stored.error();
    co_return entry;
}

Task<Result<void>> start_auth_flow(
    const AppHandle& app, std::string code_verifier, std::string code_challenge)
{
    if (auto configured = require_oauth_client(app.settings); !configured)
        co_return configured.error();
    // Bound before the browser opens, because the redirect address needs the port and a quick
    // consent must find something listening.
    auto listener = OAuthCallbackListener::bind_loopback(app.runtime);
    if (!listener)
        co_return listener.error();
    std::string redirect_uri = "http://127.0.0.1:" + std::to_string((*listener)->port());
    auto state = new_oauth_state();
    if (!state)
        co_return state.error();
    if (auto opened = app.opener.open(authorization_url(app.settings, redirect_uri, code_challenge, *state));
        !opened)
        co_return opened.error();
    // Claimed only now: a start that failed leaves the pending attempt as it was.
    app.runtime.spawn(serve_oauth_callback(app, std::move(*listener), std::move(code_verifier),
        std::move(redirect_uri), std::move(*state), app.sign_in.claim()));
    // Success means only that the consent page was opened; the sign-in's outcome comes later with
    // the event.
    co_return Result<void> {};
}
