/*
 * Tests the account commands from outside, through the command table, and compares the exact JSON
 * or error text the page would get. call() turns the asynchronous reply into a string, so a test
 * reads as a list of calls and answers. The tests fill the credential store directly with the
 * account functions, then send commands that read or change the same store through the application
 * handle.
 */
#include "accounts/accounts.hpp"
#include "app/command_table.hpp"
#include "tests/unit/accounts/accounts_test_app.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <future>

namespace {

// Calls one command through the dispatcher as the page would and waits for its answer:
// the result JSON, or "error: " and the rejection's message.
std::string call(AccountsTestApp& t, const char* name, const char* payload)
{
    // The callback shares ownership of the promise, so a reply that comes after the wait below has
    // given up still finds it alive.
    auto answered = std::make_shared<std::promise<CommandReply>>();
    auto answer = answered->get_future();
    Invocation invocation { name, nlohmann::json::parse(payload),
        ReplyChannel([answered](CommandReply reply) { answered->set_value(std::move(reply)); }), &t.handle };
    // EXPECT, since the ASSERT macros return without a value and this function must return a
    // string.
    EXPECT_TRUE(dispatch_command(std::move(invocation))) << name;
    if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
        return "no answer";
    auto reply = answer.get();
    // A rejection is a JSON string and is parsed to its bare text, while a result stays JSON. A
    // token therefore comes back with its quotes, as "stored-access", and an error without them.
    return reply.ok ? reply.json : "error: " + nlohmann::json::parse(reply.json).get<std::string>();
}

// Walks one application from signed out to signed in, then through a switch and a logout. The
// steps depend on the ones before: logging out bob, who is active after the switch, is what makes
// ada active again.
TEST(AccountCommandRows, AnswerInThePagesShapes)
{
    AccountsTestApp t;
    const std::string ada
        = R"({"id":"gmail:ada@x.org","provider":"gmail","email":"ada@x.org","name":"Ada","picture":""})";
    const std::string bob
        = R"({"id":"gmail:bob@x.org","provider":"gmail","email":"bob@x.org","name":"","picture":"p"})";
    struct Step {
        const char* name;
        const char* payload;
        std::string expected;
    };
    // The two steps with a missing argument expect an error that names both the argument and the
    // command. They must not change the state either, as the steps after the failed switches still
    // find bob active until the logout.
    const Step steps[] = {
        { "list_accounts", "{}", "[]" },
        { "get_active_account", "{}", "null" },
        { "is_authenticated", "{}", "false" },
        { "get_access_token", R"({"accountId":"gmail:ada@x.org"})", "error: Not authenticated" },
        { "seed", "", "" },
        { "list_accounts", "{}", "[" + ada + "," + bob + "]" },
        { "get_active_account", "{}", ada },
        { "is_authenticated", "{}", "true" },
        { "get_access_token", R"({"accountId":"gmail:ada@x.org"})", R"("stored-access")" },
        { "switch_account", R"({"accountId":"gmail:bob@x.org"})", "null" },
        { "get_active_account", "{}", bob },
        { "switch_account", R"({"accountId":"gmail:zed@x.org"})", "error: Account not found" },
        { "switch_account", "{}",
            "error: invalid args `accountId` for command `switch_account`: command switch_account missing "
            "required key accountId" },
        { "logout", R"({"accountId":"gmail:bob@x.org"})", "null" },
        { "get_active_account", "{}", ada },
        { "list_accounts", "{}", "[" + ada + "]" },
        { "get_client_id", "{}", R"("client-id-for-tests.apps.example")" },
        { "start_auth_flow", R"({"codeVerifier":"v"})",
            "error: invalid args `codeChallenge` for command `start_auth_flow`: command start_auth_flow "
            "missing required key codeChallenge" },
    };
    for (const auto& step : steps) {
        // "seed" is no command: it fills the store halfway through the table, and its empty
        // payload must not reach call(), which would fail to parse it.
        if (std::string(step.name) == "seed") {
            ASSERT_TRUE(save_accounts(t.credentials,
                { { "gmail:ada@x.org", "gmail", "ada@x.org", "Ada", "" },
                    { "gmail:bob@x.org", "gmail", "bob@x.org", "", "p" } })
                            .has_value());
            ASSERT_TRUE(set_active_account_id(t.credentials, "gmail:ada@x.org").has_value());
            // The token expires 3,600,000 ms, one hour, after the application's own clock, so
            // get_access_token answers it as stored.
            ASSERT_TRUE(save_tokens(t.credentials, "gmail:ada@x.org",
                { Secret("stored-access"), Secret("r"), t.clock.now_millis() + 3'600'000 })
                            .has_value());
            continue;
        }
        EXPECT_EQ(call(t, step.name, step.payload), step.expected) << step.name << " " << step.payload;
    }
}

// Given the token Gmail refused, the command renews it though it is an hour from its expiry; given
// one no longer stored, it answers the stored one.
TEST(AccountCommandRows, GetAccessTokenRenewsTheTokenGmailRefused)
{
    AccountsTestApp t;
    ASSERT_TRUE(save_tokens(t.credentials, "gmail:ada@x.org",
        { Secret("stored-access"), Secret(t.google.issue_refresh_token()), t.clock.now_millis() + 3'600'000 })
                    .has_value());
    // The refused token is not the stored one, so somebody has already replaced it: the stored
    // token is the answer and no refresh request goes out.
    EXPECT_EQ(call(t, "get_access_token", R"({"accountId":"gmail:ada@x.org","refusedToken":"older-access"})"),
        R"("stored-access")");
    EXPECT_EQ(t.google.count("/token", "refresh_token"), 0);
    auto renewed
        = call(t, "get_access_token", R"({"accountId":"gmail:ada@x.org","refusedToken":"stored-access"})");
    // ASSERT, because the next line takes the last token issued and needs one to be there.
    ASSERT_EQ(t.google.count("/token", "refresh_token"), 1);
    EXPECT_EQ(renewed, "\"" + t.google.access_tokens().back() + "\"");
    // Asking again without a refused token gives the same token, which shows that the renewed one
    // was saved.
    EXPECT_EQ(call(t, "get_access_token", R"({"accountId":"gmail:ada@x.org"})"), renewed);
}

TEST(AccountCommandRows, ExchangeCodeAnswersTheAccountWithoutABroadcast)
{
    AccountsTestApp t;
    // The code is tied to this challenge and redirect address, so the exchange has to present the
    // matching verifier and the same address.
    auto code = t.google.issue_code("iMnq5o6zALKXGivsnlom_0F5_WYda32GHkxlV7mq7hQ", "http://127.0.0.1:7");
    // The challenge above is base64url(SHA-256("verifier")).
    auto answer = call(t, "exchange_code",
        (R"({"code":")" + code + R"(","codeVerifier":"verifier","redirectUri":"http://127.0.0.1:7"})")
            .c_str());
    EXPECT_EQ(answer,
        R"({"id":"gmail:ada@example.com","provider":"gmail","email":"ada@example.com","name":"Ada Lovelace","picture":"https://example.com/ada.png"})");
    // The caller learns of the account from the answer alone; no event may be emitted beside it.
    EXPECT_TRUE(t.events.events().empty());
}

} // namespace
