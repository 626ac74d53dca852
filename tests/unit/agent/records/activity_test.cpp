/*
 * Stores activity entries in an account's database and checks what the listing returns: its order
 * and limit, the split by chat and account, the details rebuilt from stored JSON, and the marker
 * that takes the place of an unreadable entry. Many cases write through log, which inserts an
 * entry and can then seal any JSON into its metadata, whatever its shape. Raw SQL sets times or
 * damages columns before list_agent_activity reads the same database through the app handle.
 * Replies are compared as text where key order and written nulls matter.
 */
#include "agent/records/activity.hpp"
#include "agent/records/chat.hpp"
#include "agent/records/message.hpp"
#include "commands/reply.hpp"
#include "store/account_database.hpp"
#include "store/crypto.hpp"
#include "tests/unit/store/store_test_app.hpp"

#include <gtest/gtest.h>

#include <set>

namespace {

constexpr std::string_view account = "gmail:a@example.com";

// Unwraps a result that a test needs. It uses EXPECT because ASSERT returns without a value and so
// cannot stand in a function that returns T. The error is read only when the check fails. The
// parameter is taken by value and moved out, so a named result is handed over with std::move.
template <typename T> T expect_value(Result<T> result)
{
    EXPECT_TRUE(result.has_value()) << result.error().message;
    return std::move(result).value();
}

// An entry as any writer may have stored it: its details sealed as the JSON given, or none.
void log(AccountDatabase& database, std::optional<std::string_view> chat_id, AgentActivityStatus status,
    std::optional<nlohmann::json> metadata = std::nullopt, std::string_view summary = "step")
{
    // The insert is given no details. It accepts only AgentActivityDetails, which could not carry
    // misspelt, mistyped or non-object JSON, so the metadata is written by a second statement.
    auto inserted = insert_agent_activity(database.connection, database.key, chat_id, std::nullopt,
        AgentActivityKind::ToolCall, status, summary, std::nullopt);
    ASSERT_TRUE(inserted.has_value()) << inserted.error().message;
    // nullopt leaves both metadata columns null, while a JSON null goes on to be sealed and stored
    // as a value. The two list alike, but the insert test tells them apart in the table.
    if (!metadata)
        return;
    auto sealed = encrypt_json(database.key.data_key, *metadata);
    ASSERT_TRUE(sealed.has_value());
    // The row just inserted has the highest rowid, as these tests delete nothing and write through
    // one connection at a time.
    ASSERT_TRUE(database.connection
                    .execute("update agent_activity set metadata_nonce = ?1, metadata_ciphertext = ?2 "
                             "where rowid = (select max(rowid) from agent_activity)",
                        { sealed->nonce, sealed->ciphertext })
                    .has_value());
}

// The listed details as the page gets them, keys in the declared order.
std::string listed_details(const AgentActivity& entry)
{
    return reply_json(entry)["metadata"].dump();
}

// The listing of stored metadata that has no usable member: the record is there with each key
// written as null. An entry without metadata lists as a plain "null" instead.
constexpr const char* empty_details = R"({"tool":null,"callId":null,"threadId":null,"source":null,)"
                                      R"("display":null,"outputPreview":null,"error":null,"reason":null,)"
                                      R"("capability":null,"provider":null,"assistantMessageId":null})";

// `count` entries in one transaction, stamped one second apart (the first is the oldest).
void log_many(AccountDatabase& database, int count)
{
    // One commit for the whole batch keeps a thousand inserts quick, and the entries become
    // visible to the listing together.
    ASSERT_TRUE(database.connection.execute("BEGIN").has_value());
    for (int i = 0; i < count; ++i)
        log(database, std::nullopt, AgentActivityStatus::Succeeded, std::nullopt, std::to_string(i));
    // Entries inserted this fast can share a time, which would leave their order open. The time is
    // therefore derived from the rowid: summary "0" has rowid 1 and is the oldest, and summary
    // "1000" has rowid 1001 and is a thousand seconds newer. The text keeps the "+00:00" form that
    // the times use elsewhere.
    ASSERT_TRUE(database.connection
                    .execute("update agent_activity set created_at = strftime('%Y-%m-%dT%H:%M:%S', "
                             "1735689600 + rowid, 'unixepoch') || '+00:00'")
                    .has_value());
    ASSERT_TRUE(database.connection.execute("COMMIT").has_value());
}

} // namespace

TEST(ListAgentActivity, ShowsTheNewestThousandEntries)
{
    struct Case {
        int stored;
        std::size_t listed;
        const char* newest;
        const char* oldest;
    };
    // With 1000 entries each is listed, from "999" down to "0". One more pushes out the oldest:
    // the list still has 1000 entries but now runs from "1000" to "1".
    const Case cases[] = { { 1000, 1000, "999", "0" }, { 1001, 1000, "1000", "1" } };
    for (const auto& c : cases) {
        StoreTestApp app;
        auto database = expect_value(open_account_database(app.handle, account));
        log_many(database, c.stored);
        auto entries = expect_value(list_agent_activity(app.handle, account, std::nullopt));
        ASSERT_EQ(entries.size(), c.listed) << c.stored;
        EXPECT_EQ(entries.front().summary, c.newest);
        EXPECT_EQ(entries.back().summary, c.oldest);
    }
}

TEST(ListAgentActivity, OneChatsEntriesOrTheWholeAccounts)
{
    StoreTestApp app;
    auto database = expect_value(open_account_database(app.handle, account));
    auto chat = expect_value(insert_chat(database.connection, database.key, "Chat"));
    log(database, chat.id, AgentActivityStatus::Running, std::nullopt, "in chat");
    log(database, std::nullopt, AgentActivityStatus::Failed, std::nullopt, "no chat");
    // This entry goes through the same connection into the same table, under the key of account b.
    // It stays out of the lists below only because they select by account, not because the data
    // lies in another database.
    auto other = expect_value(derive_account_key(app.credentials, "gmail:b@example.com"));
    ASSERT_TRUE(insert_agent_activity(database.connection, other, std::nullopt, std::nullopt,
        AgentActivityKind::Error, AgentActivityStatus::Failed, "theirs", std::nullopt)
                    .has_value());

    // Entries written close together may have equal times, so their order is not part of the
    // check. A multiset ignores the order but still shows an entry that was listed twice.
    auto summaries = [](const std::vector<AgentActivity>& entries) {
        std::multiset<std::string> texts;
        for (const auto& entry : entries)
            texts.insert(entry.summary);
        return texts;
    };
    EXPECT_EQ(summaries(expect_value(list_agent_activity(app.handle, account, std::nullopt))),
        (std::multiset<std::string> { "in chat", "no chat" }));
    EXPECT_EQ(summaries(expect_value(list_agent_activity(app.handle, account, chat.id))),
        (std::multiset<std::string> { "in chat" }));
    // A chat that does not exist is an error, whereas an account that has never stored anything,
    // as in the next check, gets an empty list.
    EXPECT_EQ(describe_error(list_agent_activity(app.handle, account, "chat_0_0000000000000000")),
        "error: Chat not found");
    EXPECT_TRUE(expect_value(list_agent_activity(app.handle, "gmail:c@example.com", std::nullopt)).empty());
}

TEST(InsertAgentActivity, CompletesFinishedEntriesAndSealsMetadataAsGiven)
{
    struct Case {
        AgentActivityStatus status;
        std::optional<nlohmann::json> metadata;
        bool completed;
        const char* listed_metadata;
        bool metadata_stored;
    };
    // Only Queued and Running stay open; the other four statuses are finished as soon as they are
    // inserted. The metadata column pairs what is stored with what is listed: a JSON null is
    // stored yet lists as null, the plain string "text" is not an object and gives the empty
    // record, and args is not a listed key, so just the tool name survives.
    const Case cases[] = {
        { AgentActivityStatus::Queued, std::nullopt, false, "null", false },
        { AgentActivityStatus::Running, nlohmann::json(nullptr), false, "null", true },
        { AgentActivityStatus::Succeeded,
            nlohmann::json::parse(R"({"tool":"archive","args":{"z":1,"a":[true]}})"), true,
            R"({"tool":"archive","callId":null,"threadId":null,"source":null,"display":null,)"
            R"("outputPreview":null,"error":null,"reason":null,"capability":null,"provider":null,)"
            R"("assistantMessageId":null})",
            true },
        { AgentActivityStatus::Failed, std::nullopt, true, "null", false },
        { AgentActivityStatus::Blocked, nlohmann::json("text"), true, empty_details, true },
        { AgentActivityStatus::Cancelled, std::nullopt, true, "null", false },
    };
    for (const auto& c : cases) {
        StoreTestApp app;
        auto database = expect_value(open_account_database(app.handle, account));
        log(database, std::nullopt, c.status, c.metadata);
        // The listing shows null both for missing metadata and for a stored JSON null, so the
        // columns themselves are read to see whether something was sealed.
        auto stored = database.connection.query_row<bool>(
            "select metadata_nonce is not null and metadata_ciphertext is not null from agent_activity", {},
            [](const Row& row) -> Result<bool> { return row.integer(0).value() == 1; });
        EXPECT_EQ(expect_value(std::move(stored)), c.metadata_stored);

        auto entries = expect_value(list_agent_activity(app.handle, account, std::nullopt));
        ASSERT_EQ(entries.size(), 1u);
        const auto& entry = entries.front();
        EXPECT_EQ(entry.status, c.status);
        EXPECT_EQ(entry.completed_at.has_value(), c.completed);
        if (c.completed) {
            // An entry that is finished on insertion takes a single stamp for both times, so they
            // must be equal and not merely close.
            EXPECT_EQ(*entry.completed_at, entry.created_at);
        }
        auto reply = reply_json(entry);
        EXPECT_EQ(listed_details(entry), c.listed_metadata);
        // Gathering the keys in iteration order checks their order as well as their presence,
        // including chatId and messageId, which are null here but still written.
        std::vector<std::string> keys;
        for (const auto& item : reply.items())
            keys.push_back(item.key());
        EXPECT_EQ(keys,
            (std::vector<std::string> { "id", "chatId", "messageId", "kind", "status", "summary", "metadata",
                "createdAt", "completedAt" }));
        EXPECT_EQ(reply["kind"], "tool_call");
        EXPECT_EQ(entry.id.rfind("act_", 0), 0u);
    }
}

TEST(ListAgentActivity, DetailsOfAnyWriterAreRebuiltIntoTheRecord)
{
    // What writers have stored (snake_case keys, arguments and card as objects or their JSON texts,
    // card rows by key or only by label), listed as the record: members of another type read as
    // null, a row keyed by its label or dropped, the thread the call names from its card or else its
    // arguments, the arguments themselves never listed.
    struct Case {
        const char* name;
        const char* stored;
        const char* listed;
    };
    // In the first case the card's thread t9 wins over t1 from the arguments, while source has no
    // other place to come from and is taken from them. Of the five rows, Thread and Snippet get
    // their keys from their labels, the bare 7 and the unknown label Nope are dropped, and the row
    // that has only the key "to" gets the label "To". The card's member old vanishes, and its
    // missing kind reads as thread_only.
    const Case cases[] = {
        { "a finished call",
            R"({"arguments":{"threadId":"t1","source":"gmail","text":"secret words"},"call_id":"tool_1",)"
            R"("display":{"subject":"Hi","threadId":"t9","rows":[{"label":"Thread","value":"t9"},7,)"
            R"({"label":"Snippet","value":"s"},{"label":"Nope","value":"x"},{"key":"to","value":"a@b"}],"old":1},)"
            R"("output_preview":"{\"id\":\"t1\"}","tool":"gmail_archive_thread"})",
            R"({"tool":"gmail_archive_thread","callId":"tool_1","threadId":"t9","source":"gmail",)"
            R"("display":{"actionUrl":null,"domain":null,"kind":"thread_only","primary":null,)"
            R"("primaryIsPlaceholder":false,"rows":[{"key":"thread","label":"Thread","value":"t9"},)"
            R"({"key":"snippet","label":"Snippet","value":"s"},{"key":"to","label":"To","value":"a@b"}],)"
            R"("secondary":null,"sender":null,"senderEmail":null,"subject":"Hi","threadId":"t9",)"
            R"("unsubscribeAction":null,"unsubscribeId":null,"unsubscribeUrl":null},)"
            R"("outputPreview":"{\"id\":\"t1\"}","error":null,"reason":null,"capability":null,)"
            R"("provider":null,"assistantMessageId":null})" },
        { "a call awaiting approval, its card unmade",
            R"({"arguments":{"threadId":"t2"},"call_id":null,"tool":"gmail_trash_thread"})",
            R"({"tool":"gmail_trash_thread","callId":null,"threadId":"t2","source":null,"display":null,)"
            R"("outputPreview":null,"error":null,"reason":null,"capability":null,"provider":null,)"
            R"("assistantMessageId":null})" },
        { "members of another type",
            R"({"tool":5,"display":"card","arguments":"[\"t3\"]","error":["x"],"reason":{}})",
            empty_details },
        { "arguments and a card stored as the JSON texts of objects",
            R"({"arguments":"{\"threadId\":\"t3\"}","display":"{\"subject\":\"Hi\"}","tool":"gmail_trash_thread"})",
            R"({"tool":"gmail_trash_thread","callId":null,"threadId":"t3","source":null,)"
            R"("display":{"actionUrl":null,"domain":null,"kind":"thread_only","primary":null,)"
            R"("primaryIsPlaceholder":false,"rows":[],"secondary":null,"sender":null,)"
            R"("senderEmail":null,"subject":"Hi","threadId":null,"unsubscribeAction":null,"unsubscribeId":null,)"
            R"("unsubscribeUrl":null},"outputPreview":null,"error":null,"reason":null,"capability":null,)"
            R"("provider":null,"assistantMessageId":null})" },
        { "a permission check and a turn's keys",
            R"({"assistant_message_id":"msg_1","capability":"Read","provider":"ollama","reason":"no","error":"e"})",
            R"({"tool":null,"callId":null,"threadId":null,"source":null,"display":null,"outputPreview":null,)"
            R"("error":"e","reason":"no","capability":"Read","provider":"ollama","assistantMessageId":"msg_1"})" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StoreTestApp app;
        auto database = expect_value(open_account_database(app.handle, account));
        // The text forms differ by what they hold: the third case's arguments are the text of an
        // array, so its t3 is no thread id, while the fourth case's are the text of an object and
        // its t3 is listed. A card given as the word "card" is not JSON and reads as null.
        log(database, std::nullopt, AgentActivityStatus::Succeeded, nlohmann::json::parse(c.stored));
        auto entries = expect_value(list_agent_activity(app.handle, account, std::nullopt));
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(listed_details(entries.front()), c.listed);
    }
}

TEST(InsertAgentActivity, StoresTheDetailsUnderTheKeysEveryWriterUsed)
{
    StoreTestApp app;
    auto database = expect_value(open_account_database(app.handle, account));
    // These details go through the insert itself and not through log, so the key names checked
    // below are the ones that insert_agent_activity writes.
    AgentActivityDetails details {
        .arguments = nlohmann::json { { "threadId", "t1" } },
        .call_id = "tool_1",
        .display = ToolCard { .thread_id = "t1" },
        .output_preview = "{}",
        .tool = "gmail_archive_thread",
    };
    ASSERT_TRUE(insert_agent_activity(database.connection, database.key, std::nullopt, std::nullopt,
        AgentActivityKind::GmailAction, AgentActivityStatus::Succeeded, "Archive thread", details)
                    .has_value());
    // The columns are decrypted by hand because the listing renames keys and leaves the arguments
    // out, which would hide the stored form. The seal label passed here is the one for activity
    // metadata.
    auto stored = database.connection.query_row<nlohmann::json>(
        "select metadata_nonce, metadata_ciphertext from agent_activity", {},
        [&](const Row& row) -> Result<nlohmann::json> {
            return decrypt_json(database.key.data_key, { row.blob(0).value(), row.blob(1).value() },
                seal_label::agent_activity_metadata);
        });
    // The stored form has call_id and output_preview in snake_case and keeps the arguments.
    // Details that were not set, such as error and reason, are left out altogether, while the card
    // inside writes its unset members as null.
    EXPECT_EQ(expect_value(std::move(stored)).dump(),
        R"({"arguments":{"threadId":"t1"},"call_id":"tool_1","display":{"actionUrl":null,"domain":null,)"
        R"("kind":"thread_only","primary":null,"primaryIsPlaceholder":false,"rows":[],"secondary":null,"sender":null,"senderEmail":null,"subject":null,)"
        R"("threadId":"t1","unsubscribeAction":null,"unsubscribeId":null,"unsubscribeUrl":null},)"
        R"("output_preview":"{}","tool":"gmail_archive_thread"})");
    auto entries = expect_value(list_agent_activity(app.handle, account, std::nullopt));
    ASSERT_EQ(entries.size(), 1u);
    // Reading back must lead to the same reply as the details that were written. The value is
    // wrapped in an optional so that both sides go through the same reply_json conversion as a
    // listed entry's metadata.
    EXPECT_EQ(reply_json(entries.front().metadata), reply_json(std::optional(details)));
}

TEST(ListAgentActivity, ADamagedEntryListsAsAFailedMarkerAndAHalfSetMetadataReadsAsNone)
{
    struct Case {
        Sql damage; // applied to the newer of two entries, the one with metadata
        const char* reason; // the marker's error, or nullptr when the entry still reads
    };
    // The third case damages three columns and the kind is the one reported, so it is checked
    // before the status and the summary. A one-byte nonce is refused for its length; the metadata
    // case supplies 12 bytes, so that it gets as far as decryption and fails there. The column
    // type message contains index 6, which ties it to the column order of the listing's query. In
    // the last case the ciphertext has lost its nonce, which counts as having no metadata and not
    // as damage.
    const Case cases[] = {
        { "update agent_activity set kind = 'Error' where rowid = 1", "Unknown agent activity kind: Error" },
        { "update agent_activity set status = 'done' where rowid = 1",
            "Unknown agent activity status: done" },
        { "update agent_activity set kind = 'Error', status = 'done', summary_nonce = x'00' where rowid = 1",
            "Unknown agent activity kind: Error" },
        { "update agent_activity set summary_nonce = x'00' where rowid = 1", "Invalid agent activity nonce" },
        { "update agent_activity set metadata_ciphertext = x'00', metadata_nonce = "
          "x'000000000000000000000000' where rowid = 1",
            "Failed to decrypt agent activity metadata" },
        { "update agent_activity set summary_ciphertext = 5 where rowid = 1",
            "Invalid column type Integer at index: 6, name: summary_ciphertext (expected Blob)" },
        { "update agent_activity set metadata_nonce = null where rowid = 1", nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage.text());
        StoreTestApp app;
        auto database = expect_value(open_account_database(app.handle, account));
        auto chat = expect_value(create_chat_record(app.handle, account, std::nullopt));
        log(database, chat.id, AgentActivityStatus::Running, nlohmann::json::object({ { "a", 1 } }));
        log(database, std::nullopt, AgentActivityStatus::Succeeded);
        // Moves the second entry far into the past, so that the damaged one, rowid 1, is certain
        // to be listed first and the checks can rely on front() and back().
        ASSERT_TRUE(
            database.connection
                .execute("update agent_activity set created_at = '2000-01-01T00:00:00+00:00' where rowid = 2")
                .has_value());
        ASSERT_TRUE(database.connection.execute(c.damage).has_value());

        auto listed = expect_value(list_agent_activity(app.handle, account, std::nullopt));
        ASSERT_EQ(listed.size(), 2u);
        const auto& damaged = listed.front();
        // The marker keeps the chat of the row it stands for, so a listing of that chat alone can
        // still show it.
        EXPECT_EQ(damaged.chat_id, chat.id);
        if (c.reason) {
            EXPECT_EQ(damaged.kind, AgentActivityKind::Error);
            EXPECT_EQ(damaged.status, AgentActivityStatus::Failed);
            EXPECT_EQ(damaged.summary, "Activity entry could not be read");
            ASSERT_TRUE(damaged.metadata.has_value());
            EXPECT_EQ(damaged.metadata->error, c.reason);
            // The entry was stored as Running and had no completion time. Its marker is Failed, a
            // finished status, and so takes the creation time for both.
            EXPECT_EQ(damaged.completed_at, damaged.created_at);
        } else {
            EXPECT_EQ(damaged.summary, "step");
            EXPECT_FALSE(damaged.metadata.has_value());
        }
        // The intact entry is listed as usual: one unreadable row costs only itself, unlike the
        // action item list, which fails as a whole.
        EXPECT_EQ(listed.back().summary, "step");
        EXPECT_EQ(listed.back().created_at, "2000-01-01T00:00:00+00:00");
    }
}

TEST(ListAgentActivity, AnEntryWrittenPastWhatAReadTakesListsAsAMarkerInItsChat)
{
    StoreTestApp app;
    auto database = expect_value(open_account_database(app.handle, account));
    auto chat = expect_value(create_chat_record(app.handle, account, std::nullopt));
    // The text is 17 MiB, one more than the 16 MiB that a read accepts. Sealing and storing it
    // succeed, so the limit first shows when the entry is listed.
    log(database, chat.id, AgentActivityStatus::Succeeded,
        nlohmann::json { { "query", std::string(17 * 1024 * 1024, 'q') } }, "Search Gmail threads");
    log(database, chat.id, AgentActivityStatus::Succeeded, std::nullopt, "later");

    auto listed = expect_value(list_agent_activity(app.handle, account, chat.id));
    ASSERT_EQ(listed.size(), 2u);
    // The two entries can have the same time, so neither position is fixed. The summaries are
    // compared as a set, and the marker is then found by its kind.
    std::set<std::string> summaries { listed[0].summary, listed[1].summary };
    EXPECT_EQ(summaries, (std::set<std::string> { "Activity entry could not be read", "later" }));
    for (const auto& entry : listed) {
        if (entry.kind == AgentActivityKind::Error) {
            ASSERT_TRUE(entry.metadata.has_value());
            EXPECT_EQ(entry.metadata->error, "it is nested deeper than 64 levels or larger than 16 MiB");
        }
    }
}

TEST(InsertAgentActivity, AMissingChatIsTheForeignKeysFailureAndStoresNothing)
{
    StoreTestApp app;
    auto database = expect_value(open_account_database(app.handle, account));
    // The insert does not look up the chat first; SQLite's foreign key refuses the row, so the
    // caller sees the constraint's own text and not the "Chat not found" that the listing gives.
    EXPECT_EQ(describe_error(insert_agent_activity(database.connection, database.key, "chat_0_missing",
                  std::nullopt, AgentActivityKind::AgentRun, AgentActivityStatus::Running,
                  "Started agent turn", std::nullopt)),
        "error: FOREIGN KEY constraint failed");
    // Listing the whole account, with no chat filter, would reveal an entry left behind under the
    // missing chat id.
    EXPECT_TRUE(expect_value(list_agent_activity(app.handle, account, std::nullopt)).empty());
}
