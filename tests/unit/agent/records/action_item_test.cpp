/*
 * Writes action items straight into an account's database with upsert_action_item, then reads and
 * changes them through the app's list, resolve and dismiss commands, comparing the answers as JSON
 * or error text. Both routes share one RecordsTestApp, whose clock the tests advance by hand so
 * that stamps can be compared exactly. Raw SQL produces the rows that the upsert would not write,
 * such as damaged columns and details of another shape.
 */
#include "agent/records/action_item.hpp"
#include "tests/unit/agent/records/records_test_app.hpp"

#include <gtest/gtest.h>

namespace {

// The source is fixed, so two inputs name the same item when source id and kind agree; priority
// and title are only contents that a renewal replaces.
AgentActionItemInput item(
    std::string source_id, std::int64_t priority = 0, AgentActionItemKind kind = AgentActionItemKind::Review)
{
    AgentActionItemInput input;
    input.source = "gmail";
    input.source_id = std::move(source_id);
    input.title = "Reply to Ann";
    input.priority = priority;
    input.kind = kind;
    return input;
}

nlohmann::json listed(RecordsTestApp& app, const std::string& account_id = account_a)
{
    auto answer = app.call("list_agent_action_item", { { "accountId", account_id } });
    // The non-throwing parse turns an "error: ..." answer into a discarded value, so the check
    // below fails with the answer printed and no exception hides it.
    auto parsed = nlohmann::json::parse(answer, nullptr, false);
    EXPECT_TRUE(parsed.is_array()) << answer;
    return parsed;
}

} // namespace

TEST(ActionItems, CreatingTheSameItemAgainRenewsItInPlace)
{
    RecordsTestApp app;
    auto database = app.open();
    auto first = item("thread-1", 3);
    first.subtitle = "From Ann";
    first.metadata = AgentActionItemDetails { .thread_id = "thread-1" };
    ASSERT_TRUE(upsert_action_item(database.connection, database.key, first).has_value());
    auto created = listed(app);
    ASSERT_EQ(created.size(), 1u);
    const std::string id = created[0]["id"], created_at = created[0]["createdAt"];
    EXPECT_EQ(id.rfind("aaitem_", 0), 0u);
    // Dismissing first shows that a renewal also reopens: the item leaves the list here and must
    // come back as open with a null resolvedAt.
    ASSERT_EQ(app.call("dismiss_agent_action_item", { { "accountId", account_a }, { "id", id } }), "null");
    EXPECT_TRUE(listed(app).empty());

    // The clock has to move, or the renewed updatedAt could not be told from the createdAt that is
    // kept.
    app.clock.advance();
    auto again = item("thread-1", 7);
    // The title is stored trimmed and a subtitle of blanks becomes null. The second input has no
    // metadata, which clears the details stored by the first.
    again.title = "  Reply to Ann today ";
    again.subtitle = "   ";
    ASSERT_TRUE(upsert_action_item(database.connection, database.key, again).has_value());
    // The raw text is compared, because parsing would sort the keys and lose the order in which
    // they were written.
    auto renewed = app.call("list_agent_action_item", { { "accountId", account_a } });
    EXPECT_EQ(renewed,
        R"([{"id":")" + id
            + R"(","source":"gmail","sourceId":"thread-1","kind":"review","status":"open","priority":7,)"
              R"("title":"Reply to Ann today","subtitle":null,"metadata":null,"createdAt":")"
            + created_at
            + R"(",)"
              R"("updatedAt":")"
            + app.stamp() + R"(","resolvedAt":null}])")
        << "one row: first id and creation, the second call's fields, open again, every key written";

    ASSERT_TRUE(upsert_action_item(
        database.connection, database.key, item("thread-1", 1, AgentActionItemKind::FollowUp))
                    .has_value());
    EXPECT_EQ(listed(app).size(), 2u) << "another kind is another item";
}

TEST(ActionItems, ListHighestPriorityFirstThenNewestAndAtMostAHundred)
{
    RecordsTestApp app;
    auto database = app.open();
    for (int i = 0; i < 99; ++i)
        ASSERT_TRUE(
            upsert_action_item(database.connection, database.key, item("bulk-" + std::to_string(i), 0))
                .has_value());
    ASSERT_TRUE(upsert_action_item(database.connection, database.key, item("negative", -5)).has_value());
    ASSERT_TRUE(upsert_action_item(database.connection, database.key, item("old-high", 9)).has_value());
    // The next two writes get a later stamp than the earlier ones. At priority 9 new-high
    // therefore comes before old-high, and the renewed bulk-0 moves ahead of the other zeros.
    app.clock.advance();
    ASSERT_TRUE(upsert_action_item(database.connection, database.key, item("new-high", 9)).has_value());
    ASSERT_TRUE(upsert_action_item(database.connection, database.key, item("bulk-0", 0)).has_value());

    auto items = listed(app);
    ASSERT_EQ(items.size(), 100u) << "101 open items list as 100";
    EXPECT_EQ(items[0]["sourceId"], "new-high");
    EXPECT_EQ(items[1]["sourceId"], "old-high");
    EXPECT_EQ(items[2]["sourceId"], "bulk-0") << "the renewed one is the newest of its priority";
    for (const auto& listed_item : items)
        EXPECT_NE(listed_item["sourceId"], "negative") << "negative priorities sort last, past the limit";
    EXPECT_TRUE(listed(app, account_b).empty());
}

TEST(ActionItems, StatusChangesMoveTheStampsAndTouchOnlyTheAccountsItems)
{
    RecordsTestApp app;
    auto database = app.open();
    ASSERT_TRUE(upsert_action_item(database.connection, database.key, item("thread-1")).has_value());
    const std::string id = listed(app)[0]["id"];
    struct Step {
        const char* command;
        std::string account_id;
        std::string id;
        std::string expected;
    };
    // A repeated resolve succeeds and moves the stamps again, and a dismissal may follow it. The
    // last two steps name another account's item and an id that no row has; both get the same
    // error and must leave the row as it was.
    const Step steps[] = {
        { "resolve_agent_action_item", account_a, id, "null" },
        { "resolve_agent_action_item", account_a, id, "null" },
        { "dismiss_agent_action_item", account_a, id, "null" },
        { "resolve_agent_action_item", account_b, id, "error: Action item not found" },
        { "dismiss_agent_action_item", account_a, "aaitem_0_0000000000000000",
            "error: Action item not found" },
    };
    std::string last_change;
    for (const auto& step : steps) {
        app.clock.advance();
        EXPECT_EQ(
            app.call(step.command, { { "accountId", step.account_id }, { "id", step.id } }), step.expected)
            << step.command;
        // The clock advances before failing steps too, but last_change does not, so a refused
        // command that still touched the row would show up as a newer stamp.
        if (step.expected == "null")
            last_change = app.stamp();
        // The table holds a single row, so these queries need no where clause.
        EXPECT_EQ(column_text(database.connection, "select updated_at from agent_action_item"), last_change);
        EXPECT_EQ(column_text(database.connection, "select resolved_at from agent_action_item"), last_change);
    }
    EXPECT_EQ(column_text(database.connection, "select status from agent_action_item"), "dismissed");
}

TEST(ActionItems, ADamagedOrUnknownRowFailsTheWholeList)
{
    struct Case {
        Sql damage;
        std::string expected;
    };
    // Kinds are matched by exact case, so 'Review' is unknown although 'review' reads. The altered
    // status and the lone subtitle nonce, on an item that has no subtitle, do not fail the list:
    // "[" stands for an answer that is still an array.
    const Case cases[] = {
        { "update agent_action_item set kind = 'Review' where source_id = 'b'",
            "error: Unknown agent action item kind: Review" },
        { "update agent_action_item set status = 'open ' where source_id = 'b'", "[" },
        { "update agent_action_item set title_ciphertext = x'00' where source_id = 'b'",
            "error: Failed to decrypt agent action item title" },
        { "update agent_action_item set subtitle_nonce = x'00' where source_id = 'b'", "[" },
    };
    for (const auto& c : cases) {
        RecordsTestApp app;
        auto database = app.open();
        // Item a stays intact and has the higher priority, so an error caused by b shows that no
        // partial list is returned.
        ASSERT_TRUE(upsert_action_item(database.connection, database.key, item("a", 2)).has_value());
        ASSERT_TRUE(upsert_action_item(database.connection, database.key, item("b", 1)).has_value());
        ASSERT_TRUE(database.connection.execute(c.damage).has_value());
        auto answer = app.call("list_agent_action_item", { { "accountId", account_a } });
        EXPECT_EQ(answer.substr(0, c.expected.size()), c.expected) << c.damage.text();
    }
}

TEST(ActionItems, StoredDetailsOfOtherOrMissingKeysListAsTheRecordWithWhatTheyHold)
{
    struct Case {
        const char* stored;
        const char* listed;
    };
    // Known keys pass through. In the second case the unknown domain is dropped, the number in
    // sender reads as "" and the missing keys are filled with "". An array gives the record with
    // every member empty, whereas a stored JSON null stays null.
    const Case cases[] = {
        { R"({"sender":"Ann","senderEmail":"ann@example.com","snippet":"Lunch?","source":"Gmail","threadId":"t1"})",
            R"({"sender":"Ann","senderEmail":"ann@example.com","snippet":"Lunch?","source":"Gmail","threadId":"t1"})" },
        { R"({"threadId":"t2","domain":"example.com","sender":7})",
            R"({"sender":"","senderEmail":"","snippet":"","source":"","threadId":"t2"})" },
        { R"(["not","an","object"])",
            R"({"sender":"","senderEmail":"","snippet":"","source":"","threadId":""})" },
        { "null", "null" },
    };
    for (const auto& c : cases) {
        RecordsTestApp app;
        auto database = app.open();
        ASSERT_TRUE(upsert_action_item(database.connection, database.key, item("a")).has_value());
        // Sealing the JSON with the account's data key makes it readable like any stored details,
        // while going round AgentActionItemDetails, which could not hold these shapes.
        auto sealed = encrypt_json(database.key.data_key, nlohmann::json::parse(c.stored));
        ASSERT_TRUE(sealed.has_value());
        ASSERT_TRUE(database.connection
                        .execute("update agent_action_item set metadata_nonce = ?1, metadata_ciphertext = ?2",
                            { sealed->nonce, sealed->ciphertext })
                        .has_value());
        auto items = listed(app);
        ASSERT_EQ(items.size(), 1u) << c.stored;
        // Parsed objects keep their keys sorted, so the dump is the same text whatever order the
        // command wrote.
        EXPECT_EQ(items[0]["metadata"].dump(), c.listed) << c.stored;
    }
}
