/*
 * Drives one conversation with a child process over JSON-RPC and turns its messages into reply
 * text, tool runs and runtime events. run_codex_conversation starts the child, lets converse do
 * the handshake and the message loop, and ends the child whatever the outcome. In the loop a
 * message is a tool call, another request or a notification, tried in that order. A TurnText
 * gathers the answer throughout; its unsaved part is stored before each tool run and once more
 * when the turn completes. The first error stops the loop and becomes the result.
 */
#include "agent/providers/codex/codex_turn.hpp"

#include "agent/providers/codex/app_server.hpp"
#include "agent/tools/tool_runs.hpp"
#include "agent/turns/active_turns.hpp"
#include "agent/turns/runtime_event.hpp"
#include "agent/turns/tool_context.hpp"
#include "base/text.hpp"
#include "platform/app_handle.hpp"
#include "platform/runtime.hpp"
#include "platform/settings.hpp"

using nlohmann::json;

namespace {

constexpr std::string_view no_thread_id_text = "Codex app-server did not return a thread id.";
constexpr std::string_view turn_failed_text = "Codex turn failed.";
// What the app-server gets of a tool's output.
constexpr std::size_t tool_answer_limit = 16000;

// Null when the value is not an object or lacks the key, so lookups can be chained on untrusted
// shapes. The pointer reaches into `value` and lasts no longer than it does.
const json* member(const json& value, const char* key)
{
    if (!value.is_object())
        return nullptr;
    auto found = value.find(key);
    return found != value.end() ? &*found : nullptr;
}

const std::string* string_member(const json& value, const char* key)
{
    auto* found = member(value, key);
    return found && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

// The piece of answer text of an item/agentMessage/delta notification.
const std::string* delta_text(const json& params)
{
    // Three shapes are accepted, in this order: {"delta":"Hi"}, {"text":"Hi"} and
    // {"delta":{"text":"Hi"}}. A delta that is an object fails the first test and is reached only
    // when no string "text" stands beside it.
    if (auto* delta = string_member(params, "delta"))
        return delta;
    if (auto* text = string_member(params, "text"))
        return text;
    if (auto* delta = member(params, "delta"))
        return string_member(*delta, "text");
    return nullptr;
}

// The turn's text so far: all of it, and what is not yet stored in the chat.
struct TurnText {
    std::string reply;
    std::string unsaved;
    std::vector<AgentMessage> stored;

    void append(std::string_view text)
    {
        // Both grow by the same piece: `reply` keeps the whole answer for the outcome, while
        // `unsaved` is what the next save_text hands over.
        reply += text;
        unsaved += text;
    }
};

Task<Result<void>> save_text(const AgentToolContext& context, TurnText& text)
{
    // The lambda borrows `context` and `text` by reference, so both must outlive the work on the
    // pool.
    auto saved = co_await context.app.runtime.on_blocking_pool(
        [&] { return save_assistant_text_message(context, text.unsaved, text.stored); });
    co_return saved;
}

json initialize_params(const AgentToolContext& context)
{
    return { { "capabilities", { { "experimentalApi", true } } },
        { "clientInfo",
            { { "name", "tallowmere" }, { "title", "Tallowmere" },
                { "version", context.app.settings.version } } } };
}

json thread_start_params(const AppServerProcess& process, const std::vector<AgentToolDefinition>& tools)
{
    // The tools are offered here, once for the thread; turn_start_params does not repeat them.
    return {
        { "approvalPolicy", "untrusted" },
        { "cwd", process.working_directory.string() },
        { "dynamicTools", app_server_dynamic_tools(tools) },
        { "model", "gpt-5.5" },
        { "personality", "friendly" },
        { "sandbox", "read-only" },
        { "serviceName", "tallowmere" },
        { "sessionStartSource", "startup" },
    };
}

json turn_start_params(const std::string& thread_id, const std::string& input)
{
    // The read-only rule is stated again for the turn, in another form: an object of type
    // "readOnly" here, the plain string "read-only" in thread/start.
    return {
        { "approvalPolicy", "untrusted" },
        { "input", json::array({ { { "text", input }, { "type", "text" } } }) },
        { "sandboxPolicy", { { "type", "readOnly" } } },
        { "threadId", thread_id },
    };
}

// Runs the call through the executor and answers it with the request's own id.
Task<Result<void>> run_and_answer(
    const AgentToolContext& context, AppServerProcess& process, TurnText& text, AgentToolCall call)
{
    // Text that came before the call is stored before the tool runs, which keeps the two in order.
    // If the save fails, the tool does not run and the turn ends with that error.
    auto saved = co_await save_text(context, text);
    if (!saved)
        co_return saved.error();
    // A call the child can no longer hear the outcome of runs nothing, and none is written to it.
    if (process.output_gone.is_cancelled())
        co_return co_await app_server_exited_error(process);
    auto outcome = co_await run_tool_call_with_events(context, call);
    // Asked a second time because the child can exit while the tool runs; the outcome then has no
    // reader.
    if (process.output_gone.is_cancelled())
        co_return co_await app_server_exited_error(process);
    // A tool that failed is still an ordinary answer, with "success" false and its output as text,
    // so the turn goes on.
    json result { { "contentItems",
                      json::array({ { { "text", truncate_with_ellipsis(outcome.output, tool_answer_limit) },
                          { "type", "inputText" } } }) },
        { "success", outcome.success } };
    co_return co_await send_app_server_message(
        *process.input, std::move(call.provider_request_id), std::move(result));
}

// What a notification does to the turn: nothing, the end of the turn, or its failure.
enum class Notified { Continue, Completed };

Result<Notified> handle_notification(const AgentToolContext& context, TurnText& text, const json& message)
{
    auto* method_member = string_member(message, "method");
    // A message without a string "method" gets the empty name, matches no branch below and is
    // passed over like an unknown one.
    std::string_view method = method_member ? std::string_view(*method_member) : std::string_view();
    static const json no_params = json::object();
    auto* params_member = member(message, "params");
    // Missing params read as an empty object, so the lookups below find nothing instead of needing
    // their own checks.
    const json& params = params_member ? *params_member : no_params;

    if (method == "item/agentMessage/delta") {
        if (auto* piece = delta_text(params); piece && !piece->empty()) {
            text.append(*piece);
            emit_agent_runtime_event(context.app, TextDeltaEvent { context.chat_id, *piece });
        }
        return Notified::Continue;
    }
    if (method == "item/completed") {
        auto* item = member(params, "item");
        auto completed = item ? agent_message_item_text(*item) : std::nullopt;
        // The full text counts only while the reply is still blank; otherwise it would repeat what
        // the deltas brought. After deltas "Hel" and "lo", a completed item "Hello" adds nothing;
        // with no deltas before it, it becomes the reply. The test looks at the whole turn's
        // reply, not at this item's share.
        if (completed && trim_white_space(text.reply).empty()) {
            text.append(*completed);
            emit_agent_runtime_event(context.app, TextDeltaEvent { context.chat_id, *completed });
        }
        return Notified::Continue;
    }
    if (method == "turn/completed") {
        auto* turn_member = member(params, "turn");
        // Without a "turn" member the params themselves are read as the turn. Only the status
        // "failed" makes an error; any other status, or none, completes the turn.
        const json& turn = turn_member ? *turn_member : params;
        auto* status = string_member(turn, "status");
        if (status && *status == "failed") {
            auto* error = member(turn, "error");
            auto* failure = error ? string_member(*error, "message") : nullptr;
            return Error { failure ? *failure : std::string(turn_failed_text) };
        }
        return Notified::Completed;
    }
    if (method == "turn/failed" || method == "error" || method == "codex/event/error")
        return Error { tool_error_message(params) };
    return Notified::Continue;
}

Task<Result<AgentTurnOutcome>> converse(const AgentToolContext& context, AppServerProcess& process,
    const std::vector<AgentToolDefinition>& tools, const std::string& input)
{
    // The same limit goes to each of the three requests; the message loop waits by codex_message
    // instead.
    auto limit = context.timings.codex_request;
    auto initialized = co_await app_server_request(process, "initialize", initialize_params(context), limit);
    if (!initialized)
        co_return initialized.error();
    // A notification carries no id, so no answer is awaited: writing the line is the whole step.
    json notification { { "jsonrpc", "2.0" }, { "method", "initialized" }, { "params", json::object() } };
    auto notified = co_await write_app_server_line(*process.input, notification);
    if (!notified)
        co_return notified.error();

    auto thread
        = co_await app_server_request(process, "thread/start", thread_start_params(process, tools), limit);
    if (!thread)
        co_return thread.error();
    auto* thread_member = member(*thread, "thread");
    auto* thread_id = thread_member ? string_member(*thread_member, "id") : nullptr;
    // turn/start has to name the thread, so the conversation cannot go on without its id.
    if (!thread_id)
        co_return Error { std::string(no_thread_id_text) };
    process.thread_id = *thread_id;
    // By token, so that a turn replaced in its chat never lends its child to the newer entry.
    auto attached = attach_app_server_session(context.account_key.text, context.chat_id, context.turn_token,
        AppServerSession { *process.thread_id, process.input });
    if (!attached)
        co_return attached.error();

    auto started = co_await app_server_request(
        process, "turn/start", turn_start_params(*process.thread_id, input), limit);
    if (!started)
        co_return started.error();
    TurnText text;
    // The turn/start result can already hold message text. It joins the reply without a
    // TextDeltaEvent, and from then on the reply is not blank, so the text of a completed item is
    // no longer taken.
    if (auto present = app_server_turn_items_text(*started))
        text.append(*present);

    for (;;) {
        auto message
            = co_await wait_app_server_message(process, context.timings.codex_message, context.cancel);
        if (!message)
            co_return message.error();
        // Tested before the general request check: a tool call is answered by request id too, and
        // the branch below would answer it without running the tool.
        if (auto call = parse_app_server_tool_call(*message)) {
            auto answered = co_await run_and_answer(context, process, text, std::move(*call));
            if (!answered)
                co_return answered.error();
            continue;
        }
        if (is_app_server_request(*message)) {
            auto answered = co_await answer_app_server_request(*process.input, std::move(*message));
            if (!answered)
                co_return answered.error();
            continue;
        }
        // What is neither kind of request is treated as a notification and gets no answer.
        auto handled = handle_notification(context, text, *message);
        if (!handled)
            co_return handled.error();
        if (*handled == Notified::Completed)
            break;
    }

    // Stores what arrived after the last tool call; run_and_answer stored the text before it. A
    // failed save here fails the turn although the child completed it.
    auto saved = co_await save_text(context, text);
    if (!saved)
        co_return saved.error();
    co_return AgentTurnOutcome { std::move(text.reply), std::move(text.stored) };
}

}

std::optional<std::string> agent_message_item_text(const json& item)
{
    auto* type = string_member(item, "type");
    if (!type || (*type != "agentMessage" && *type != "agent_message"))
        return std::nullopt;
    if (auto* text = string_member(item, "text"))
        return *text;
    if (auto* content = string_member(item, "content"))
        return *content;
    return std::nullopt;
}

std::optional<std::string> app_server_turn_items_text(const json& result)
{
    auto* turn = member(result, "turn");
    auto* items = turn ? member(*turn, "items") : nullptr;
    if (!items || !items->is_array())
        return std::nullopt;
    std::string joined;
    // A flag rather than a test for empty `joined`, because an item with empty text still takes
    // its place: "", "B" gives a blank line and then "B".
    bool first = true;
    for (const auto& item : *items) {
        auto text = agent_message_item_text(item);
        if (!text)
            continue;
        if (!first)
            joined += "\n\n";
        joined += *text;
        first = false;
    }
    // Trimming serves only this test; the text returned keeps its white space.
    if (trim_white_space(joined).empty())
        return std::nullopt;
    return joined;
}

Task<Result<AgentTurnOutcome>> run_codex_conversation(
    const AgentToolContext& context, const std::vector<AgentToolDefinition>& tools, std::string input)
{
    auto process = start_app_server(context.app);
    if (!process)
        co_return process.error();
    // From here the process owns the child: a frame destroyed mid-turn still kills and reaps it.
    // Its tool calls watch the child: one waiting for approval is withdrawn when it exits.
    AgentToolContext watched = context;
    // Set on a copy because the caller's context is const; the copy lives in this frame for as
    // long as converse refers to it.
    watched.provider_gone = process->output_gone;
    auto outcome = co_await converse(watched, *process, tools, input);
    // converse reports failure as a value, so this line is reached after an error as well as after
    // a completed turn.
    co_await end_app_server(context.app, *process);
    co_return outcome;
}
