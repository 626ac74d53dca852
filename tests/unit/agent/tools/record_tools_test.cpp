/*
 * Calls the action item and unsubscribe runners as a chat turn would and checks both the reply
 * text and the records left in the test app's database. Each test starts with a configured account
 * and a chat, and each helper call builds a fresh context from them. The helpers fold a failure
 * into an "error: " string, so one table can compare accepted and refused calls alike. The last
 * test walks the tool catalogue to tie its rows to the runners.
 */
#include "agent/records/action_item.hpp"
#include "agent/records/suggestion.hpp"
#include "agent/tools/catalogue.hpp"
#include "agent/tools/record_tools.hpp"
#include "commands/reply.hpp"
#include "tests/unit/agent/tools/tools_test_app.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using nlohmann::json;

class RecordTools : public testing::Test {
protected:
    void SetUp() override
    {
        app.configure({ AgentCapability::Read });
        chat = app.start_chat();
    }

    std::string action_item(const json& arguments)
    {
        auto context = app.context(chat, AgentApprovalMode::Auto, signal.receiver);
        auto output = execute_action_item_tool(context, arguments);
        return output ? *output : "error: " + output.error().message;
    }

    // Takes the tool's name because one runner serves several tools and picks among them; the
    // action item runner is passed no name.
    std::string unsubscribe_tool(std::string_view tool, const json& arguments)
    {
        auto context = app.context(chat, AgentApprovalMode::Auto, signal.receiver);
        auto output = execute_unsubscribe_tool(context, tool, arguments);
        return output ? *output : "error: " + output.error().message;
    }

    // Reads through a database handle of its own, so it sees what the tool stored. A failed read
    // is recorded with EXPECT, since ASSERT cannot be used in a function that returns a value, and
    // the empty list then fails the caller's size check.
    std::vector<AgentActionItem> open_items()
    {
        auto database = app.open();
        auto items = list_open_action_items(database.connection, database.key);
        EXPECT_TRUE(items.has_value());
        return items ? *items : std::vector<AgentActionItem> {};
    }

    ToolsTestApp app;
    ChatStart chat;
    // Held for the whole test, because every context built by the helpers is given this pair's
    // receiver.
    CancelPair signal = make_cancel_signal();
};

TEST_F(RecordTools, ClampsWholePrioritiesAndGivesEverythingElseFifty)
{
    struct Case {
        const char* priority; // JSON text of the member, or nullptr for none
        std::int64_t stored;
    };
    // Only a JSON integer that fits in 64 signed bits is clamped to 0..100: 250 gives 100 and -3
    // gives 0. One step past either end of that range gives 50 instead of a clamped value. 2.0 and
    // 1e2 also give 50, because the parser makes floating-point numbers of them although their
    // values are whole.
    const Case cases[] = {
        { "250", 100 },
        { "-3", 0 },
        { "9223372036854775807", 100 },
        { "7.5", 50 },
        { "2.0", 50 },
        { "1e2", 50 },
        { R"("80")", 50 },
        { "9223372036854775808", 50 },
        { "-9223372036854775809", 50 },
        { "null", 50 },
        { nullptr, 50 },
    };
    // Every round uses the same source, sourceId and kind, so it renews one item instead of adding
    // another; the size check relies on that.
    for (const auto& c : cases) {
        json arguments { { "source", "gmail" }, { "sourceId", "t1" }, { "kind", "review" },
            { "title", "Pay" } };
        // A null pointer leaves the member out altogether, which is a different input from the
        // JSON null in the row above it.
        if (c.priority)
            arguments["priority"] = json::parse(c.priority);
        ASSERT_EQ(action_item(arguments), R"({"ok":true,"sourceId":"t1"})") << c.priority;
        auto items = open_items();
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].priority, c.stored) << (c.priority ? c.priority : "absent");
    }
}

TEST_F(RecordTools, ChecksTheActionItemsFieldsInOrder)
{
    struct Case {
        const char* arguments;
        const char* expected;
    };
    // Where several fields are wrong, the first in the order source, sourceId, kind, title decides
    // the message: a blank title with no source is reported as a missing source. Values are
    // trimmed before they are checked, so " gmail " passes and " follow-up " is quoted without its
    // spaces, but case counts, so "Gmail" and "Review" are refused. An array has no members and
    // reads like an empty object.
    const Case cases[] = {
        { R"({})", "error: Missing required field: source" },
        { R"({"title":"  "})", "error: Missing required field: source" },
        { R"({"source":"Gmail","sourceId":"t1","kind":"review","title":"T"})",
            "error: Only Gmail action items are supported right now." },
        { R"({"source":" gmail ","kind":"review","title":"T"})", "error: Missing required field: sourceId" },
        { R"({"source":"gmail","sourceId":"t1","title":"T"})", "error: Missing required field: kind" },
        { R"({"source":"gmail","sourceId":"t1","kind":" follow-up ","title":"T"})",
            "error: Unknown action item kind: follow-up" },
        { R"({"source":"gmail","sourceId":"t1","kind":"Review","title":"T"})",
            "error: Unknown action item kind: Review" },
        { R"({"source":"gmail","sourceId":"t1","kind":"review","title":" "})",
            "error: Missing required field: title" },
        { R"({"source":" gmail ","sourceId":" t1 ","kind":" follow_up ","title":"T"})",
            R"({"ok":true,"sourceId":"t1"})" },
        { R"([1])", "error: Missing required field: source" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(action_item(json::parse(c.arguments)), c.expected) << c.arguments;
}

TEST_F(RecordTools, RenewsOneItemPerSourceAndKindWithFiveMetadataKeys)
{
    ASSERT_EQ(action_item({ { "source", "gmail" }, { "sourceId", " t1 " }, { "kind", "review" },
                  { "title", "First" }, { "priority", 10 }, { "sender", "Ann" }, { "snippet", "old" } }),
        R"({"ok":true,"sourceId":"t1"})");
    {
        // Dismissing the item takes it out of the open list, so finding it there later proves that
        // the second call reopened it. The block also ends this database handle before the tool
        // runs again.
        auto database = app.open();
        auto items = list_open_action_items(database.connection, database.key);
        ASSERT_TRUE(items && items->size() == 1);
        ASSERT_TRUE(set_action_item_status(
            app.handle, tools_account, (*items)[0].id, AgentActionItemStatus::Dismissed));
    }
    // "t1" here and " t1 " above name the same item once trimmed. Sender and snippet are left out
    // on purpose, to show what becomes of the earlier values.
    ASSERT_EQ(action_item({ { "source", "gmail" }, { "sourceId", "t1" }, { "kind", "review" },
                  { "title", "Second" }, { "subtitle", " due soon " }, { "priority", 70 } }),
        R"({"ok":true,"sourceId":"t1"})");

    auto items = open_items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].title, "Second");
    EXPECT_EQ(items[0].priority, 70);
    EXPECT_EQ(items[0].status, AgentActionItemStatus::Open);
    ASSERT_TRUE(items[0].metadata.has_value());
    // The metadata is rebuilt, not merged: "Ann" and "old" are gone and the omitted keys hold
    // empty strings. The sourceId is kept as threadId, and the subtitle is not among the keys.
    EXPECT_EQ(reply_json(*items[0].metadata).dump(),
        R"({"sender":"","senderEmail":"","snippet":"","source":"Gmail","threadId":"t1"})");
}

TEST_F(RecordTools, ListsSuggestionsByTheTrimmedStatusAndPendingByDefault)
{
    EXPECT_EQ(unsubscribe_tool("list_unsubscribes", json::object()), R"({"unsubscribes":[]})");
    auto first = json::parse(unsubscribe_tool(
        "create_unsubscribe", { { "senderEmail", "News@Shop.example" }, { "reason", "Too many" } }));
    auto second
        = json::parse(unsubscribe_tool("create_unsubscribe", { { "senderEmail", "deals@b.example" } }));
    // Both suggestions start out pending, so rejecting the second leaves one under each status for
    // the table below to tell apart.
    ASSERT_TRUE(
        reject_agent_unsubscribe(app.handle, tools_account, second["unsubscribeId"].get<std::string>()));

    struct Case {
        json arguments;
        std::vector<std::string> ids;
    };
    // An empty status acts like an absent one and lists the pending suggestion, while a status
    // that no row has gives an empty list and not an error.
    const Case cases[] = {
        { json::object(), { first["unsubscribeId"] } },
        { { { "status", "" } }, { first["unsubscribeId"] } },
        { { { "status", " rejected " } }, { second["unsubscribeId"] } },
        { { { "status", "failed" } }, {} },
    };
    for (const auto& c : cases) {
        auto listed = json::parse(unsubscribe_tool("list_unsubscribes", c.arguments));
        std::vector<std::string> ids;
        for (const auto& suggestion : listed["unsubscribes"])
            ids.push_back(suggestion["id"]);
        EXPECT_EQ(ids, c.ids) << c.arguments;
    }
    // Neither a name the catalogue lacks nor a row another runner serves is one of its calls.
    EXPECT_EQ(unsubscribe_tool("hide_unsubscribes", {}),
        "error: No unsubscribe tool implementation for hide_unsubscribes");
    EXPECT_EQ(unsubscribe_tool("list_rules", {}), "error: No unsubscribe tool implementation for list_rules");
}

// The unsubscribe runner tells its rows apart by their card kind, so a new row reaches it only
// through a branch of its own; the action item runner tells none apart, so it serves one row.
TEST_F(RecordTools, ReachesABranchForEveryRowItRuns)
{
    std::vector<std::string> action_item_rows;
    for (const auto& row : build_tool_catalogue()) {
        if (row.handling.runner == AgentToolRunner::ActionItem)
            action_item_rows.emplace_back(row.name);
        if (row.handling.runner != AgentToolRunner::Unsubscribes)
            continue;
        // Empty arguments are enough: a refusal for a missing field still shows that the name
        // reached a branch, and only the fallback's message fails the test.
        EXPECT_THAT(unsubscribe_tool(row.name, json::object()),
            testing::Not(testing::HasSubstr("No unsubscribe tool implementation")))
            << row.name << " has no branch in execute_unsubscribe_tool";
    }
    EXPECT_EQ(action_item_rows, std::vector<std::string> { "tallowmere_create_action_item" })
        << "execute_action_item_tool runs every such row as the one action item tool";
}

} // namespace
