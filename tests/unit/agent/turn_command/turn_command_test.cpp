/*
 * Runs whole agent turns with a scripted driver and compares the result, the stored messages, the
 * activity log and the events sent to the page. Each run starts with a fresh app and usually a
 * saved configuration; the driver then returns a reply, stores messages of its own, or fails.
 * Small helpers flatten events and activity into strings, so one comparison covers both content
 * and order. The last test makes SQLite refuse chosen activity rows to see what a turn leaves
 * behind when its own bookkeeping fails.
 */
#include "agent/records/activity.hpp"
#include "agent/records/chat.hpp"
#include "agent/records/config_store.hpp"
#include "agent/records/message.hpp"
#include "agent/turn_command/turn_command.hpp"
#include "agent/turn_command/turn_driver_slot.hpp"
#include "agent/turns/active_turns.hpp"
#include "commands/reply.hpp"
#include "store/account_database.hpp"
#include "tests/unit/agent/turns/turns_test_app.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <memory>

namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view account = "gmail:a@example.com";

TurnTimings short_timings()
{
    return { 300ms, 300ms };
}

// Fills the driver slot for one test and empties it again.
struct ScriptedDriver {
    explicit ScriptedDriver(TurnDriver driver) { turn_driver_slot().fill(std::move(driver)); }
    ~ScriptedDriver() { turn_driver_slot().clear(); }
};

// The ASSERT leaves only this helper, so after a failed save the calling test goes on and its turn
// runs without the configuration.
void save_config(TurnsTestApp& app, AgentProviderId provider = AgentProviderId::Codex)
{
    AgentConfigDraft draft;
    draft.allow_agent_rule_management = false;
    draft.provider_id = provider;
    draft.ollama_model = "m1";
    auto saved = save_agent_config(app.handle, account, draft);
    ASSERT_TRUE(saved.has_value()) << saved.error().message;
}

// Blocks until the turn is over, so events, messages and activity are complete when the caller
// looks at them.
Result<RunAgentTurnResult> run_turn(
    TurnsTestApp& app, std::optional<std::string> chat_id, std::string content = "hello")
{
    return run_task(app.runtime,
        run_agent_turn(app.handle, { std::string(account), std::move(chat_id), std::move(content), {} },
            short_timings()));
}

// Writes to the turn's own chat through a separately opened account database, as a driver that
// saves its messages during the turn would.
Result<AgentMessage> store_assistant(const AgentToolContext& context, std::string_view text)
{
    auto database = open_account_database(context.app, context.account_id);
    if (!database)
        return database.error();
    return add_text_message(
        database->connection, database->key, context.chat_id, AgentMessageRole::Assistant, text);
}

// The reply and the saves are taken by value so that the coroutine frame owns them across
// suspension. The context stays a reference and has to outlive the task. Saves are stored in
// order, and the first one that fails ends the turn with its error.
Task<Result<AgentTurnOutcome>> reply_with(
    std::string reply, std::vector<std::string> saves, const AgentToolContext& context)
{
    AgentTurnOutcome outcome { std::move(reply), {} };
    for (const auto& text : saves) {
        auto stored = store_assistant(context, text);
        if (!stored)
            co_return stored.error();
        outcome.stored_messages.push_back(std::move(*stored));
    }
    co_return outcome;
}

// The event types the page got, in order, as "turnStarted turnFailed:boom turnCompleted".
std::string event_types(const TurnsTestApp& app)
{
    std::string types;
    for (const auto& event : app.events.events()) {
        auto payload = nlohmann::json::parse(event.payload);
        // The separator goes before each entry but the first, so no events give an empty string,
        // which the refusal test compares against.
        if (!types.empty())
            types += ' ';
        types += payload["type"].get<std::string>();
        if (payload.contains("error"))
            types += ":" + payload["error"].get<std::string>();
    }
    return types;
}

// The chat's activity, oldest first, as "kind/status {metadata keys and values}".
std::vector<std::string> activity_of(TurnsTestApp& app, const std::string& chat_id)
{
    auto entries = list_agent_activity(app.handle, account, chat_id);
    EXPECT_TRUE(entries.has_value());
    std::vector<std::string> lines;
    if (!entries)
        return lines;
    // The store lists the newest entry first, so walking it backwards gives the order in which
    // things happened.
    for (auto it = entries->rbegin(); it != entries->rend(); ++it) {
        std::string line = std::string(name_of(activity_kinds, it->kind)) + "/"
            + std::string(name_of(activity_statuses, it->status));
        if (it->metadata) {
            auto stored = stored_json(*it->metadata);
            // The message id is made during the run and cannot be known in advance, so only its
            // key is printed. Every other value has to be a JSON string, because get throws on
            // another type.
            for (const auto& [key, value] : stored.items())
                line += " " + key + (key == "assistant_message_id" ? "" : "=" + value.get<std::string>());
        }
        lines.push_back(line);
    }
    return lines;
}

// Straight to SQLite: the store has no way to add a trigger, which is the point.
void add_trigger(TurnsTestApp& app, const std::string& sql)
{
    // Opening the database through the store first puts the agent_activity table in place; the
    // trigger cannot be created on a table that does not exist.
    ASSERT_TRUE(open_agent_database(app.handle).has_value());
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open((app.paths.data_dir / "tallowmere.sqlite3").c_str(), &raw), SQLITE_OK);
    // Closes the second connection on every way out from here, including the early return of a
    // failed ASSERT.
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> database(raw, sqlite3_close);
    ASSERT_EQ(sqlite3_exec(database.get(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(raw);
}

std::string text_of(const AgentMessage& message)
{
    return message.content;
}

}

// The driver's reply and its saved messages compete for the answer. With nothing saved, the
// trimmed reply is stored, so "  hi  " becomes "hi", and a blank reply is replaced by a fixed
// sentence. With "a" and "b" saved, the last save "b" is the answer and the reply "ab" is not
// stored as a further message.
TEST(RunAgentTurn, EndsEveryTurnWithOneStoredAssistantMessage)
{
    struct Case {
        const char* name;
        AgentProviderId provider;
        std::string reply;
        std::vector<std::string> saves;
        const char* expected;
    };
    const Case cases[] = {
        { "reply with white space, nothing saved", AgentProviderId::Codex, "  hi  ", {}, "hi" },
        { "blank reply", AgentProviderId::Codex, " \n ", {},
            "I completed the turn, but Codex did not return a text response." },
        { "blank reply of a local model", AgentProviderId::Ollama, "", {},
            "I completed the turn, but Codex did not return a text response." },
        { "two saves", AgentProviderId::Codex, "ab", { "a", "b" }, "b" },
    };
    for (const auto& c : cases) {
        TurnsTestApp app;
        save_config(app, c.provider);
        // The strings are copied into the driver, and copied again into each task it starts, so
        // nothing depends on the case table while the turn runs.
        ScriptedDriver driver([reply = c.reply, saves = c.saves](const AgentToolContext& context,
                                  std::string) { return reply_with(reply, saves, context); });
        auto result = run_turn(app, std::nullopt);
        ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error().message;
        EXPECT_EQ(text_of(result->assistant_message), c.expected) << c.name;
        EXPECT_EQ(event_types(app), "turnStarted turnCompleted") << c.name;

        auto messages = list_message(app.handle, account, result->chat_id);
        ASSERT_TRUE(messages.has_value());
        // One user message plus at least one assistant message: no saves give 1 + 1 = 2, two saves
        // give 1 + 2 = 3. A count of 4 in the second case would mean the reply had been stored on
        // top of the saves.
        EXPECT_EQ(messages->size(), 1 + std::max<std::size_t>(1, c.saves.size())) << c.name;
        EXPECT_EQ(messages->back().id, result->assistant_message.id) << c.name;
        std::string provider = c.provider == AgentProviderId::Ollama ? "ollama" : "codex";
        auto activity = activity_of(app, result->chat_id);
        // Guards the fixed index below. Entry 0 belongs to the user's message, entry 1 to the
        // start of the run, and the completion is looked up from the end because the number of
        // entries between them may differ.
        ASSERT_GE(activity.size(), 3u);
        EXPECT_EQ(activity[1], "agent_run/running provider=" + provider) << c.name;
        EXPECT_EQ(activity.back(), "agent_run/succeeded assistant_message_id") << c.name;
    }
}

// An error from the driver does not reject the turn. It becomes the assistant message behind a
// fixed prefix, and the page gets turnFailed with the bare error before turnCompleted.
TEST(RunAgentTurn, StoresAFailureOfTheModelSideAsTheAnswer)
{
    TurnsTestApp app;
    save_config(app);
    ScriptedDriver driver([](const AgentToolContext&, std::string) -> Task<Result<AgentTurnOutcome>> {
        co_return Error { "boom" };
    });
    auto result = run_turn(app, std::nullopt);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(text_of(result->assistant_message), "I could not complete that agent turn yet: boom");
    EXPECT_EQ(event_types(app), "turnStarted turnFailed:boom turnCompleted");
    auto activity = activity_of(app, result->chat_id);
    // The two chat_message entries are the user's message and the stored failure text. The error
    // is logged before that answer, and the run is closed as failed last, still pointing at the
    // assistant message.
    const std::vector<std::string> expected {
        "chat_message/succeeded",
        "agent_run/running provider=codex",
        "error/failed error=boom",
        "chat_message/succeeded",
        "agent_run/failed assistant_message_id",
    };
    EXPECT_EQ(activity, expected);
}

TEST(RunAgentTurn, RefusesBeforeTheModelSideRuns)
{
    struct Case {
        const char* name;
        bool configured;
        std::optional<std::string> chat_id;
        std::string content;
        const char* expected;
    };
    TurnsTestApp other;
    save_config(other);
    const Case cases[] = {
        { "blank content", true, std::nullopt, " \u3000 ", "Message cannot be empty" },
        { "no configuration", false, std::nullopt, "hi", "Configure the agent before starting a chat." },
        { "another account's chat", true, "chat_1_0000000000000000", "hi", "Chat not found" },
    };
    for (const auto& c : cases) {
        TurnsTestApp app;
        if (c.configured)
            save_config(app);
        std::atomic<int> calls = 0;
        // This lambda is a plain function that returns a task, so the count goes up as soon as the
        // driver is called, even if the task were never awaited.
        ScriptedDriver driver([&calls](const AgentToolContext& context, std::string) {
            ++calls;
            return reply_with("x", {}, context);
        });
        auto result = run_turn(app, c.chat_id, c.content);
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error().message, c.expected) << c.name;
        EXPECT_EQ(calls, 0) << c.name;
        EXPECT_EQ(event_types(app), "") << c.name;
        auto chats = list_chat(app.handle, account);
        EXPECT_TRUE(!chats || chats->empty()) << c.name;
    }
}

TEST(RunAgentTurn, ANewChatsIdIsInTheResultAndEveryEvent)
{
    TurnsTestApp app;
    save_config(app);
    ScriptedDriver driver(
        [](const AgentToolContext& context, std::string) { return reply_with("x", {}, context); });
    auto result = run_turn(app, std::nullopt);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_TRUE(result->chat_id.starts_with("chat_"));
    // The caller passed no chat id, so the result, the user message and the events have to agree
    // on the one made during the turn; the page has no other way to tie them together.
    EXPECT_EQ(result->user_message.chat_id, result->chat_id);
    for (const auto& event : app.events.events())
        EXPECT_EQ(nlohmann::json::parse(event.payload)["chatId"], result->chat_id);
    auto reply = reply_json(*result);
    EXPECT_EQ(reply.begin().key(), "chatId");
}

TEST(RunAgentTurn, AFailedActivityWriteRejectsTheTurnAndLeavesNoEntry)
{
    struct Case {
        const char* name;
        const char* when;
        const char* events;
    };
    const Case cases[] = {
        { "the start entry", "NEW.kind='agent_run' AND NEW.status='running'", "turnStarted" },
        { "the completion entry", "NEW.kind='agent_run' AND NEW.status='succeeded'", "turnStarted" },
    };
    for (const auto& c : cases) {
        TurnsTestApp app;
        save_config(app);
        // The trigger aborts only inserts that match the case's condition. In the completion case
        // the user's chat_message row also has the status succeeded but passes, because its kind
        // differs, so the turn gets as far as its last entry.
        add_trigger(app,
            std::string("CREATE TRIGGER refuse BEFORE INSERT ON agent_activity WHEN ") + c.when
                + " BEGIN SELECT RAISE(ABORT, 'activity refused'); END");
        ScriptedDriver driver(
            [](const AgentToolContext& context, std::string) { return reply_with("x", {}, context); });
        auto result = run_turn(app, std::nullopt);
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_NE(result.error().message.find("activity refused"), std::string::npos)
            << result.error().message;
        // Both failures come after turnStarted, and neither is followed by turnFailed or
        // turnCompleted: the page learns of them from the rejected command.
        EXPECT_EQ(event_types(app), c.events) << c.name;

        auto chats = list_chat(app.handle, account);
        // The chat survives the rejected turn. Its id is read from the store because a failed
        // result carries only an error.
        ASSERT_TRUE(chats && chats->size() == 1) << c.name;
        // A cancel that finds no turn proves the registration was dropped on the failing path too;
        // a leftover entry would make this cancel succeed.
        auto cancelled
            = run_task(app.runtime, cancel_agent_turn(app.handle, std::string(account), chats->front().id));
        ASSERT_FALSE(cancelled.has_value()) << c.name;
        EXPECT_EQ(cancelled.error().message, "No active agent turn is running for this chat.") << c.name;
    }
}
