#include "agent/records/activity.hpp"
#include "agent/records/chat.hpp"
#include "agent/records/message.hpp"
#include "store/account_database.hpp"
#include "tests/unit/store/store_test_app.hpp"

#include <gtest/gtest.h>

// Titles, contents, summaries and metadata are sealed, and rows carry the account key instead of
// the account id: none of these texts may appear anywhere in the database file or its log.
TEST(SealedColumns, NoSealedTextReachesTheDatabaseFileOrItsWriteAheadLog)
{
    StoreTestApp app;
    auto kept_open = app.open(); // keeps the -wal file from being checkpointed away
    auto chat = create_chat_record(app.handle, "gmail:private.person@example.com", "Zebra quarterly title");
    ASSERT_TRUE(chat.has_value());
    ASSERT_TRUE(add_message(
        app.handle, "gmail:private.person@example.com", chat->id, AgentMessageRole::User, "  Hello  ")
                    .has_value());
    ASSERT_TRUE(add_message_parts(app.handle, "gmail:private.person@example.com", std::nullopt,
        AgentMessageRole::Tool,
        nlohmann::json::parse(
            R"([{"type":"tool_call","tool":"archive","summary":"Archived the lighthouse newsletter"}])"),
        "Lighthouse")
                    .has_value());
    ASSERT_TRUE(rename_chat(app.handle, "gmail:private.person@example.com", chat->id, "Zebra renamed title")
                    .has_value());
    auto database = open_account_database(app.handle, "gmail:private.person@example.com");
    ASSERT_TRUE(database.has_value());
    ASSERT_TRUE(insert_agent_activity(database->connection, database->key, chat->id, std::nullopt,
        AgentActivityKind::GmailRead, AgentActivityStatus::Succeeded, "Read the walrus thread",
        AgentActivityDetails { .error = "Octopus invoice" })
                    .has_value());

    std::string bytes
        = read_file_bytes(app.database_file()) + read_file_bytes(app.database_file().string() + "-wal");
    ASSERT_GT(bytes.size(), 0u);
    ASSERT_NE(bytes.find(chat->id), std::string::npos)
        << "the bytes searched are the ones the rows were written to";
    for (const char* secret : { "Hello", "Zebra", "Lighthouse", "lighthouse", "walrus", "Octopus",
             "Saved local chat message", "private.person", "archive\"" })
        EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
    EXPECT_NE(bytes.find(database->key.text), std::string::npos) << "rows are scoped by the account key";
}
