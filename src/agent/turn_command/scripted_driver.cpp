/*
 * Plays agent turns from a JSON script in builds that define TALLOWMERE_TEST_HOOKS. The script
 * maps message texts to lists of steps, and it is parsed and checked whole before a driver is made
 * from it. For each turn, play looks up the message and walks its steps, emitting events, running
 * tools and gathering text that a save step or the end of the turn stores. Turns share the parsed
 * script read-only, while each has its own outcome and unsaved text. The driver reaches the
 * program through turn_driver_slot.
 */
#include "agent/turn_command/scripted_driver.hpp"

#ifdef TALLOWMERE_TEST_HOOKS

#include "agent/tools/executor.hpp"
#include "agent/tools/tool_runs.hpp"
#include "agent/turns/cancel_signal.hpp"
#include "agent/turns/runtime_event.hpp"
#include "agent/turns/tool_context.hpp"
#include "base/strict_json.hpp"
#include "platform/app_handle.hpp"
#include "platform/files.hpp"
#include "platform/runtime.hpp"
#include "platform/test_env.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <vector>

namespace asio = boost::asio;

namespace {

// A new kind needs three more places: its name in step_kinds, its members in read_step and its
// action in play.
enum class StepKind { Text, Thinking, Save, Tool, WaitCancel, Sleep, Fail };

struct ScriptStep {
    StepKind kind = StepKind::Text;
    // The text of text and thinking, the tool's name, or the failure's error.
    std::string text;
    // Used by tool steps alone. Whatever JSON the script gives is taken as it is, with no check
    // that it is an object.
    nlohmann::json arguments = nlohmann::json::object();
    // The pause of a sleep step, or the time a wait_cancel step still takes after the cancel.
    std::chrono::milliseconds duration { 0 };
};

using TurnScript = std::map<std::string, std::vector<ScriptStep>, std::less<>>;

const std::map<std::string_view, StepKind> step_kinds {
    { "text", StepKind::Text },
    { "thinking", StepKind::Thinking },
    { "save", StepKind::Save },
    { "tool", StepKind::Tool },
    { "wait_cancel", StepKind::WaitCancel },
    { "sleep", StepKind::Sleep },
    { "fail", StepKind::Fail },
};

// The index counts from 0, so a fault in the second step for "hello" reads: turn script: step 1 of
// "hello": ...
Error step_error(std::string_view message, std::size_t index, std::string_view what)
{
    return Error { "turn script: step " + std::to_string(index) + " of \"" + std::string(message)
        + "\": " + std::string(what) };
}

// The error is only the end of a sentence; read_script puts the step and message in front through
// step_error. An empty string is accepted.
Result<std::string> string_member(const nlohmann::json& step, const char* key)
{
    auto found = step.find(key);
    if (found == step.end() || !found->is_string())
        return Error { std::string("needs a string `") + key + "`" };
    return found->get<std::string>();
}

// Whether a step must give a member; an optional duration left out is 0.
enum class Presence { Required, Optional };

Result<std::chrono::milliseconds> millis_member(
    const nlohmann::json& step, const char* key, Presence presence)
{
    auto found = step.find(key);
    if (found == step.end() && presence == Presence::Optional)
        return std::chrono::milliseconds(0);
    // Optional covers only a member left out. One that is present must still be a whole number
    // from 0 up: 250 passes, while -5, 2.5 and null fail.
    if (found == step.end() || !found->is_number_unsigned())
        return Error { std::string("needs a whole number of milliseconds `") + key + "`" };
    return std::chrono::milliseconds(found->get<std::uint64_t>());
}

// Checks one step and stops at its first fault. Members that the step's kind does not use are
// ignored without an error.
Result<ScriptStep> read_step(const nlohmann::json& step)
{
    if (!step.is_object())
        return Error { "is not an object" };
    auto name = string_member(step, "step");
    if (!name)
        return name.error();
    auto kind = step_kinds.find(*name);
    if (kind == step_kinds.end())
        return Error { "unknown step `" + *name + "`" };
    ScriptStep read { kind->second, {}, nlohmann::json::object(), {} };
    switch (read.kind) {
    case StepKind::Text:
    case StepKind::Thinking: {
        auto text = string_member(step, "text");
        if (!text)
            return text.error();
        read.text = std::move(*text);
        break;
    }
    case StepKind::Tool: {
        auto tool = string_member(step, "tool");
        if (!tool)
            return tool.error();
        read.text = std::move(*tool);
        if (auto arguments = step.find("arguments"); arguments != step.end())
            read.arguments = *arguments;
        break;
    }
    case StepKind::Fail: {
        auto error = string_member(step, "error");
        if (!error)
            return error.error();
        read.text = std::move(*error);
        break;
    }
    case StepKind::WaitCancel:
    case StepKind::Sleep: {
        // The member's name depends on the kind: sleep must give `ms`, while wait_cancel may give
        // `after_ms` and otherwise ends right after the cancel.
        auto duration = read.kind == StepKind::Sleep ? millis_member(step, "ms", Presence::Required)
                                                     : millis_member(step, "after_ms", Presence::Optional);
        if (!duration)
            return duration.error();
        read.duration = *duration;
        break;
    }
    case StepKind::Save:
        break;
    }
    return read;
}

Result<TurnScript> read_script(std::string_view text)
{
    auto json = parse_strict_json(text);
    if (!json)
        return Error { "turn script: " + json.error().message };
    if (!json->is_object())
        return Error { "turn script: expected an object from message texts to their steps" };
    TurnScript script;
    for (const auto& [message, steps] : json->items()) {
        if (!steps.is_array())
            return Error { "turn script: the steps of \"" + message + "\" are not an array" };
        // Makes the entry even when the array is empty, so a message with no steps is a turn that
        // ends with an empty reply, not an unknown message.
        auto& read = script[message];
        for (std::size_t i = 0; i < steps.size(); ++i) {
            auto step = read_step(steps[i]);
            if (!step)
                return step_error(message, i, step.error().message);
            read.push_back(std::move(*step));
        }
    }
    return script;
}

// Suspends the coroutine on its own executor, so no thread is held. It does not look at the turn's
// cancel signal; a caller that wants that races it.
Task<void> wait_for(std::chrono::milliseconds duration)
{
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
}

// Honours its cancellation slot (the timer does), so the turn's cancel can win the race.
Task<Result<void>> sleep_for(std::chrono::milliseconds duration)
{
    co_await wait_for(duration);
    co_return Result<void> {};
}

// Stores the text streamed since the last save as an assistant message of the turn.
Task<Result<void>> save_unsaved(
    const AgentToolContext& context, std::string& unsaved, AgentTurnOutcome& outcome)
{
    // Storing blocks, so it runs on the blocking pool. The lambda holds references, which relies
    // on this coroutine staying suspended until the work is done.
    auto saved = co_await context.app.runtime.on_blocking_pool(
        [&] { return save_assistant_text_message(context, unsaved, outcome.stored_messages); });
    co_return saved;
}

// Owns its share of the script and its copy of the content, but only refers to `context`, which
// must outlive the task.
Task<Result<AgentTurnOutcome>> play(
    std::shared_ptr<const TurnScript> script, const AgentToolContext& context, std::string content)
{
    // The whole message text must match a key exactly; nothing is trimmed or folded.
    auto found = script->find(content);
    if (found == script->end())
        co_return Error { std::string(no_scripted_turn_text) };
    AgentTurnOutcome outcome;
    std::string unsaved;
    int call_number = 0;
    for (const auto& step : found->second) {
        switch (step.kind) {
        case StepKind::Text:
            // The reply keeps all the text of the turn, `unsaved` only what came since the last
            // save. With text "A", save, text "B", the reply is "AB" and the stored messages are
            // "A" and "B".
            outcome.reply += step.text;
            unsaved += step.text;
            emit_agent_runtime_event(context.app, TextDeltaEvent { context.chat_id, step.text });
            break;
        case StepKind::Thinking:
            // Thinking is only shown: it enters neither the reply nor a stored message.
            emit_agent_runtime_event(context.app, ThinkingDeltaEvent { context.chat_id, step.text });
            break;
        case StepKind::Save: {
            auto saved = co_await save_unsaved(context, unsaved, outcome);
            if (!saved)
                co_return saved.error();
            break;
        }
        case StepKind::Tool: {
            // Numbers start at 1 in each turn, so the first call has the id "scripted-call-1" and
            // the JSON number 1.
            ++call_number;
            AgentToolCall call { step.text, "scripted-call-" + std::to_string(call_number),
                nlohmann::json(call_number), step.arguments };
            // The outcome is dropped, so a failed tool does not end the turn; a script that wants
            // that adds a fail step.
            co_await run_tool_call_with_events(context, call);
            // A provider hears a Stop during a call (an approval wait, say) once the call ends.
            if (context.cancel.is_cancelled())
                co_return cancel_error(CancelWait::Changed);
            break;
        }
        case StepKind::WaitCancel: {
            // Always ends the turn, so steps listed after a wait_cancel are not reached.
            auto how = co_await wait_cancel(context.cancel);
            // A provider winds down a little after the cancel; the turn must wait for it.
            co_await wait_for(step.duration);
            co_return cancel_error(how);
        }
        case StepKind::Sleep: {
            // A cancel ends the turn in the middle of the sleep; otherwise the next step follows
            // once the time is up.
            auto slept = co_await race_cancel(sleep_for(step.duration), context.cancel);
            if (!slept)
                co_return slept.error();
            break;
        }
        case StepKind::Fail:
            // Like the other early returns, this skips the final save: text since the last save is
            // not stored here, and the outcome is dropped, though messages already saved stay in
            // the store.
            co_return Error { step.text };
        }
    }
    // As the providers do at the end of a turn: what is left unsaved becomes the last message.
    auto saved = co_await save_unsaved(context, unsaved, outcome);
    if (!saved)
        co_return saved.error();
    co_return outcome;
}

}

Result<TurnDriver> scripted_turn_driver(std::string_view script_json)
{
    auto script = read_script(script_json);
    if (!script)
        return script.error();
    // Copies of the driver share this one script, and const keeps turns from changing it under
    // each other.
    auto shared = std::make_shared<const TurnScript>(std::move(*script));
    // Not a coroutine itself: the script travels into the coroutine's frame, which outlives the
    // std::function the slot handed out.
    return TurnDriver { [shared](const AgentToolContext& context, std::string content) {
        return play(shared, context, std::move(content));
    } };
}

Result<void> install_turn_script_from_environment()
{
    auto path = test_env("TALLOWMERE_TEST_TURN_SCRIPT");
    // Without the variable there is no script: the slot is left alone and the call succeeds.
    if (path.empty())
        return {};
    auto text = read_file(path);
    if (!text)
        return text.error();
    // Reading has two ways to miss: an error above, and an empty optional for a file that does not
    // exist. With the variable set, both are failures.
    if (!*text)
        return Error { "turn script: no file at " + path };
    auto driver = scripted_turn_driver(**text);
    if (!driver)
        return driver.error();
    // Filled last, so a script that cannot be read or parsed leaves the slot as it was.
    turn_driver_slot().fill(std::move(*driver));
    return {};
}

#endif
