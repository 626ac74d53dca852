/*
 * Runs the Google sign-in against a fake Google and checks what is left in the credential store,
 * the recorded events and the page the browser gets. Most tests start a flow, take the consent URL
 * from the recording opener and play the browser with it; the fake's redirect then leads to the
 * app's loopback listener, which exchanges the code and answers. Others call the code exchange
 * directly, without a listener. Scenarios are set on the fake before the request they should
 * affect.
 */
#include "accounts/accounts.hpp"
#include "accounts/oauth.hpp"
#include "accounts/oauth_pages.hpp"
#include "tests/support/run_task.hpp"
#include "tests/unit/accounts/accounts_test_app.hpp"

#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Has 56 characters, within the 43 to 128 that PKCE allows, and mixes letters, digits and all four
// permitted punctuation marks.
constexpr const char* test_verifier = "verifier-abcdefghijklmnopqrstuvwxyz0123456789-._~ABCDEFG";

// Computes the S256 challenge independently of the app: SHA-256 of the verifier in base64url
// without padding. The 32 digest bytes become 43 characters.
std::string challenge_for(const std::string& verifier)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    unsigned bits = 0, buffer = 0;
    for (unsigned char byte : digest) {
        // Older bits may fall off the top of the unsigned buffer harmlessly: at most 4 bits are
        // pending when a byte arrives, so only the low 12 matter. The pending count runs 2, 4, 0
        // and repeats every three bytes.
        buffer = (buffer << 8) | byte;
        bits += 8;
        while (bits >= 6) {
            out += alphabet[(buffer >> (bits - 6)) & 63];
            bits -= 6;
        }
    }
    // 256 bits make 42 full groups with 4 bits left over, which are shifted left by 2 to form the
    // last character.
    if (bits > 0)
        out += alphabet[(buffer << (6 - bits)) & 63];
    return out;
}

// Returns the value still percent-encoded, or an empty string if the key is absent. The leading
// "&" keeps a key from matching the tail of a longer one, but also means the first parameter,
// after "?", is not found.
std::string query_value(const std::string& url, const std::string& key)
{
    auto at = url.find("&" + key + "=");
    if (at == std::string::npos)
        return {};
    auto start = at + key.size() + 2;
    // For the last parameter find gives npos; npos minus start still exceeds what remains, so
    // substr runs to the end of the URL.
    return url.substr(start, url.find('&', start) - start);
}

// A status of 0 or an empty string means the visit never got that far.
struct BrowserVisit {
    long consent_status = 0;
    std::string location;
    long status = 0;
    std::string answer_body;
};

class OAuthFlowTest : public testing::Test {
protected:
    // Sends one request with a client of its own and blocks until it finishes. A redirect comes
    // back as a response rather than being followed, so visit can look at both steps.
    Result<HttpResponse> get(const std::string& url)
    {
        HttpClientOptions options;
        options.protocols = "http";
        HttpClient client(t.runtime, t.settings, options);
        return run_task(t.runtime, client.send({ "GET", url }));
    }

    // What the user's browser does with the consent URL: Google answers with a redirect, the
    // browser follows it to the loopback listener and shows the answer.
    BrowserVisit visit(const std::string& consent_url)
    {
        BrowserVisit visit;
        auto consent = get(consent_url);
        EXPECT_TRUE(consent.has_value());
        // EXPECT_TRUE records the failure but carries on, so the early return is what keeps the
        // missing response from being read.
        if (!consent)
            return visit;
        visit.consent_status = consent->status;
        visit.location = consent->header("Location");
        if (visit.location.empty())
            return visit;
        // Blocks until the listener answers, which for an accepted consent is after the token
        // exchange has ended.
        auto answer = get(visit.location);
        EXPECT_TRUE(answer.has_value()) << (answer ? "" : answer.error().message);
        if (answer) {
            visit.status = answer->status;
            visit.answer_body = answer->body;
        }
        return visit;
    }

    // Returns once the consent URL has been handed to the opener; the sign-in itself is still
    // pending and needs a visit to that URL. The challenge is derived from the same verifier, so
    // the fake accepts the later exchange.
    Result<void> start(const std::string& verifier = test_verifier)
    {
        return run_task(t.runtime, start_auth_flow(t.handle, verifier, challenge_for(verifier)));
    }

    // Waits for one event in total, so it suits tests that expect a single one. A test with
    // several attempts has to count them itself.
    std::string last_payload()
    {
        EXPECT_TRUE(t.events.wait_for(1));
        auto events = t.events.events();
        EXPECT_EQ(events.back().name, "auth-complete");
        return events.back().payload;
    }

    // GoogleTest builds a new fixture for each test, so stored credentials, events and opened URLs
    // start afresh.
    AccountsTestApp t;
};

TEST_F(OAuthFlowTest, SignsInThroughTheBrowserWithTheExactConsentUrl)
{
    ASSERT_TRUE(start().has_value());
    ASSERT_EQ(t.opener.opened().size(), 1u);
    const std::string url = t.opener.opened()[0];
    const std::string state = query_value(url, "state");
    const std::string port = url.substr(
        url.find("127.0.0.1%3A") + 12, url.find("&response_type") - url.find("127.0.0.1%3A") - 12);
    EXPECT_EQ(state.size(), 43u);
    // Comparing the whole string pins parameter order and encoding as well as values. Only the
    // port and the state are taken from the URL itself, since they can't be known beforehand.
    EXPECT_EQ(url,
        t.google.origin()
            + "/o/oauth2/v2/auth?client_id=client-id-for-tests.apps.example"
              "&redirect_uri=http%3A%2F%2F127.0.0.1%3A"
            + port
            + "&response_type=code"
              "&scope=https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fgmail.readonly+https%3A%2F%2Fwww.googleapis."
              "com%2Fauth%2Fgmail.compose"
              "+https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fgmail.modify+openid+email+profile"
              "&access_type=offline&prompt=consent&code_challenge="
            + challenge_for(test_verifier) + "&code_challenge_method=S256&state=" + state);

    auto seen = visit(url);
    EXPECT_EQ(seen.consent_status, 302);
    EXPECT_EQ(seen.status, 200);
    EXPECT_EQ(seen.answer_body, sign_in_success_page());
    EXPECT_EQ(last_payload(),
        R"({"id":"gmail:ada@example.com","provider":"gmail","email":"ada@example.com","name":"Ada Lovelace","picture":"https://example.com/ada.png"})");

    auto tokens = load_tokens(t.credentials, "gmail:ada@example.com");
    ASSERT_TRUE(tokens.has_value()) << tokens.error().message;
    EXPECT_EQ(tokens->access_token.view(), t.google.access_tokens().back());
    EXPECT_TRUE(tokens->refresh_token.has_value());
    // The expiry is stored as an absolute time in milliseconds: 3599 seconds on top of the app
    // clock. The exact comparison needs that clock to stand still between the exchange and this
    // line.
    EXPECT_EQ(tokens->expires_at, t.clock.now_millis() + 3'599'000);
    EXPECT_EQ(t.credentials.memory.peek("active_account"), "gmail:ada@example.com");
    EXPECT_EQ(load_accounts(t.credentials).size(), 1u);
    EXPECT_FALSE(get(seen.location).has_value()) << "the listener is closed after the sign-in";
}

// A reply without a refresh token must not wipe the one already stored, while an unreadable old
// record counts as having none and doesn't block the sign-in.
TEST_F(OAuthFlowTest, KeepsAStoredRefreshTokenWhenGoogleSendsNone)
{
    struct Case {
        const char* name;
        std::optional<std::string> stored; // the account's token record before the sign-in
        std::optional<std::string> expected_refresh_token;
    };
    const Case cases[] = {
        { "new account", std::nullopt, std::nullopt },
        { "signed in before", R"({"access_token":"old","refresh_token":"keep-me","expires_at":1})",
            "keep-me" },
        { "unreadable old record", "{broken", std::nullopt },
    };
    FakeGoogle::Scenario scenario;
    scenario.omit_refresh_token = true;
    t.google.set_scenario(scenario);
    for (const auto& c : cases) {
        (void)t.credentials.memory.remove("tokens:gmail:ada@example.com");
        if (c.stored) {
            ASSERT_TRUE(t.credentials.memory.write("tokens:gmail:ada@example.com", *c.stored).has_value());
        }
        // Nothing connects to this address; it only has to be the same string when the code is
        // issued and when it is exchanged.
        std::string redirect = "http://127.0.0.1:1";
        auto code = t.google.issue_code(challenge_for(test_verifier), redirect);
        auto entry
            = run_task(t.runtime, exchange_authorization_code(t.handle, code, test_verifier, redirect));
        ASSERT_TRUE(entry.has_value()) << c.name << ": " << entry.error().message;
        auto tokens = load_tokens(t.credentials, "gmail:ada@example.com");
        ASSERT_TRUE(tokens.has_value()) << c.name;
        // Turned into an optional string so that "no token" and a token's text go through one
        // comparison.
        auto kept = tokens->refresh_token ? std::optional<std::string>(tokens->refresh_token->view())
                                          : std::nullopt;
        EXPECT_EQ(kept, c.expected_refresh_token) << c.name;
    }
}

TEST_F(OAuthFlowTest, ShowsTheFailurePageAndStoresNothingWhenTheExchangeFails)
{
    struct Case {
        const char* name;
        FakeGoogle::Scenario scenario;
    };
    FakeGoogle::Scenario no_email;
    no_email.omit_email = true;
    FakeGoogle::Scenario refused;
    refused.token_status = 400;
    refused.token_body = R"({"error":"invalid_grant"})";
    FakeGoogle::Scenario stalled;
    // Far beyond the 2,000 ms request timeout in the app's settings, so the app has to give up by
    // itself. The 30 s limit below lies between the two and would catch an app that waits for the
    // reply.
    stalled.hold_token_ms = 60'000;
    const Case cases[]
        = { { "no email", no_email }, { "token 400", refused }, { "stalled token endpoint", stalled } };
    // Events pile up across the cases, one for each failed attempt, so the nth case waits for the
    // nth event.
    std::size_t events = 0;
    for (const auto& c : cases) {
        t.google.set_scenario(c.scenario);
        ASSERT_TRUE(start().has_value()) << c.name;
        auto started = std::chrono::steady_clock::now();
        auto seen = visit(t.opener.opened().back());
        EXPECT_LT(std::chrono::steady_clock::now() - started, 30s) << c.name << ": the browser was answered";
        // A failed exchange is still a valid redirect, so the page comes with 200; a wrong state
        // gets 400.
        EXPECT_EQ(seen.status, 200) << c.name;
        EXPECT_EQ(seen.answer_body, sign_in_failure_page()) << c.name;
        ASSERT_TRUE(t.events.wait_for(++events)) << c.name;
        EXPECT_EQ(t.events.events().back().payload, "null") << c.name;
        EXPECT_EQ(t.credentials.memory.entries().size(), 0u) << c.name;
    }
}

TEST_F(OAuthFlowTest, AnswersADeclinedConsentAtOnceWithTheFailurePage)
{
    FakeGoogle::Scenario deny;
    deny.deny = true;
    t.google.set_scenario(deny);
    ASSERT_TRUE(start().has_value());
    auto seen = visit(t.opener.opened().back());
    EXPECT_EQ(seen.answer_body, sign_in_failure_page());
    EXPECT_EQ(last_payload(), "null");
    // With no code to exchange, the token endpoint must not be contacted.
    EXPECT_EQ(t.google.count("/token"), 0);
}

// A redirect whose state doesn't match is turned away before any exchange. Unlike a declined
// consent it reports no event, not even "null".
TEST_F(OAuthFlowTest, RefusesARedirectWithAForgedOrMissingStateAndSignsNothingIn)
{
    for (const char* forged : { "-", "forged-state" }) {
        FakeGoogle::Scenario scenario;
        scenario.forge_state = forged;
        t.google.set_scenario(scenario);
        ASSERT_TRUE(start().has_value());
        auto seen = visit(t.opener.opened().back());
        EXPECT_EQ(seen.status, 400) << forged;
        EXPECT_EQ(seen.answer_body, sign_in_failure_page()) << forged;
    }
    EXPECT_EQ(t.google.count("/token"), 0);
    EXPECT_TRUE(t.events.events().empty());
    EXPECT_EQ(t.credentials.memory.entries().size(), 0u);
}

TEST_F(OAuthFlowTest, ANewerAttemptReplacesThePendingOneWhichThenSignsNothingIn)
{
    ASSERT_TRUE(start().has_value());
    ASSERT_TRUE(start("second-verifier-0123456789012345678901234567890123").has_value());
    auto urls = t.opener.opened();
    ASSERT_EQ(urls.size(), 2u);
    // Each attempt has its own listener port and state, which is how a late redirect can be told
    // apart from the current one.
    EXPECT_NE(query_value(urls[0], "redirect_uri"), query_value(urls[1], "redirect_uri"));
    EXPECT_NE(query_value(urls[0], "state"), query_value(urls[1], "state"));

    FakeGoogle::Scenario second;
    second.email = "bob@example.com";
    t.google.set_scenario(second);
    EXPECT_EQ(visit(urls[1]).answer_body, sign_in_success_page());
    ASSERT_TRUE(t.events.wait_for(1));

    t.google.set_scenario({}); // the older consent would sign ada in
    // The replaced attempt's listener is still up to explain itself to one late browser; the next
    // request finds it closed.
    auto late = visit(urls[0]);
    EXPECT_EQ(late.status, 200);
    EXPECT_EQ(late.answer_body, sign_in_replaced_page());
    EXPECT_NE(late.answer_body.find("This sign-in was replaced by a newer one. You can close this tab."),
        std::string::npos);
    EXPECT_FALSE(get(late.location).has_value()) << "the old listener closes once it has said so";

    // This wait is meant to run out: a second event within 300 ms would mean the replaced attempt
    // had reported too.
    EXPECT_FALSE(t.events.wait_for(2, 300ms)) << "only the newest attempt reports";
    EXPECT_NE(t.events.events()[0].payload.find("gmail:bob@example.com"), std::string::npos);
    EXPECT_EQ(t.google.count("/token"), 1) << "the replaced code is never exchanged";
    EXPECT_EQ(t.credentials.memory.peek("active_account"), "gmail:bob@example.com");
    ASSERT_EQ(load_accounts(t.credentials).size(), 1u);
}

TEST_F(OAuthFlowTest, AnAttemptReplacedDuringItsExchangeStoresAndReportsNothing)
{
    FakeGoogle::Scenario slow;
    // Shorter than the 2,000 ms request timeout, so the first exchange would succeed if left alone
    // and the replaced page can't come from a timeout.
    slow.hold_token_ms = 1'000;
    t.google.set_scenario(slow);
    ASSERT_TRUE(start().has_value());
    // The visit blocks while the token reply is held, so it runs on another thread and leaves this
    // one free to start the second attempt.
    auto first = std::async(std::launch::async, [&] { return visit(t.opener.opened()[0]); });
    // Polls for up to 2 seconds (200 times 10 ms) until the token request has arrived; starting
    // the second attempt sooner would test replacement before the exchange instead.
    for (int i = 0; i < 200 && t.google.count("/token") == 0; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(t.google.count("/token"), 1) << "the first exchange is under way";
    ASSERT_TRUE(start("second-verifier-0123456789012345678901234567890123").has_value());

    auto seen = first.get();
    EXPECT_EQ(seen.status, 200);
    EXPECT_EQ(seen.answer_body, sign_in_replaced_page());
    EXPECT_FALSE(t.events.wait_for(1, 1'500ms));
    EXPECT_EQ(t.credentials.memory.entries().size(), 0u);

    // Lifts the delay, then finishes the second attempt to show that it stayed pending and usable
    // while the first wound down.
    t.google.set_scenario({});
    EXPECT_EQ(visit(t.opener.opened()[1]).answer_body, sign_in_success_page());
    EXPECT_NE(last_payload(), "null");
}

// The pending attempt may be replaced only once the new one has really started; here the opener
// fails, so the first URL must still complete.
TEST_F(OAuthFlowTest, AStartThatFailsLeavesThePendingAttemptAlone)
{
    ASSERT_TRUE(start().has_value());
    t.opener.fail_with("xdg-open: not found");
    ASSERT_FALSE(start().has_value());
    EXPECT_EQ(visit(t.opener.opened()[0]).answer_body, sign_in_success_page());
    EXPECT_NE(last_payload(), "null");
}

TEST_F(OAuthFlowTest, ReSignInKeepsTheAccountsPlaceAndMakesItActive)
{
    // Ada is listed first under an outdated name while Bob is active, so the sign-in has to update
    // her entry in place, without appending a duplicate, and also move the active account.
    ASSERT_TRUE(save_accounts(t.credentials,
        { { "gmail:ada@example.com", "gmail", "ada@example.com", "Old", "" },
            { "gmail:bob@example.com", "gmail", "bob@example.com", "Bob", "" } })
                    .has_value());
    ASSERT_TRUE(set_active_account_id(t.credentials, "gmail:bob@example.com").has_value());
    std::string redirect = "http://127.0.0.1:1";
    auto code = t.google.issue_code(challenge_for(test_verifier), redirect);
    auto entry = run_task(t.runtime, exchange_authorization_code(t.handle, code, test_verifier, redirect));
    ASSERT_TRUE(entry.has_value()) << entry.error().message;
    auto listed = load_accounts(t.credentials);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].name, "Ada Lovelace");
    EXPECT_EQ(listed[1].id, "gmail:bob@example.com");
    EXPECT_EQ(t.credentials.memory.peek("active_account"), "gmail:ada@example.com");
}

TEST_F(OAuthFlowTest, ExchangeNamesWhatWentWrong)
{
    std::string redirect = "http://127.0.0.1:1";
    struct Case {
        const char* name;
        std::string verifier;
        std::string redirect_uri;
        // Only a prefix is compared, as the message goes on with the rest of the server's reply.
        std::string expected_prefix;
    };
    const Case cases[] = {
        { "wrong verifier", "another-verifier", redirect,
            "Token exchange failed: {\"error\":\"invalid_grant\"" },
        { "wrong redirect", test_verifier, "http://127.0.0.1:2",
            "Token exchange failed: {\"error\":\"invalid_grant\"" },
    };
    for (const auto& c : cases) {
        // Each case gets a fresh code, so the refusal comes from the mismatched value and not from
        // a code used before.
        auto code = t.google.issue_code(challenge_for(test_verifier), redirect);
        auto entry
            = run_task(t.runtime, exchange_authorization_code(t.handle, code, c.verifier, c.redirect_uri));
        ASSERT_FALSE(entry.has_value()) << c.name;
        EXPECT_TRUE(entry.error().message.starts_with(c.expected_prefix))
            << c.name << ": " << entry.error().message;
    }
    auto code = t.google.issue_code(challenge_for(test_verifier), redirect);
    ASSERT_TRUE(run_task(t.runtime, exchange_authorization_code(t.handle, code, test_verifier, redirect))
                    .has_value());
    // Repeats the successful call with identical arguments: a code works once, so the second
    // exchange is refused.
    auto reused = run_task(t.runtime, exchange_authorization_code(t.handle, code, test_verifier, redirect));
    ASSERT_FALSE(reused.has_value());
    EXPECT_TRUE(reused.error().message.starts_with("Token exchange failed: ")) << reused.error().message;

    FakeGoogle::Scenario fractional;
    // The token reply is otherwise a success, but its lifetime is not a whole number. The exchange
    // must report that instead of rounding it.
    fractional.expires_in = "3599.5";
    t.google.set_scenario(fractional);
    code = t.google.issue_code(challenge_for(test_verifier), redirect);
    auto unreadable
        = run_task(t.runtime, exchange_authorization_code(t.handle, code, test_verifier, redirect));
    ASSERT_FALSE(unreadable.has_value());
    EXPECT_EQ(unreadable.error().message,
        "Failed to parse response: invalid type: floating point `3599.5`, expected u64");
}

// Both entry points check the client id before doing anything visible: no browser is opened and
// the fake logs no request, so the made-up code "c" is never judged.
TEST_F(OAuthFlowTest, RefusesToStartWithoutAClientId)
{
    t.settings.oauth_client_id.clear();
    auto started = start();
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error().message, "Google OAuth client is not configured");
    EXPECT_TRUE(t.opener.opened().empty());
    auto exchanged = run_task(
        t.runtime, exchange_authorization_code(t.handle, "c", test_verifier, "http://127.0.0.1:1"));
    ASSERT_FALSE(exchanged.has_value());
    EXPECT_EQ(exchanged.error().message, "Google OAuth client is not configured");
    EXPECT_TRUE(t.google.log().empty());
}

TEST_F(OAuthFlowTest, ReportsAnOpenerFailureAndStartsNoAttempt)
{
    t.opener.fail_with("xdg-open: not found");
    auto started = start();
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error().message, "xdg-open: not found");
    // The failure is returned to the caller directly, so no event may follow it.
    EXPECT_FALSE(t.events.wait_for(1, 300ms));
}

} // namespace
