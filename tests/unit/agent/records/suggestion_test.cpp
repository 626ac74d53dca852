#include "agent/records/suggestion.hpp"
#include "tests/unit/agent/records/records_test_app.hpp"

#include <gtest/gtest.h>

#include <future>

namespace {

const std::string not_found = "error: Unsubscribe suggestion not found.";

// Stores a suggestion as the agent's tool does; the result object's text or "error: …".
std::string suggest(
    RecordsTestApp& app, const nlohmann::json& arguments, const std::string& account_id = account_a)
{
    auto database = app.open(account_id);
    auto result = create_unsubscribe_suggestion(
        database.connection, database.key, std::nullopt, std::nullopt, arguments);
    return result ? result->dump() : "error: " + result.error().message;
}

std::string suggest_id(RecordsTestApp& app, const nlohmann::json& arguments)
{
    auto result = nlohmann::json::parse(suggest(app, arguments), nullptr, false);
    EXPECT_TRUE(result.is_object()) << arguments.dump();
    return result.is_object() ? result["unsubscribeId"].get<std::string>() : "";
}

nlohmann::json pending(RecordsTestApp& app, std::optional<std::string> status = std::nullopt)
{
    nlohmann::json payload { { "accountId", account_a } };
    if (status)
        payload["status"] = *status;
    auto answer = app.call("list_agent_unsubscribe", payload);
    auto parsed = nlohmann::json::parse(answer, nullptr, false);
    EXPECT_TRUE(parsed.is_array()) << answer;
    return parsed;
}

std::string approve(
    RecordsTestApp& app, const std::string& id, nlohmann::json extra = nlohmann::json::object())
{
    extra["accountId"] = account_a;
    extra["id"] = id;
    return app.call("approve_agent_unsubscribe", extra);
}

std::string reject(RecordsTestApp& app, const std::string& id)
{
    return app.call("reject_agent_unsubscribe", { { "accountId", account_a }, { "id", id } });
}

} // namespace

TEST(UnsubscribeSuggestions, TheSenderKeyIsAPlainDigestOfTheAccountKeyAndTheNormalisedAddress)
{
    RecordsTestApp app;
    auto database = app.open();
    EXPECT_EQ(database.key.text, account_a_key);
    EXPECT_EQ(unsubscribe_sender_key(database.key, " NEWS@Example.COM "),
        "2fbdd86f21fb416a65f3959939189b1929f8e910f447746e15cf5c58a9b27998");
    EXPECT_EQ(unsubscribe_sender_key(database.key, "news@example.com"),
        unsubscribe_sender_key(database.key, "\tNEWS@EXAMPLE.COM\xE2\x80\x83"));
    EXPECT_EQ(unsubscribe_sender_key(database.key, "ÉMILE@X.TEST"),
        unsubscribe_sender_key(database.key, "émile@x.test"))
        << "lower case is Unicode's, not ASCII's";
}

TEST(UnsubscribeSuggestions, TheToolsArgumentsAreCheckedAndTheResultListsTenSortedKeys)
{
    const std::string invalid = "error: create_unsubscribe requires a valid unsubscribeUrl.";
    const std::string unsafe
        = "error: create_unsubscribe requires a safe https:// or mailto: unsubscribeUrl.";
    struct Case {
        const char* arguments;
        std::string expected; // the result text with the id replaced by <id>, or the error
    };
    const Case cases[] = {
        { R"({})", "error: create_unsubscribe requires senderEmail." },
        { R"({"senderEmail":"  "})", "error: create_unsubscribe requires senderEmail." },
        { R"({"senderEmail":7})", "error: create_unsubscribe requires senderEmail." },
        { R"({"senderEmail":"a@x.test","unsubscribeUrl":"http://x.test/u"})", unsafe },
        { R"({"senderEmail":"a@x.test","unsubscribeUrl":"https://user:pass@x.test/u"})", unsafe },
        { R"({"senderEmail":"a@x.test","unsubscribeUrl":"not a url"})", invalid },
        { R"({"senderEmail":"a@x.test","unsubscribeUrl":"mailto:list.x.test"})", unsafe },
        { R"({"senderEmail":" News@Example.COM ","senderName":" News ","unsubscribeUrl":" https://x.test/u ","reason":" weekly ","threadId":" t1 ","extra":1})",
            R"({"action":"open_url","domain":"example.com","ok":true,"reason":"weekly","senderEmail":"news@example.com",)"
            R"("senderName":"News","status":"pending","threadId":"t1","unsubscribeId":"<id>","unsubscribeUrl":"https://x.test/u"})" },
        { R"({"senderEmail":"b@x.test","unsubscribeUrl":"mailto:leave@x.test?subject=bye","domain":" Given.Test "})",
            R"({"action":"open_url","domain":"Given.Test","ok":true,"reason":null,"senderEmail":"b@x.test","senderName":null,)"
            R"("status":"pending","threadId":null,"unsubscribeId":"<id>","unsubscribeUrl":"mailto:leave@x.test?subject=bye"})" },
        { R"({"senderEmail":"NoAtSign"})",
            R"({"action":"open_url","domain":null,"ok":true,"reason":null,"senderEmail":"noatsign","senderName":null,)"
            R"("status":"pending","threadId":null,"unsubscribeId":"<id>","unsubscribeUrl":null})" },
        { R"({"senderEmail":"odd@ X.Test @y"})",
            R"({"action":"open_url","domain":"x.test","ok":true,"reason":null,"senderEmail":"odd@ x.test @y","senderName":null,)"
            R"("status":"pending","threadId":null,"unsubscribeId":"<id>","unsubscribeUrl":null})" },
        { R"({"senderEmail":"trailing@"})",
            R"({"action":"open_url","domain":null,"ok":true,"reason":null,"senderEmail":"trailing@","senderName":null,)"
            R"("status":"pending","threadId":null,"unsubscribeId":"<id>","unsubscribeUrl":null})" },
    };
    for (const auto& c : cases) {
        RecordsTestApp app;
        auto result = suggest(app, nlohmann::json::parse(c.arguments));
        if (auto parsed = nlohmann::json::parse(result, nullptr, false); parsed.is_object()) {
            std::string id = parsed["unsubscribeId"];
            EXPECT_EQ(id.rfind("unsub_", 0), 0u);
            result.replace(result.find(id), id.size(), "<id>");
        }
        EXPECT_EQ(result, c.expected) << c.arguments;
        if (c.expected.rfind("error: ", 0) == 0) {
            EXPECT_TRUE(pending(app).empty()) << "a refused suggestion stores nothing: " << c.arguments;
        }
    }
}

TEST(UnsubscribeSuggestions, ASecondSuggestionForTheSameSenderRenewsThePendingOne)
{
    RecordsTestApp app;
    auto first = suggest_id(
        app, { { "senderEmail", "news@example.com" }, { "senderName", "News" }, { "reason", "old" } });
    const auto created_at = app.stamp();
    app.clock.advance();
    auto second = suggest_id(
        app, { { "senderEmail", "  NEWS@Example.com\t" }, { "unsubscribeUrl", "https://x.test/u" } });
    EXPECT_EQ(second, first);
    auto listed = app.call("list_agent_unsubscribe", { { "accountId", account_a } });
    EXPECT_EQ(listed,
        R"([{"id":")" + first
            + R"(","status":"pending","senderName":null,"senderEmail":"news@example.com","domain":"example.com",)"
              R"("unsubscribeUrl":"https://x.test/u","action":"open_url","reason":null,"sourceThreadId":null,"createdAt":")"
            + created_at + R"(","updatedAt":")" + app.stamp() + R"(","resolvedAt":null}])")
        << "the first id and creation, the second call's fields and update time";

    ASSERT_EQ(reject(app, first), "null");
    app.clock.advance();
    auto third = suggest_id(app, { { "senderEmail", "news@example.com" } });
    EXPECT_NE(third, first) << "a resolved suggestion is never renewed";
    EXPECT_EQ(pending(app).size(), 1u);
    EXPECT_EQ(pending(app, "rejected").size(), 1u);
    EXPECT_TRUE(pending(app, "Pending").empty()) << "the status is matched exactly";
    auto other_account
        = nlohmann::json::parse(suggest(app, { { "senderEmail", "news@example.com" } }, account_b));
    EXPECT_NE(other_account["unsubscribeId"], third);
}

TEST(UnsubscribeSuggestions, TheRenewalWriteNeverRewritesAResolvedRow)
{
    RecordsTestApp app;
    auto id = suggest_id(app, { { "senderEmail", "news@example.com" }, { "reason", "first" } });
    auto database = app.open();
    ASSERT_TRUE(
        set_unsubscribe_suggestion_status(database.connection, database.key, id, "completed").has_value());
    UnsubscribeSuggestionFields fields;
    fields.sender_key = unsubscribe_sender_key(database.key, "news@example.com");
    fields.sender_email = "news@example.com";
    fields.reason = "second";
    app.clock.advance();
    auto written = write_unsubscribe_suggestion(database.connection, database.key, id, fields, app.stamp());
    ASSERT_TRUE(written.has_value()) << written.error().message;
    EXPECT_NE(*written, id);
    auto completed = pending(app, "completed");
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(completed[0]["reason"], "first");
    auto fresh = pending(app);
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(fresh[0]["id"], *written);
    EXPECT_EQ(fresh[0]["reason"], "second");
}

TEST(UnsubscribeSuggestions, ListingIsNewestFirstAndFailsWholeOnADamagedRow)
{
    RecordsTestApp app;
    auto older = suggest_id(app, { { "senderEmail", "a@x.test" } });
    app.clock.advance();
    auto newer = suggest_id(app, { { "senderEmail", "b@x.test" } });
    auto listed = pending(app);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]["id"], newer);
    EXPECT_EQ(listed[1]["id"], older);
    auto database = app.open();
    ASSERT_TRUE(
        database.connection
            .execute("update agent_unsubscribe set domain_ciphertext = x'0011' where id = ?1", { older })
            .has_value());
    EXPECT_EQ(app.call("list_agent_unsubscribe", { { "accountId", account_a } }),
        "error: Failed to decrypt unsubscribe domain");
}

TEST(UnsubscribeApproval, ChoosesTheUrlAndActionAndRunsTheCheckedHref)
{
    struct Case {
        const char* name;
        nlohmann::json suggestion;
        nlohmann::json approval;
        std::string expected;
        std::vector<std::string> opened;
        const char* status_after;
    };
    const Case cases[] = {
        { "no url anywhere", { { "senderEmail", "a@x.test" } }, nlohmann::json::object(),
            "error: Approve unsubscribe requires a resolved unsubscribe URL.", {}, "pending" },
        { "blank argument, no stored url", { { "senderEmail", "a@x.test" } }, { { "unsubscribeUrl", " \t" } },
            "error: Approve unsubscribe requires a resolved unsubscribe URL.", {}, "pending" },
        { "stored url", { { "senderEmail", "a@x.test" }, { "unsubscribeUrl", "https://x.test/stored" } },
            nlohmann::json::object(), "null", { "https://x.test/stored" }, "completed" },
        { "argument url as parsed",
            { { "senderEmail", "a@x.test" }, { "unsubscribeUrl", "https://x.test/stored" } },
            { { "unsubscribeUrl", " https://x.test/u\t" } }, "null", { "https://x.test/u" }, "completed" },
        { "argument url refused", { { "senderEmail", "a@x.test" } },
            { { "unsubscribeUrl", "http://x.test/u" } },
            "error: create_unsubscribe requires a safe https:// or mailto: unsubscribeUrl.", {}, "pending" },
        { "action in capitals uses the stored one",
            { { "senderEmail", "a@x.test" }, { "unsubscribeUrl", "https://x.test/s" } },
            { { "action", "OPEN_URL" } }, "null", { "https://x.test/s" }, "completed" },
        { "mailto keeps only subject and body", { { "senderEmail", "a@x.test" } },
            { { "unsubscribeUrl", "mailto:l@x.test?attach=/etc/passwd&subject=bye" } }, "null",
            { "mailto:l@x.test?subject=bye" }, "completed" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordsTestApp app;
        auto id = suggest_id(app, c.suggestion);
        EXPECT_EQ(approve(app, id, c.approval), c.expected);
        EXPECT_EQ(app.opener.opened(), c.opened);
        EXPECT_EQ(pending(app, c.status_after).size(), 1u);
    }
}

TEST(UnsubscribeApproval, AFailingExecutionLeavesTheSuggestionPendingAndUntouched)
{
    RecordsTestApp app;
    auto id = suggest_id(app, { { "senderEmail", "a@x.test" }, { "unsubscribeUrl", "https://x.test/u" } });
    const auto stamp = app.stamp();
    app.clock.advance();
    app.opener.fail_with("xdg-open is not installed");
    EXPECT_EQ(approve(app, id), "error: xdg-open is not installed");
    auto listed = pending(app);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["updatedAt"], stamp);
    EXPECT_EQ(listed[0]["resolvedAt"], nullptr);
    EXPECT_EQ(approve(app, id, { { "action", "unknown" } }), "error: xdg-open is not installed")
        << "the claim was released";
    EXPECT_EQ(reject(app, id), "null");
    EXPECT_EQ(approve(app, id), not_found);
    EXPECT_EQ(reject(app, id), not_found);
    EXPECT_EQ(app.opener.opened().size(), 2u);
}

TEST(UnsubscribeApproval, WhileOneApprovalRunsOthersAndRejectionsFindNothing)
{
    RecordsTestApp app;
    auto id = suggest_id(app, { { "senderEmail", "a@x.test" }, { "unsubscribeUrl", "https://x.test/u" } });
    app.opener.close();
    auto running = std::async(std::launch::async, [&] { return approve(app, id); });
    ASSERT_TRUE(app.opener.wait_for_calls(1));

    EXPECT_EQ(reject(app, id), not_found);
    EXPECT_EQ(approve(app, id), not_found);
    app.clock.advance();
    app.opener.open_gate();
    EXPECT_EQ(running.get(), "null");

    EXPECT_EQ(app.opener.opened().size(), 1u) << "carried out once";
    auto completed = pending(app, "completed");
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(completed[0]["resolvedAt"], app.stamp());
    EXPECT_EQ(reject(app, id), not_found) << "completed is final";
}
