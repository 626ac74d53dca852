#pragma once

#include "agent/records/activity.hpp"
#include "agent/records/chat.hpp"
#include "agent/records/config_store.hpp"
#include "agent/records/message.hpp"
#include "agent/tools/executor.hpp"
#include "agent/turns/tool_context.hpp"
#include "app/command_table.hpp"
#include "platform/system_clock.hpp"
#include "store/account_database.hpp"
#include "store/crypto.hpp"
#include "store/data_key.hpp"
#include "store/db.hpp"
#include "tests/support/call_command.hpp"
#include "tests/support/test_app.hpp"
#include "tests/unit/agent/tools/test_gmail_tools.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

inline const std::string tools_account = "gmail:a@example.com";

// The agent's runtime events among everything the sink recorded, parsed, in order.
class AgentEvents {
public:
    explicit AgentEvents(const RecordingEventSink& sink)
        : m_sink(sink)
    { }

    std::vector<nlohmann::json> all() const
    {
        std::vector<nlohmann::json> events;
        for (const auto& event : m_sink.events())
            if (event.name == "agent-runtime-event")
                events.push_back(nlohmann::json::parse(event.payload));
        return events;
    }

    // The runtime event of `type` that came `occurrence` such events after the first, waiting up to
    // 10 s for it; null when it did not come.
    nlohmann::json wait_for(std::string_view type, std::size_t occurrence = 0) const
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        do {
            std::size_t seen = 0;
            for (auto& event : all())
                if (event["type"] == type && seen++ == occurrence)
                    return event;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while (std::chrono::steady_clock::now() < deadline);
        return nullptr;
    }

    std::vector<std::string> types() const
    {
        std::vector<std::string> types;
        for (const auto& event : all())
            types.push_back(event["type"].get<std::string>());
        return types;
    }

    nlohmann::json last(std::string_view type) const
    {
        auto events = all();
        for (auto event = events.rbegin(); event != events.rend(); ++event)
            if ((*event)["type"] == type)
                return *event;
        return nullptr;
    }

private:
    const RecordingEventSink& m_sink;
};

// A chat of the account with one user message, as a turn would have stored it.
struct ChatStart {
    std::string chat_id;
    std::string message_id;
};

// The test app on the system clock with the all-zero data key in its credential store, the agent's
// runtime events read from its recording sink, and a configured agent for tools_account.
struct ToolsTestApp : BasicTestApp<MemoryCredentialStore, RecordingLinkOpener, SystemClock> {
    ToolsTestApp()
    {
        handle.gmail_tools = &test_gmail_tools();
        (void)credentials.write(data_key_entry, "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=");
    }
    ~ToolsTestApp()
    {
        set_gmail_tool_runner({});
        runtime.stop();
    }

    void configure(std::vector<AgentCapability> capabilities, bool rule_management = true,
        std::vector<AgentRule> rules = {})
    {
        AgentConfigDraft draft;
        draft.capabilities = std::move(capabilities);
        draft.allow_agent_rule_management = rule_management;
        draft.rules = std::move(rules);
        auto saved = save_agent_config(handle, tools_account, draft);
        ASSERT_TRUE(saved.has_value()) << saved.error().message;
    }

    AccountDatabase open()
    {
        auto database = open_account_database(handle, tools_account);
        EXPECT_TRUE(database.has_value()) << (database ? "" : database.error().message);
        return std::move(database).value();
    }

    ChatStart start_chat()
    {
        auto chat = create_chat_record(handle, tools_account, std::nullopt);
        EXPECT_TRUE(chat.has_value());
        auto message = add_message(handle, tools_account, chat->id, AgentMessageRole::User, "Tidy my inbox");
        EXPECT_TRUE(message.has_value());
        return { chat->id, message->id };
    }

    // The context a turn of `chat` would build, watching `cancel`.
    AgentToolContext context(const ChatStart& chat, AgentApprovalMode mode, CancelReceiver cancel)
    {
        auto config = load_agent_config(handle, tools_account);
        EXPECT_TRUE(config.has_value() && config->has_value());
        return AgentToolContext { .app = handle,
            .account_id = tools_account,
            .account_key = open().key,
            .config = config->value_or(AgentConfig {}),
            .chat_id = chat.chat_id,
            .user_message_id = chat.message_id,
            .cancel = std::move(cancel),
            .approval_mode = mode };
    }

    // Calls a command through the table as the page does and waits for its answer.
    std::string call(const std::string& name, const nlohmann::json& payload)
    {
        return call_command(handle, name, payload);
    }

    // Starts a command through the table without waiting for its answer.
    std::future<std::string> call_later(const std::string& name, const nlohmann::json& payload)
    {
        return std::async(std::launch::async, [this, name, payload] { return call(name, payload); });
    }

    // The one tool_call part of each tool message of the chat, oldest first.
    std::vector<nlohmann::json> tool_parts(const ChatStart& chat)
    {
        auto messages = list_message(handle, tools_account, chat.chat_id);
        EXPECT_TRUE(messages.has_value());
        std::vector<nlohmann::json> parts;
        for (const auto& message : *messages)
            if (message.role == AgentMessageRole::Tool)
                parts.push_back(message.parts[0]);
        return parts;
    }

    // "summary kind/status" of each activity entry of the chat, oldest first, without the store's
    // own chat-message entries.
    std::vector<std::string> activity(const ChatStart& chat)
    {
        auto entries = list_agent_activity(handle, tools_account, chat.chat_id);
        EXPECT_TRUE(entries.has_value());
        std::vector<std::string> described;
        for (auto entry = entries->rbegin(); entry != entries->rend(); ++entry)
            if (entry->kind != AgentActivityKind::ChatMessage)
                described.push_back(entry->summary + " " + std::string(name_of(activity_kinds, entry->kind))
                    + "/" + std::string(name_of(activity_statuses, entry->status)));
        return described;
    }

    // The details of the newest activity entry with this summary, in their stored form.
    nlohmann::json activity_metadata(const ChatStart& chat, std::string_view summary)
    {
        auto entries = list_agent_activity(handle, tools_account, chat.chat_id);
        EXPECT_TRUE(entries.has_value());
        for (const auto& entry : *entries)
            if (entry.summary == summary)
                return entry.metadata ? stored_json(*entry.metadata) : nlohmann::json();
        return nullptr;
    }

    AgentEvents agent_events { events };
};

// A Gmail runner that answers every call with `answer` and counts the calls.
struct ScriptedGmail {
    explicit ScriptedGmail(Result<std::string> answer)
        : answer(std::move(answer))
    {
        set_gmail_tool_runner([this](const AgentToolContext&, const AgentToolDefinition&,
                                  const nlohmann::json& arguments) -> Task<Result<std::string>> {
            std::lock_guard lock(mutex);
            ++calls;
            received = arguments;
            co_return this->answer;
        });
    }
    ~ScriptedGmail() { set_gmail_tool_runner({}); }

    int call_count()
    {
        std::lock_guard lock(mutex);
        return calls;
    }

    Result<std::string> answer;
    std::mutex mutex;
    int calls = 0;
    nlohmann::json received;
};
