#include "agent/records/config_store.hpp"
#include "agent/records/message.hpp"
#include "agent/turn_command/scripted_driver.hpp"
#include "agent/turn_command/turn_command.hpp"
#include "agent/turns/active_turns.hpp"
#include "tests/unit/agent/turns/turns_test_app.hpp"

#include <algorithm>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;

constexpr std::string_view account = "gmail:a@example.com";

// Folds success and failure into one string, so a single table can hold both.
std::string describe(const Result<TurnDriver>& driver)
{
    return driver ? "ok" : "error: " + driver.error().message;
}

// Scripts are checked when parsed, before any turn runs. An error names the message and the step,
// counted from 0: a bad second step is reported as step 1.
TEST(TurnScript, AcceptsEveryStepKindAndNamesWhatIsWrong)
{
    struct Case {
        const char* script;
        const char* expected;
    };
    // The accepted script also fixes the lenient cases: an empty step list, a tool without
    // arguments, a tool name no catalogue needs to know, a wait without `after_ms` and a sleep of
    // 0 ms. Negative and fractional times are refused.
    const Case cases[] = {
        { R"({"a": [{"step": "text", "text": "x"}, {"step": "thinking", "text": "y"}, {"step": "save"},
                    {"step": "tool", "tool": "list_rules"}, {"step": "tool", "tool": "t", "arguments": {"k": 1}},
                    {"step": "wait_cancel"}, {"step": "wait_cancel", "after_ms": 5},
                    {"step": "sleep", "ms": 0}, {"step": "fail", "error": "boom"}], "b": []})",
            "ok" },
        { "[]", "error: turn script: expected an object from message texts to their steps" },
        { R"({"a": {"step": "save"}})", "error: turn script: the steps of \"a\" are not an array" },
        { R"({"a": ["save"]})", "error: turn script: step 0 of \"a\": is not an object" },
        { R"({"a": [{"text": "x"}]})", "error: turn script: step 0 of \"a\": needs a string `step`" },
        { R"({"a": [{"step": "save"}, {"step": "shout"}]})",
            "error: turn script: step 1 of \"a\": unknown step `shout`" },
        { R"({"a": [{"step": "text", "text": 3}]})",
            "error: turn script: step 0 of \"a\": needs a string `text`" },
        { R"({"a": [{"step": "tool"}]})", "error: turn script: step 0 of \"a\": needs a string `tool`" },
        { R"({"a": [{"step": "fail"}]})", "error: turn script: step 0 of \"a\": needs a string `error`" },
        { R"({"a": [{"step": "sleep"}]})",
            "error: turn script: step 0 of \"a\": needs a whole number of milliseconds `ms`" },
        { R"({"a": [{"step": "sleep", "ms": -1}]})",
            "error: turn script: step 0 of \"a\": needs a whole number of milliseconds `ms`" },
        { R"({"a": [{"step": "wait_cancel", "after_ms": 1.5}]})",
            "error: turn script: step 0 of \"a\": needs a whole number of milliseconds `after_ms`" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe(scripted_turn_driver(c.script)), c.expected) << c.script;
    // Broken JSON is pinned only by its prefix; the wording after it is left open.
    EXPECT_THAT(describe(scripted_turn_driver("{")), testing::StartsWith("error: turn script: "));
}

class ScriptedTurn : public testing::Test {
protected:
    void SetUp() override
    {
        AgentConfigDraft draft;
        draft.allow_agent_rule_management = false;
        auto saved = save_agent_config(app.handle, account, draft);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no turn runs without
        // its configuration.
        ASSERT_TRUE(saved.has_value()) << saved.error().message;
    }
    void TearDown() override { turn_driver_slot().clear(); }

    void script(std::string_view json)
    {
        auto driver = scripted_turn_driver(json);
        ASSERT_TRUE(driver.has_value()) << driver.error().message;
        turn_driver_slot().fill(std::move(*driver));
    }

    // Returns without waiting, so a test can stop a turn or start another while this one runs.
    // Without a chat id the turn's result tells which chat it used.
    std::future<Result<RunAgentTurnResult>> start(
        std::string content, std::optional<std::string> chat_id = {})
    {
        return start_task(app.runtime,
            run_agent_turn(app.handle, { std::string(account), std::move(chat_id), std::move(content), {} },
                TurnTimings {}));
    }

    // Takes the result out of the future, so it can be called once per turn. A turn that hangs for
    // 10 s or is rejected becomes a text too, and shows up as a plain mismatch.
    static std::string answer_of(std::future<Result<RunAgentTurnResult>>& turn)
    {
        if (turn.wait_for(10s) != std::future_status::ready)
            return "still running";
        auto result = turn.get();
        return result ? result->assistant_message.content : "rejected: " + result.error().message;
    }

    // The runtime events, each as "type" or "type:text" for the deltas and failures.
    std::vector<std::string> events() const
    {
        std::vector<std::string> described;
        for (const auto& event : app.events.events()) {
            auto payload = nlohmann::json::parse(event.payload);
            std::string line = payload["type"];
            for (const char* key : { "text", "error" })
                if (payload.contains(key))
                    line += ":" + payload[key].get<std::string>();
            described.push_back(line);
        }
        return described;
    }

    // A failed read comes back as one error line, so the comparison in the test fails and shows
    // the reason.
    std::vector<std::string> chat_texts(const std::string& chat_id)
    {
        auto messages = list_message(app.handle, account, chat_id);
        std::vector<std::string> texts;
        if (!messages)
            return { "error: " + messages.error().message };
        for (const auto& message : *messages)
            texts.push_back(std::string(name_of(message_roles, message.role)) + " " + message.content);
        return texts;
    }

    TurnsTestApp app;
};

TEST_F(ScriptedTurn, StreamsInOrderAndStoresEachSavedPieceWithTheRestLast)
{
    script(R"({"hi": [{"step": "thinking", "text": "hm"}, {"step": "text", "text": "One"}, {"step": "save"},
                      {"step": "save"}, {"step": "text", "text": " Two"}, {"step": "text", "text": "!"}]})");
    auto turn = start("hi");
    ASSERT_EQ(turn.wait_for(10s), std::future_status::ready);
    auto result = turn.get();
    ASSERT_TRUE(result.has_value()) << result.error().message;

    // Only what came after the last effective save is in the answer. The deltas " Two" and "!"
    // join to " Two!", and the leading space is dropped in the answer and the stored message,
    // while the event keeps it.
    EXPECT_EQ(result->assistant_message.content, "Two!");
    EXPECT_THAT(events(),
        ElementsAre("turnStarted", "thinkingDelta:hm", "textDelta:One", "textDelta: Two", "textDelta:!",
            "turnCompleted"));
    // The second save had nothing new to store.
    EXPECT_THAT(chat_texts(result->chat_id), ElementsAre("user hi", "assistant One", "assistant Two!"));
}

// A failed turn still returns a value: the error is put into the assistant's answer. The exact
// match also shows that neither the text before the failure nor the text after it ends up there.
TEST_F(ScriptedTurn, EndsAsAFailureWithTheScriptsErrorOrForAMessageWithoutScript)
{
    script(R"({"break": [{"step": "text", "text": "partial"}, {"step": "fail", "error": "boom"},
                         {"step": "text", "text": "never"}]})");
    struct Case {
        const char* message;
        const char* answer;
    };
    const Case cases[] = {
        { "break", "I could not complete that agent turn yet: boom" },
        { "unscripted", "I could not complete that agent turn yet: No scripted turn for this message." },
    };
    for (const auto& c : cases) {
        auto turn = start(c.message);
        EXPECT_EQ(answer_of(turn), c.answer) << c.message;
    }
    // Events of both turns are in one log, so this looks at the end of the unscripted one: a
    // failure closes with turnCompleted as well.
    EXPECT_EQ(events().back(), "turnCompleted");
}

TEST_F(ScriptedTurn, StopEndsASleepOrAWaitAndTheResentTurnCompletesAndCanBeStoppedAgain)
{
    script(R"({"sleep": [{"step": "sleep", "ms": 60000}, {"step": "text", "text": "late"}],
               "wait": [{"step": "wait_cancel", "after_ms": 200}],
               "again": [{"step": "text", "text": "done"}],
               "hold": [{"step": "wait_cancel"}]})");
    auto first = start("sleep");
    // The turn has to be running before it can be stopped, and its first event is the only source
    // of the chat id while the result is still pending.
    ASSERT_TRUE(app.events.wait_for_event("turnStarted"));
    auto chat_id = nlohmann::json::parse(app.events.events().front().payload)["chatId"].get<std::string>();
    ASSERT_TRUE(run_task(app.runtime, cancel_agent_turn(app.handle, std::string(account), chat_id)));
    // The script sleeps for 60 s and the helper waits 10 s, so getting an answer at all proves
    // that the stop cut the sleep short.
    EXPECT_EQ(answer_of(first), "I could not complete that agent turn yet: Agent turn cancelled.");

    // Stop, then send again at once, while the stopped turn still winds down.
    auto stopped = start("wait", chat_id);
    // Counts to two because the first turn's turnStarted is still in the log and would satisfy a
    // wait for just one. Gives up after 1000 tries of 5 ms, about 5 s.
    auto wait_started = [&] {
        for (int i = 0; i < 1000; ++i) {
            auto seen = events();
            if (std::count(seen.begin(), seen.end(), "turnStarted") == 2)
                return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    };
    ASSERT_TRUE(wait_started());
    ASSERT_TRUE(run_task(app.runtime, cancel_agent_turn(app.handle, std::string(account), chat_id)));
    auto resent = start("again", chat_id);
    // The resent turn must finish normally: the stop was meant for the turn before it in the same
    // chat and must not carry over.
    EXPECT_EQ(answer_of(resent), "done");
    EXPECT_EQ(answer_of(stopped), "I could not complete that agent turn yet: Agent turn cancelled.");

    auto held = start("hold", chat_id);
    // Starts as an error so that the loop runs at least once. The stop is retried because the new
    // turn may not be registered yet, and the first success ends the loop.
    auto cancelled = Result<void> { Error { "no turn" } };
    for (int i = 0; i < 1000 && !cancelled; ++i) {
        cancelled = run_task(app.runtime, cancel_agent_turn(app.handle, std::string(account), chat_id));
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(cancelled.has_value());
    // This wait has no end of its own, so the answer can only come from the stop.
    EXPECT_EQ(answer_of(held), "I could not complete that agent turn yet: Agent turn cancelled.");
}

}
