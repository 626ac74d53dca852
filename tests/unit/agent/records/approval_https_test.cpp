/*
 * Approves unsubscribe suggestions through the commands and checks that the endpoint's HTTP answer
 * settles their status. The first test seeds a suggestion in a fresh app for each case, approves
 * it, then finds it again by status and compares its stamp. One local HTTPS endpoint serves both
 * cases, and its request log is read after the loop. The second test approves without an action
 * and looks at what the opener received.
 */
#include "tests/fakes/fake_unsubscribe.hpp"
#include "tests/unit/agent/records/records_test_app.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// The CA directory the build makes for the HTTPS fakes.
std::string test_ca_dir()
{
    return UNSUB_TEST_CA_DIR;
}

// Proxy settings that lead nowhere: a request that obeyed them would fail, so a pass shows that
// loopback traffic ignores them.
struct DeadProxies {
    // The overwrite flag of 1 replaces inherited values. The change is process-wide, so the object
    // has to outlive the requests it is meant to affect.
    DeadProxies()
    {
        for (const char* name : { "https_proxy", "HTTPS_PROXY", "http_proxy", "all_proxy" })
            setenv(name, "http://127.0.0.1:9", 1);
    }
    ~DeadProxies()
    {
        for (const char* name : { "https_proxy", "HTTPS_PROXY", "http_proxy", "all_proxy" })
            unsetenv(name);
    }
};

} // namespace

TEST(UnsubscribeApprovalOverHttps, TheEndpointsAnswerDecidesWhetherTheSuggestionIsCompleted)
{
    DeadProxies proxies;
    const auto ca_dir = test_ca_dir();
    FakeUnsubscribe endpoint { ca_dir + "/server.pem", ca_dir + "/server.key" };
    struct Case {
        std::string path;
        std::string expected;
        const char* status_after;
    };
    const Case cases[] = {
        { "/status/204", "null", "completed" },
        { "/status/404", "error: Unsubscribe request failed with HTTP 404 Not Found.", "pending" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        RecordsTestApp app;
        app.settings.test_ca_file = ca_dir + "/ca.pem";
        auto created = nlohmann::json::parse(app.call("test_seed_unsubscribe_suggestion",
            { { "accountId", account_a },
                { "arguments",
                    { { "senderEmail", "news@example.com" },
                        { "unsubscribeUrl", endpoint.origin() + c.path } } } }));
        const std::string id = created["unsubscribeId"];
        // Taken before the clock moves, so the two outcomes differ: after 204 updatedAt equals the
        // new stamp, after 404 it still equals this one.
        const std::string stamp = app.stamp();
        app.clock.advance();
        EXPECT_EQ(app.call("approve_agent_unsubscribe",
                      { { "accountId", account_a }, { "id", id }, { "action", "one_click_post" } }),
            c.expected);
        auto listed = nlohmann::json::parse(
            app.call("list_agent_unsubscribe", { { "accountId", account_a }, { "status", c.status_after } }));
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0]["updatedAt"], c.expected == "null" ? app.stamp() : stamp);
    }
    auto requests = endpoint.requests();
    // Two requests for two approvals show that the 404 was not retried.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/status/204");
    EXPECT_EQ(requests[0].body, "List-Unsubscribe=One-Click");
}

TEST(UnsubscribeApprovalOverHttps, OpeningTheLinkHandsTheOpenerTheParsedHref)
{
    RecordsTestApp app;
    auto created = nlohmann::json::parse(app.call("test_seed_unsubscribe_suggestion",
        { { "accountId", account_a },
            { "arguments",
                { { "senderEmail", "news@example.com" },
                    { "unsubscribeUrl", "https://X.test/a b?q=1" } } } }));
    EXPECT_EQ(app.call("approve_agent_unsubscribe",
                  { { "accountId", account_a }, { "id", created["unsubscribeId"] } }),
        "null");
    // The host is lower-cased and the space becomes %20, while the query stays as it was.
    EXPECT_EQ(app.opener.opened(), std::vector<std::string> { "https://x.test/a%20b?q=1" });
}
