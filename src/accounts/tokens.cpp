#include "accounts/tokens.hpp"

#include "accounts/accounts.hpp"
#include "accounts/oauth.hpp"
#include "accounts/refresh_backoff.hpp"
#include "base/locked.hpp"
#include "base/utf8.hpp"
#include "platform/app_handle.hpp"
#include "platform/clock.hpp"
#include "platform/credential_store.hpp"
#include "platform/http_client.hpp"
#include "platform/runtime.hpp"
#include "platform/settings.hpp"
#include "platform/test_env.hpp"

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <memory>

namespace asio = boost::asio;

namespace {

// An awaitable mutex: the one buffered slot is the lock; a second send waits until it is taken out.
using RefreshGate = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

// The gate lives while some caller holds it, so it never outlives the run time whose executor it uses.
std::shared_ptr<RefreshGate> refresh_gate(Runtime& runtime, const std::string& account_id)
{
    using Gates = std::map<std::string, std::weak_ptr<RefreshGate>>;
    static Locked<Gates> all;
    return all.with([&](Gates& gates) {
        std::erase_if(gates, [](const auto& entry) { return entry.second.expired(); });
        auto& slot = gates[account_id];
        auto gate = slot.lock();
        if (!gate) {
            gate = std::make_shared<RefreshGate>(runtime.io().get_executor(), 1);
            slot = gate;
        }
        return gate;
    });
}

struct GateHeld {
    std::shared_ptr<RefreshGate> gate;
    ~GateHeld()
    {
        gate->try_receive([](boost::system::error_code) {});
    }
};

bool is_still_valid(const TokenData& tokens, std::uint64_t now)
{
    std::uint64_t limit
        = tokens.expires_at >= expiry_margin_millis ? tokens.expires_at - expiry_margin_millis : 0;
    return now <= limit;
}

Task<Result<TokenData>> load_on_pool(const AppHandle& app, const std::string& account_id)
{
    co_return co_await app.runtime.on_blocking_pool([&] { return load_tokens(app.credentials, account_id); });
}

// `generation` is the account's token generation taken before `stored` was read.
Task<Result<Secret>> refresh_access_token(const AppHandle& app, const std::string& account_id,
    const TokenData& stored, std::uint64_t generation, std::stop_token cancel)
{
    if (!stored.refresh_token)
        co_return Error { "No refresh token available", ErrorKind::SignedOut };
    if (auto configured = require_oauth_client(app.settings); !configured)
        co_return configured.error();
    const Settings& settings = app.settings;

    HttpClient client(app.runtime, settings, google_http_options(settings, settings.google_token_origin));
    HttpRequest request { "POST", settings.google_token_origin + std::string(token_path),
        { { "Content-Type", "application/x-www-form-urlencoded" } },
        form_body({
            { "client_id", settings.oauth_client_id },
            { "client_secret", settings.oauth_client_secret },
            { "refresh_token", stored.refresh_token->view() },
            { "grant_type", "refresh_token" },
        }) };
    auto answer = co_await client.send(std::move(request), cancel);
    if (!answer)
        co_return Error { "Refresh request failed: " + answer.error().message, ErrorKind::RenewalFailing };
    if (!is_success_status(answer->status)) {
        std::string body = utf8_sanitize(answer->body);
        bool revoked = body.find("invalid_grant") != std::string::npos;
        if (revoked) {
            // Google has revoked the grant: the tokens it refused are of no further use. A sign-in
            // since the refresh began saved new ones under a new generation; those stay.
            co_await app.runtime.on_blocking_pool(
                [&] { (void)delete_tokens_if_generation(app.credentials, account_id, generation); });
        }
        co_return Error { "Token refresh failed: " + body,
            revoked ? ErrorKind::GrantRevoked : ErrorKind::RenewalFailing };
    }
    auto fresh = read_google_token_response(answer->body);
    if (!fresh)
        co_return Error { "Failed to parse refresh response: " + fresh.error().message };

    // Google may send a new refresh token; the stored one stays, as the grant it names still holds.
    TokenData updated { std::move(fresh->access_token), stored.refresh_token,
        expiry_after(app.clock.now_millis(), fresh->expires_in) };
    auto saved = co_await app.runtime.on_blocking_pool(
        [&] { return save_tokens_if_generation(app.credentials, account_id, updated, generation); });
    if (!saved)
        co_return saved.error();
    co_return std::move(updated.access_token);
}

// Per account, the token the last successful refresh brought and when: a refusal of a token that
// new is not worth another refresh (Google would only be asked again and again by every caller
// Gmail refused). Only a hash of the token is kept.
struct LastRenewal {
    std::size_t token_hash = 0;
    std::uint64_t at_millis = 0;
};

Locked<std::map<std::string, LastRenewal>>& last_renewals()
{
    static Locked<std::map<std::string, LastRenewal>> all;
    return all;
}

std::size_t hash_of(const Secret& token)
{
    return std::hash<std::string_view> {}(token.view());
}

void note_renewal(const std::string& account_id, const Secret& token, std::uint64_t now_millis)
{
    last_renewals().with([&](auto& all) { all[account_id] = { hash_of(token), now_millis }; });
}

std::uint64_t renewal_interval_millis()
{
    constexpr std::chrono::milliseconds interval { refused_renewal_interval_millis };
    return static_cast<std::uint64_t>(
        TEST_TUNABLE_MILLIS("TALLOWMERE_TEST_REFUSED_RENEWAL_MS", interval).count());
}

bool renewed_lately(const std::string& account_id, const Secret& token, std::uint64_t now_millis)
{
    auto interval = renewal_interval_millis();
    return last_renewals().with([&](auto& all) {
        auto found = all.find(account_id);
        return found != all.end() && found->second.token_hash == hash_of(token)
            && now_millis < found->second.at_millis + interval;
    });
}

// Under the account's gate: the failure of a recent refresh while its wait lasts, else a refresh.
Task<Result<Secret>> refresh_unless_waiting(const AppHandle& app, const std::string& account_id,
    const TokenData& tokens, std::uint64_t generation, std::stop_token cancel)
{
    std::string_view refresh_token
        = tokens.refresh_token ? tokens.refresh_token->view() : std::string_view {};
    if (auto waiting = refresh_backoff_failure(account_id, refresh_token, app.clock.now_millis()))
        co_return std::move(*waiting);
    auto refreshed = co_await refresh_access_token(app, account_id, tokens, generation, cancel);
    note_refresh_outcome(
        account_id, refresh_token, app.clock.now_millis(), refreshed ? nullptr : &refreshed.error());
    if (refreshed)
        note_renewal(account_id, *refreshed, app.clock.now_millis());
    co_return refreshed;
}

} // namespace

Task<Result<Secret>> get_valid_access_token(
    const AppHandle& app, std::string account_id, std::stop_token cancel)
{
    // Taken before the tokens are read: a logout at any later point bumps it, and whatever a
    // refresh from these tokens brings is then dropped.
    std::uint64_t generation = token_generation(account_id);
    auto tokens = co_await load_on_pool(app, account_id);
    if (!tokens)
        co_return tokens.error();
    if (is_still_valid(*tokens, app.clock.now_millis()))
        co_return std::move(tokens->access_token);

    // One refresh per account at a time; whoever waited finds the fresh token on its re-read.
    auto gate = refresh_gate(app.runtime, account_id);
    co_await gate->async_send(boost::system::error_code {}, asio::use_awaitable);
    GateHeld held { gate };
    tokens = co_await load_on_pool(app, account_id);
    if (!tokens)
        co_return tokens.error();
    if (is_still_valid(*tokens, app.clock.now_millis()))
        co_return std::move(tokens->access_token);
    co_return co_await refresh_unless_waiting(app, account_id, *tokens, generation, cancel);
}

Task<Result<Secret>> renew_refused_access_token(
    const AppHandle& app, std::string account_id, Secret refused, std::stop_token cancel)
{
    std::uint64_t generation = token_generation(account_id);
    auto gate = refresh_gate(app.runtime, account_id);
    co_await gate->async_send(boost::system::error_code {}, asio::use_awaitable);
    GateHeld held { gate };
    auto tokens = co_await load_on_pool(app, account_id);
    if (!tokens)
        co_return tokens.error();
    // Renewed since the caller read it, or so lately that Gmail refusing it again says nothing a
    // refresh would mend: the current token, and the caller tells its user.
    if (tokens->access_token != refused || renewed_lately(account_id, refused, app.clock.now_millis()))
        co_return std::move(tokens->access_token);
    co_return co_await refresh_unless_waiting(app, account_id, *tokens, generation, cancel);
}
