/*
 * Checks how access tokens are handed out, refreshed and renewed, with the credential store, the
 * clock and Google's token endpoint under the test's control. A test stores tokens with a chosen
 * time left, sets a scenario for the fake's answer, and calls get_token or renew, which run the
 * task to its end. It then looks at the result as worded by describe, the number of POSTs to
 * /token, and what the store holds. Expiry and backoff run on the test clock, so their limits can
 * be hit to the millisecond, while held answers and cancellation run in real time.
 */
#include "accounts/accounts.hpp"
#include "accounts/refresh_backoff.hpp"
#include "accounts/tokens.hpp"
#include "tests/support/run_task.hpp"
#include "tests/unit/accounts/accounts_test_app.hpp"

#include <gtest/gtest.h>

#include <future>
#include <limits>

namespace {

using namespace std::chrono_literals;

constexpr const char* test_account = "gmail:ada@example.com";

class TokensTest : public testing::Test {
protected:
    // Stores tokens for the account that expire `left` ms from now, with a refresh token the fake knows.
    std::string store_tokens(std::int64_t left, bool with_refresh_token = true)
    {
        // Issuing a token on each call makes each call look like a new sign-in, which matters to
        // the tests of the wait after a failure.
        std::string refresh = with_refresh_token ? t.google.issue_refresh_token() : "";
        // The sum is done in signed arithmetic because `left` may be negative: -5,000 gives an
        // expiry five seconds in the past.
        TokenData tokens { Secret("stored-access"),
            with_refresh_token ? std::optional(Secret(refresh)) : std::nullopt,
            static_cast<std::uint64_t>(static_cast<std::int64_t>(t.clock.now_millis()) + left) };
        // EXPECT rather than ASSERT, since ASSERT can't be used in a function that returns a
        // value.
        EXPECT_TRUE(save_tokens(t.credentials.memory, test_account, tokens).has_value());
        return refresh;
    }

    // Turns a result into a word that a table can hold: "refreshed" means the newest access token
    // the fake has issued, whether or not this call fetched it. Other tokens come back as they
    // are. The check for an empty list must come before back().
    std::string describe(const Result<std::string>& token)
    {
        if (!token)
            return "error: " + token.error().message;
        return token.value() == "stored-access"                ? "stored"
            : t.google.access_tokens().empty()                 ? token.value()
            : token.value() == t.google.access_tokens().back() ? "refreshed"
                                                               : token.value();
    }

    Result<std::string> get_token(std::stop_token cancel = {})
    {
        auto token = run_task(t.runtime, get_valid_access_token(t.handle, test_account, cancel));
        // The whole error is passed on, not just its text, so tests can check its kind as well.
        if (!token)
            return token.error();
        return std::string(token->view());
    }

    // Stands for a caller whose request was turned down with the token `refused`, which lets the
    // code compare it with the stored one.
    Result<std::string> renew(std::string refused)
    {
        auto token = run_task(t.runtime, renew_refused_access_token(t.handle, test_account, Secret(refused)));
        if (!token)
            return token.error();
        return std::string(token->view());
    }

    std::optional<TokenData> stored()
    {
        // Looks into the memory store directly, past the failures and read hooks that tests set on
        // `credentials`. A missing entry and an unreadable one both come back as nullopt.
        auto text = t.credentials.memory.peek(token_entry(test_account));
        if (!text)
            return std::nullopt;
        auto tokens = read_token_data(*text);
        return tokens ? std::optional(*tokens) : std::nullopt;
    }

    AccountsTestApp t;
};

TEST_F(TokensTest, UsesTheStoredTokenUntilAMinuteIsLeft)
{
    struct Case {
        std::int64_t left; // expires_at − now, in ms; INT64_MIN: expires_at = 0
        const char* expected;
    };
    // The limit is inclusive: with exactly 60,000 ms left the stored token is still used, and one
    // millisecond less brings a refresh.
    const Case cases[] = {
        { 3'600'000, "stored" },
        { 60'000, "stored" },
        { 59'999, "refreshed" },
        { -5'000, "refreshed" },
        { std::numeric_limits<std::int64_t>::min(), "refreshed" },
    };
    for (const auto& c : cases) {
        std::string refresh_token;
        // This value is a marker. Added to the clock it would give a negative sum, which as an
        // unsigned expiry lies far in the future, so an expiry of 0 is written directly instead.
        if (c.left == std::numeric_limits<std::int64_t>::min()) {
            refresh_token = t.google.issue_refresh_token();
            ASSERT_TRUE(save_tokens(
                t.credentials.memory, test_account, { Secret("stored-access"), Secret(refresh_token), 0 })
                            .has_value());
        } else {
            refresh_token = store_tokens(c.left);
        }
        // The fake's counts run on from case to case, so each case compares against its own start.
        int posts_before = t.google.count("/token");
        EXPECT_EQ(describe(get_token()), c.expected) << c.left;
        bool refreshed = std::string(c.expected) == "refreshed";
        EXPECT_EQ(t.google.count("/token", "refresh_token") - posts_before, refreshed ? 1 : 0) << c.left;
        if (refreshed) {
            // The access token is replaced, the refresh token stays, and the new expiry is 3,599 s
            // from now. Exact equality works because the test clock stands still during the call.
            EXPECT_EQ(stored(),
                (TokenData { Secret(t.google.access_tokens().back()), Secret(refresh_token),
                    t.clock.now_millis() + 3'599'000 }))
                << c.left;
        }
    }
}

TEST_F(TokensTest, NeedsARefreshTokenOnlyOnceTheTokenIsDue)
{
    store_tokens(120'000, false);
    EXPECT_EQ(describe(get_token()), "stored");
    // 120,000 − 61,000 leaves 59,000 ms, just under the minute, so a refresh is now needed and the
    // missing refresh token matters.
    t.clock.advance(61'000);
    auto none = get_token();
    EXPECT_EQ(describe(none), "error: No refresh token available");
    EXPECT_EQ(none.error().kind, ErrorKind::SignedOut);
    // The error comes before any request, and the stored entry is left in place.
    EXPECT_EQ(t.google.count("/token"), 0);
    EXPECT_TRUE(stored().has_value());
}

TEST_F(TokensTest, KeepsTheStoredRefreshTokenWhenGoogleSendsANewOne)
{
    auto refresh_token = store_tokens(0);
    FakeGoogle::Scenario scenario;
    // The answer carries a different refresh token, which must not replace the one in the store.
    scenario.refresh_answer_refresh_token = "rotated-refresh-token";
    t.google.set_scenario(scenario);
    EXPECT_EQ(describe(get_token()), "refreshed");
    EXPECT_EQ(stored()->refresh_token->view(), refresh_token);
}

TEST_F(TokensTest, DeletesTheTokensOnlyWhenGoogleSaysTheGrantIsGone)
{
    struct Case {
        int status;
        std::string body;
        bool deleted;
    };
    const Case cases[] = {
        { 400, R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})",
            true },
        { 401, R"({"error":"invalid_client","error_description":"The OAuth client was not found."})", false },
        { 500, "", false },
        { 503, "upstream \xff broken", false },
    };
    for (const auto& c : cases) {
        // Each case gets a new refresh token, so the wait set off by the previous case's failure
        // doesn't hold it back.
        store_tokens(0);
        FakeGoogle::Scenario scenario;
        scenario.token_status = c.status;
        scenario.token_body = c.body;
        t.google.set_scenario(scenario);
        auto token = get_token();
        ASSERT_FALSE(token.has_value()) << c.status;
        // The byte \xff is not valid UTF-8, so the message shows the replacement character U+FFFD,
        // EF BF BD in UTF-8, in its place.
        std::string shown_body = c.status == 503 ? "upstream \xEF\xBF\xBD broken" : c.body;
        EXPECT_EQ(token.error().message, "Token refresh failed: " + shown_body) << c.status;
        // The page signs out by the kind: only a revoked grant, never a passing refusal.
        EXPECT_EQ(token.error().kind, c.deleted ? ErrorKind::GrantRevoked : ErrorKind::RenewalFailing)
            << c.status;
        EXPECT_EQ(stored().has_value(), !c.deleted) << c.status;
        if (c.deleted) {
            // The call that met the refusal reports GrantRevoked; the next one finds no entry and
            // reports SignedOut.
            auto gone = get_token();
            EXPECT_EQ(describe(gone), "error: Not authenticated");
            EXPECT_EQ(gone.error().kind, ErrorKind::SignedOut);
        }
    }
}

TEST_F(TokensTest, RefusesUnreadableRefreshAnswersAndSaturatesTheExpiry)
{
    struct Case {
        std::string expires_in; // JSON text; "" leaves the key out
        std::string expected;
    };
    // The lifetime must be a whole, non-negative number. The last case is 2^64 − 1 seconds: turned
    // into milliseconds and added to the clock it would wrap round to a wrong time, so the expiry
    // stops at the largest 64-bit value.
    const Case cases[] = {
        { "", "error: Failed to parse refresh response: missing field `expires_in`" },
        { "3599.5",
            "error: Failed to parse refresh response: invalid type: floating point `3599.5`, expected u64" },
        { "-1", "error: Failed to parse refresh response: invalid value: integer `-1`, expected u64" },
        { "18446744073709551615", "refreshed" },
    };
    for (const auto& c : cases) {
        store_tokens(0);
        // A refused answer must leave the whole entry as it was, so it is compared with this copy.
        auto before = stored();
        FakeGoogle::Scenario scenario;
        scenario.expires_in = c.expires_in;
        t.google.set_scenario(scenario);
        EXPECT_EQ(describe(get_token()), c.expected) << c.expires_in;
        if (c.expected == "refreshed")
            EXPECT_EQ(stored()->expires_at, std::numeric_limits<std::uint64_t>::max());
        else
            EXPECT_EQ(stored(), before) << c.expires_in;
    }
}

TEST_F(TokensTest, ReturnsNoTokenItCouldNotSave)
{
    store_tokens(0);
    // Google's answer is good here and only the save fails. The caller gets the store's error
    // instead of the new token, and the old entry stays.
    t.credentials.fail(
        EntryFaultStore::Operation::Write, token_entry(test_account), "The credential store is locked");
    EXPECT_EQ(describe(get_token()), "error: The credential store is locked");
    EXPECT_EQ(stored()->access_token.view(), "stored-access");
}

TEST_F(TokensTest, GivesTheStoresTextWhenItCannotRead)
{
    // With an hour left, this token would be returned without a refresh if the read worked, so the
    // error can come only from the read.
    store_tokens(3'600'000);
    t.credentials.fail(
        EntryFaultStore::Operation::Read, token_entry(test_account), "The credential store is locked");
    EXPECT_EQ(describe(get_token()), "error: The credential store is locked");
}

TEST_F(TokensTest, GivesUpOnAStalledOrCancelledRefresh)
{
    store_tokens(0);
    FakeGoogle::Scenario stalled;
    stalled.hold_token_ms = 60'000;
    t.google.set_scenario(stalled);
    // Google answers after a minute: ending well before it is ending on the limit or the stop.
    auto started = std::chrono::steady_clock::now();
    auto token = get_token();
    ASSERT_FALSE(token.has_value());
    EXPECT_TRUE(token.error().message.starts_with("Refresh request failed: ")) << token.error().message;
    EXPECT_EQ(token.error().kind, ErrorKind::RenewalFailing);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);

    // Once the wait after that failure is over, a cancelled refresh ends at once.
    t.clock.advance(refresh_backoff_first_millis);
    std::stop_source stop;
    // The stop comes 200 ms into a request that the fake holds for a minute. The stop source is
    // declared first, so it outlives this thread, which is joined at the end of the scope.
    std::jthread canceller([&] {
        std::this_thread::sleep_for(200ms);
        stop.request_stop();
    });
    started = std::chrono::steady_clock::now();
    EXPECT_EQ(describe(get_token(stop.get_token())), "error: Refresh request failed: request cancelled");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
    EXPECT_EQ(stored()->access_token.view(), "stored-access");
}

TEST_F(TokensTest, RefusesToRefreshWithoutAClientId)
{
    store_tokens(0);
    t.settings.oauth_client_id.clear();
    // The token is due, so a refresh is attempted, but it ends before anything is sent.
    EXPECT_EQ(describe(get_token()), "error: Google OAuth client is not configured");
    EXPECT_EQ(t.google.count("/token"), 0);
}

// Google's token endpoint failing: the page's burst of requests must not each start a refresh.
TEST_F(TokensTest, AfterAFailedRefreshCallersGetItsFailureUntilTheWaitIsOver)
{
    store_tokens(0);
    FakeGoogle::Scenario failing;
    failing.token_status = 500;
    failing.token_body = "backend error";
    t.google.set_scenario(failing);
    const std::string failure = "error: Token refresh failed: backend error";
    auto posts = [&] { return t.google.count("/token", "refresh_token"); };

    // Each step: move the clock by `advance` ms, call, and expect that many POSTs in all.
    struct Step {
        std::uint64_t advance;
        int posts;
    };
    // With F as the first wait: the refresh at 0 fails, F − 1 is still inside the wait, and at F
    // the second POST fails and sets a wait of 2F. One F later the count is still 2, and at 2F the
    // third POST goes out.
    const Step steps[] = {
        { 0, 1 }, // the first refresh fails
        { 0, 1 }, // at once after: its failure, no request
        { refresh_backoff_first_millis - 1, 1 },
        { 1, 2 }, // the wait is over: a refresh, which fails again
        { refresh_backoff_first_millis, 2 }, // the wait has doubled
        { refresh_backoff_first_millis, 3 },
    };
    for (const auto& step : steps) {
        t.clock.advance(step.advance);
        EXPECT_EQ(describe(get_token()), failure) << step.advance;
        EXPECT_EQ(posts(), step.posts) << step.advance;
    }
    // The waits stop growing at the cap.
    for (int i = 0; i < 10; ++i) {
        // An advance by the cap is long enough for whatever wait is running, so each round fails
        // again and the wait grows until it reaches the cap.
        t.clock.advance(refresh_backoff_cap_millis);
        (void)get_token();
    }
    int capped = posts();
    // One millisecond short of the cap sends nothing and the next millisecond sends one POST, so
    // the wait is exactly the cap.
    t.clock.advance(refresh_backoff_cap_millis - 1);
    (void)get_token();
    EXPECT_EQ(posts(), capped);
    t.clock.advance(1);
    (void)get_token();
    EXPECT_EQ(posts(), capped + 1);

    // Google answers again once the wait is over, and from then on every due token refreshes.
    t.google.set_scenario({});
    // The last POST failed and set another full wait, which must pass before the good answer can
    // be fetched.
    t.clock.advance(refresh_backoff_cap_millis);
    EXPECT_EQ(describe(get_token()), "refreshed");
    store_tokens(0);
    t.google.set_scenario(failing);
    EXPECT_EQ(describe(get_token()), failure);
    // A sign-in since (a new refresh token) need not wait.
    t.google.set_scenario({});
    store_tokens(0);
    // The clock has not moved since the failure, so it is the new refresh token that lets this
    // call through.
    EXPECT_EQ(describe(get_token()), "refreshed");
}

TEST_F(TokensTest, CallersWaitingOnAFailingRefreshShareItsFailure)
{
    store_tokens(0);
    FakeGoogle::Scenario slow_failure;
    slow_failure.hold_token_ms = 300;
    slow_failure.token_status = 503;
    t.google.set_scenario(slow_failure);
    std::vector<std::future<Result<std::string>>> callers;
    for (int i = 0; i < 8; ++i)
        callers.push_back(std::async(std::launch::async, [this] { return get_token(); }));
    for (auto& caller : callers)
        EXPECT_EQ(describe(caller.get()), "error: Token refresh failed: ");
    // The count holds however the threads are scheduled: a caller that comes after the failure
    // falls inside the wait and gets the same error without a request.
    EXPECT_EQ(t.google.count("/token", "refresh_token"), 1);
}

TEST_F(TokensTest, SixteenCallersShareOneRefresh)
{
    store_tokens(0);
    FakeGoogle::Scenario slow;
    slow.hold_token_ms = 200;
    t.google.set_scenario(slow);
    std::vector<std::future<Result<std::string>>> callers;
    for (int i = 0; i < 16; ++i)
        callers.push_back(std::async(std::launch::async, [this] { return get_token(); }));
    // A caller that starts after the refresh has finished finds the new token in the store, which
    // describe also calls "refreshed".
    for (auto& caller : callers)
        EXPECT_EQ(describe(caller.get()), "refreshed");
    EXPECT_EQ(t.google.count("/token", "refresh_token"), 1);
}

// Gmail refused the token in use though its stored expiry is an hour away (revoked, or a clock
// behind): callers refused together share one refresh; one refused an older token gets the stored.
TEST_F(TokensTest, ARefusedTokenIsRenewedOnceWhateverItsExpiry)
{
    store_tokens(3'600'000);
    FakeGoogle::Scenario slow;
    slow.hold_token_ms = 200;
    t.google.set_scenario(slow);
    std::vector<std::future<Result<std::string>>> callers;
    // All eight name the same refused token. Once the first renewal is saved, the stored token
    // differs from it, so a late caller gets the stored one without another POST.
    for (int i = 0; i < 8; ++i)
        callers.push_back(std::async(std::launch::async, [&] { return renew("stored-access"); }));
    for (auto& caller : callers)
        EXPECT_EQ(describe(caller.get()), "refreshed");
    EXPECT_EQ(t.google.count("/token", "refresh_token"), 1);
    EXPECT_EQ(stored()->access_token.view(), t.google.access_tokens().back());
    EXPECT_EQ(describe(get_token()), "refreshed");

    // The refused token is no longer the stored one, so the current token comes back and the count
    // stays at 1.
    EXPECT_EQ(describe(renew("stored-access")), "refreshed");
    EXPECT_EQ(t.google.count("/token", "refresh_token"), 1);
    // Here the current token itself is refused. With the interval since the last renewal over,
    // that brings a second POST.
    t.clock.advance(refused_renewal_interval_millis);
    EXPECT_EQ(describe(renew(t.google.access_tokens().back())), "refreshed");
    EXPECT_EQ(t.google.count("/token", "refresh_token"), 2);
    EXPECT_EQ(describe(get_token()), "refreshed");
}

// Gmail refusing even the token a refresh just brought: however many callers it refuses, Google
// is asked once per interval, and they get the current token back to tell their user.
TEST_F(TokensTest, ARefusedFreshTokenIsRenewedAtMostOncePerInterval)
{
    store_tokens(3'600'000);
    EXPECT_EQ(describe(renew("stored-access")), "refreshed");
    auto posts = [&] { return t.google.count("/token", "refresh_token"); };
    auto fresh = t.google.access_tokens().back();
    // describe would say "refreshed" for the newest token whether it was kept or just fetched, so
    // this gives the token itself for comparison.
    auto text = [](const Result<std::string>& token) {
        return token ? token.value() : "error: " + token.error().message;
    };

    std::vector<std::future<Result<std::string>>> callers;
    for (int i = 0; i < 100; ++i)
        callers.push_back(std::async(std::launch::async, [&] { return renew(fresh); }));
    for (auto& caller : callers)
        EXPECT_EQ(text(caller.get()), fresh);
    // The one POST is the renewal that brought `fresh`; the hundred refusals added none.
    EXPECT_EQ(posts(), 1);

    // The interval is counted from that renewal: one millisecond before its end the same token
    // comes back, and at its end a new one is fetched.
    t.clock.advance(refused_renewal_interval_millis - 1);
    EXPECT_EQ(text(renew(fresh)), fresh);
    EXPECT_EQ(posts(), 1);
    t.clock.advance(1);
    EXPECT_EQ(describe(renew(fresh)), "refreshed");
    EXPECT_EQ(posts(), 2);

    // A token due by its expiry refreshes as ever; what that brought counts as just renewed.
    store_tokens(0);
    EXPECT_EQ(describe(get_token()), "refreshed");
    auto due_fresh = t.google.access_tokens().back();
    EXPECT_EQ(text(renew(due_fresh)), due_fresh);
    // The third POST is the refresh of the due token. Refusing what it brought adds none, because
    // the clock has not moved since.
    EXPECT_EQ(posts(), 3);
}

TEST_F(TokensTest, ARefusedTokenIsNotRenewedWithoutARefreshTokenOrDuringAWait)
{
    store_tokens(3'600'000, false);
    // No POST is made here, which is why the count below is 1 after the failing calls.
    EXPECT_EQ(describe(renew("stored-access")), "error: No refresh token available");
    store_tokens(3'600'000);
    FakeGoogle::Scenario failing;
    failing.token_status = 503;
    t.google.set_scenario(failing);
    // The first call posts and fails; the other two fall into the wait and get its error. The
    // stored tokens are kept, as a 503 doesn't say that the grant is gone.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(describe(renew("stored-access")), "error: Token refresh failed: ");
    EXPECT_EQ(t.google.count("/token", "refresh_token"), 1);
    EXPECT_EQ(stored()->access_token.view(), "stored-access");
}

TEST_F(TokensTest, ARefreshUnderWayDuringLogoutLeavesNoTokens)
{
    store_tokens(0);
    ASSERT_TRUE(
        save_accounts(t.credentials, { { test_account, "gmail", "ada@example.com", "", "" } }).has_value());
    FakeGoogle::Scenario held;
    held.hold_token_ms = 1'500; // under the test's request limit
    t.google.set_scenario(held);
    auto refresh = std::async(std::launch::async, [this] { return get_token(); });
    // Waits up to 10 s for the POST to reach the fake, so that the logout falls while the refresh
    // is waiting for its answer.
    for (int i = 0; i < 1000 && t.google.count("/token", "refresh_token") == 0; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(logout(t.credentials, test_account).has_value());
    // The refresh is still pending once logout has returned, so logout did not wait for it.
    EXPECT_EQ(refresh.wait_for(0s), std::future_status::timeout) << "logout waited on the network";
    // The answer does bring a new token, but saving it would undo the logout, so the caller gets
    // an error and the entry stays absent.
    EXPECT_EQ(describe(refresh.get()), "error: Not authenticated");
    EXPECT_EQ(t.credentials.memory.peek(token_entry(test_account)), std::nullopt);
}

// A sign-out that lands right after a read of the tokens, before the refresh from them: the
// refresh's save must see it, whichever read it follows.
TEST_F(TokensTest, ASignOutRightAfterATokenReadLeavesNoTokens)
{
    // The call reads the token entry more than once before it saves, so the logout is tried after
    // the first read and after the second.
    for (int logout_after_read : { 1, 2 }) {
        SCOPED_TRACE("logout after token read " + std::to_string(logout_after_read));
        store_tokens(0);
        ASSERT_TRUE(save_accounts(t.credentials,
            { { test_account, "gmail", "ada@example.com", "",
                "" } }).has_value());
        int token_reads = 0;
        t.credentials.after_read = [&](std::string_view entry) {
            // Reads of other entries are not counted. The counter moves past the chosen number, so
            // the logout runs once, even if it reads the token entry itself.
            if (entry == token_entry(test_account) && ++token_reads == logout_after_read) {
                EXPECT_TRUE(logout(t.credentials, test_account).has_value());
            }
        };
        EXPECT_EQ(describe(get_token()), "error: Not authenticated");
        // The hook refers to this round's token_reads, so it is cleared before that variable goes
        // out of scope.
        t.credentials.after_read = nullptr;
        EXPECT_EQ(t.credentials.memory.peek(token_entry(test_account)), std::nullopt);
    }
}

// The user signs in again while a refresh with the old grant waits on Google, which then says the
// old grant is gone: the new sign-in's tokens stay.
TEST_F(TokensTest, ALateInvalidGrantLeavesTheTokensOfASignInMadeMeanwhile)
{
    store_tokens(0);
    FakeGoogle::Scenario refused;
    refused.token_status = 400;
    refused.token_body = R"({"error":"invalid_grant"})";
    refused.hold_token_ms = 500;
    t.google.set_scenario(refused);
    auto refresh = std::async(std::launch::async, [this] { return get_token(); });
    // The new sign-in lands while Google holds the refresh's answer, however slow the start.
    for (int i = 0; i < 1000 && t.google.count("/token", "refresh_token") == 0; ++i)
        std::this_thread::sleep_for(10ms);
    // The loop also ends when its 10 s are up, so this confirms that the refresh is really under
    // way.
    ASSERT_EQ(t.google.count("/token", "refresh_token"), 1);
    TokenData signed_in { Secret("fresh-access"), Secret("fresh-refresh"), t.clock.now_millis() + 3'600'000 };
    ASSERT_TRUE(save_tokens_as_new_generation(t.credentials.memory, test_account, signed_in).has_value());
    // The caller still hears how its own refresh ended, but the deletion that follows
    // invalid_grant must not touch an entry written since.
    EXPECT_EQ(describe(refresh.get()), R"(error: Token refresh failed: {"error":"invalid_grant"})");
    ASSERT_TRUE(stored().has_value()) << "the late answer deleted the new sign-in's tokens";
    EXPECT_EQ(stored()->access_token.view(), "fresh-access");
    // "fresh-access" did not come from the fake, so describe returns it as it is: the new
    // sign-in's token is in use, without a refresh.
    EXPECT_EQ(describe(get_token()), "fresh-access");
}

} // namespace
