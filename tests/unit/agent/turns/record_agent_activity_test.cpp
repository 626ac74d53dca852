/*
 * Records agent activity against a temporary data folder and checks both the stored entry and the
 * failure path. Each test first adds a user message, because the chat and message ids in the tool
 * context come from it. That context goes to record_agent_activity, and the outcome is read back
 * through list_agent_activity or inspected as an error.
 */
#include "agent/records/message.hpp"
#include "agent/turns/record_agent_activity.hpp"
#include "agent/turns/tool_context.hpp"
#include "store/data_key.hpp"
#include "turns_test_app.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

constexpr std::string_view account = "gmail:a@example.com";

AgentToolContext context_for(TurnsTestApp& app, const AgentMessage& message)
{
    auto key = derive_account_key(app.credentials, account);
    EXPECT_TRUE(key.has_value());
    auto signal = make_cancel_signal();
    return { app.handle, std::string(account), *key, AgentConfig {}, message.chat_id, message.id,
        signal.receiver };
}

}

TEST(RecordAgentActivity, StoresTheEntryUnderTheTurnsChatAndUserMessage)
{
    TurnsTestApp app;
    auto message = add_message(app.handle, account, std::nullopt, AgentMessageRole::User, "hi");
    ASSERT_TRUE(message.has_value()) << message.error().message;
    auto context = context_for(app, *message);

    ASSERT_TRUE(record_agent_activity(context, AgentActivityKind::AgentRun, AgentActivityStatus::Running,
        "Started agent turn", AgentActivityDetails { .error = "none yet", .provider = "ollama" }));

    auto entries = list_agent_activity(app.handle, account, message->chat_id);
    ASSERT_TRUE(entries.has_value()) << entries.error().message;
    ASSERT_FALSE(entries->empty());
    const auto& entry = entries->front();
    EXPECT_EQ(entry.summary, "Started agent turn");
    EXPECT_EQ(entry.chat_id, message->chat_id);
    EXPECT_EQ(entry.message_id, message->id);
    ASSERT_TRUE(entry.metadata.has_value());
    // Comparing the whole text shows that nothing beyond the two given details is stored.
    EXPECT_EQ(stored_json(*entry.metadata).dump(), R"({"error":"none yet","provider":"ollama"})");
}

TEST(RecordAgentActivity, GivesTheStoresTextWhenTheDatabaseCannotOpen)
{
    TurnsTestApp app;
    auto message = add_message(app.handle, account, std::nullopt, AgentMessageRole::User, "hi");
    ASSERT_TRUE(message.has_value()) << message.error().message;
    auto context = context_for(app, *message);
    // The message must be added before this point, while the store still works. A plain file then
    // takes the folder's place, so no database can be opened beneath that path.
    std::filesystem::remove_all(app.paths.data_dir);
    {
        // The inner block closes the stream, so the file is complete before the call below.
        std::ofstream(app.paths.data_dir) << "not a folder";
    }

    auto recorded = record_agent_activity(
        context, AgentActivityKind::Error, AgentActivityStatus::Failed, "Agent turn failed", std::nullopt);
    ASSERT_FALSE(recorded.has_value());
    EXPECT_FALSE(recorded.error().message.empty());
}
