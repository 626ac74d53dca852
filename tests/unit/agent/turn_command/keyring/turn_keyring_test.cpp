// The Gmail tools' tokens under the real Secret Service during a scripted turn: a refresh replaces
// the account's entry in the session's keyring (left there for a look afterwards), and a locked
// collection fails the call with the store's own text, never "Not authenticated", and writes
// nothing. Tokens are compared, never printed: the test log must not hold one.
#include "keyring_turn.hpp"
#include "platform/linux/libsecret_credential_store.hpp"
#include "tests/fakes/fake_google.hpp"
#include "tests/fakes/loopback_http_server.hpp"
#include "tests/support/private_keyring.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Google's token endpoint, and a Gmail that answers a search only to the newest access token.
struct Fakes {
    FakeGoogle google { "turns-client", std::string(keyring_turn_client_secret) };
    LoopbackHttpServer gmail { [this](const FakeRequest& request) {
        auto issued = google.access_tokens();
        if (issued.empty() || request.header("Authorization") != "Bearer " + issued.back())
            return FakeResponse { 401, {}, R"({"error":{"code":401}})" };
        return FakeResponse { 200, { { "Content-Type", "application/json" } },
            R"({"threads":[{"id":"t1"}]})" };
    } };
};

TEST(TurnKeyring, ARefreshInATurnReplacesTheSecretServiceEntry)
{
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "no D-Bus session bus: run under tests/run-with-keyring.sh";
    Fakes fakes;
    LibsecretCredentialStore keyring;
    KeyringTurnApp app(keyring, fakes.google.origin(), fakes.gmail.origin());
    auto refresh_token = fakes.google.issue_refresh_token();
    ASSERT_TRUE(app.seed_expiring_tokens(refresh_token));

    auto seen = app.run_search_turn();
    ASSERT_TRUE(seen.has_value()) << seen.error().message;
    EXPECT_TRUE(seen->tool_succeeded) << seen->tool_output;
    EXPECT_EQ(seen->tool_output, R"({"threads":[{"id":"t1"}]})");
    EXPECT_EQ(seen->answer, "Searched.");
    EXPECT_EQ(fakes.google.count("/token", "refresh_token"), 1);

    auto stored = load_tokens(keyring, keyring_turn_account);
    ASSERT_TRUE(stored.has_value()) << stored.error().message;
    auto issued = fakes.google.access_tokens();
    ASSERT_EQ(issued.size(), 1u);
    EXPECT_TRUE(stored->access_token.view() == issued.back())
        << "the entry does not hold the refreshed token";
    EXPECT_TRUE(stored->refresh_token && stored->refresh_token->view() == refresh_token)
        << "the refresh token changed";
    EXPECT_GT(stored->expires_at, app.clock.now_millis() + 3'000'000);
}

TEST(TurnKeyring, ALockedCollectionFailsTheCallWithTheStoresTextAndWritesNothing)
{
    if (auto missing = missing_keyring_tools(); !missing.empty())
        GTEST_SKIP() << missing;
    Fakes fakes;
    const std::string script
        = "\"$PROBE\" seed \"$GOOGLE\" \"$REFRESH\"; "
          "gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets "
          "--method org.freedesktop.Secret.Service.Lock \"['/org/freedesktop/secrets/aliases/default']\" "
          ">/dev/null; "
          "\"$PROBE\" turn \"$GOOGLE\" \"$GMAIL\"; "
          "gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets "
          "--method org.freedesktop.Secret.Service.SearchItems "
          "\"{'service': 'com.brambleworks.inbox', 'username': 'tokens:gmail:t@example.com'}\" "
          "| grep -q collection && echo 'token item: kept' || echo 'token item: gone'";
    std::string output = run_in_private_keyring(script,
        { std::string("PROBE=") + TURN_KEYRING_PROBE, "GOOGLE=" + fakes.google.origin(),
            "GMAIL=" + fakes.gmail.origin(), "REFRESH=" + fakes.google.issue_refresh_token() });

    ASSERT_NE(output.find("seeded\n"), std::string::npos) << output;
    EXPECT_NE(output.find("tool: failed: The credential store is locked\n"), std::string::npos) << output;
    EXPECT_NE(output.find("answer: Searched.\n"), std::string::npos) << output;
    EXPECT_EQ(output.find("Not authenticated"), std::string::npos) << output;
    EXPECT_NE(output.find("token item: kept"), std::string::npos) << output;
    EXPECT_EQ(fakes.google.count("/token", "refresh_token"), 0);
}

}
