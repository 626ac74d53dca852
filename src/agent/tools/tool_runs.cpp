/*
 * Builds the JSON part that shows a tool call in the chat, stores and rewrites the messages that
 * hold it, and reports a running call through events. New messages and rewritten approval messages
 * share one part builder, so both carry the same members. Running a call and storing a message are
 * separate steps: run_tool_call_with_events emits its events but inserts no message itself. Cards
 * in stored parts can be described again later from the tool name, arguments and output kept
 * beside them.
 */
#include "agent/tools/tool_runs.hpp"

#include "agent/tools/preview.hpp"
#include "agent/turns/runtime_event.hpp"
#include "agent/turns/tool_context.hpp"
#include "base/text.hpp"
#include "store/db.hpp"

#include <array>

namespace {

using nlohmann::json;

// The card is described from the whole output while the `output` member holds the cut one, so a
// long result can have a card that its stored text alone could not give.
json tool_call_part(const AgentToolDefinition& definition, const json& arguments, ToolCallStatus status,
    std::optional<std::string_view> output, std::optional<std::string_view> request_id)
{
    // Only the summary gets the spaced form: approval_required reads "approval required" after the
    // title, while `status` keeps the underscore.
    std::string label(name_of(tool_call_statuses, status));
    std::ranges::replace(label, '_', ' ');
    return json {
        { "arguments", arguments },
        { "display", to_reply_json(describe_tool_call(definition.name, arguments, output)) },
        { "output",
            output ? json(truncate_with_ellipsis(*output, tool_output_preview_limit)) : json(nullptr) },
        { "requestId", request_id ? json(*request_id) : json(nullptr) },
        { "status", name_of(tool_call_statuses, status) },
        { "summary", std::string(definition.title) + " " + label },
        { "title", definition.title },
        { "tool", definition.name },
        { "type", "tool_call" },
    };
}

// The pointer leads into `object` and lives no longer than the member does. A member holding JSON
// null gives a non-null pointer, so callers still check the type.
const json* member(const json& object, std::string_view key)
{
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

bool names_a_thread(std::string_view tool)
{
    const AgentToolHandling* handling = find_tool_handling(tool);
    if (handling == nullptr)
        return false;
    return handling->preview == ToolCardKind::ReadThread || handling->preview == ToolCardKind::ChangeThread
        || handling->preview == ToolCardKind::LabelThread;
}

// Whether a stored card has this core's shape: a card of an older core has no kind.
bool is_current_card(const json* display)
{
    if (display == nullptr || !display->is_object())
        return false;
    const json* kind = member(*display, "kind");
    return kind != nullptr && kind->is_string();
}

} // namespace

void describe_stored_tool_parts(json& parts)
{
    if (!parts.is_array())
        return;
    for (auto& part : parts) {
        // A missing `type` reads as null, which differs from "tool_call", so such a part is
        // skipped without an exception.
        if (!part.is_object() || part.value("type", json()) != "tool_call")
            continue;
        const json* tool = member(part, "tool");
        if (tool == nullptr || !tool->is_string())
            continue;
        const std::string& name = tool->get_ref<const std::string&>();
        const json* arguments = member(part, "arguments");
        const json* output = member(part, "output");
        std::optional<std::string_view> text;
        if (output != nullptr && output->is_string())
            text = output->get_ref<const std::string&>();
        // Counted in scalar values, as the cut was made. An output of 1200 is stored whole and is
        // not above the limit; one of 1201 is stored as 1200 plus the dots, which is.
        bool cut = text && count_scalars(*text) > tool_output_preview_limit;
        if (cut && is_current_card(member(part, "display")) && !names_a_thread(name))
            continue;
        // `name` and `text` refer into this same part, so only `display` may be written here.
        // Missing arguments are described as an empty object.
        part["display"] = to_reply_json(
            describe_tool_call(name, arguments == nullptr ? json::object() : *arguments, text));
    }
}

Task<ToolRunOutcome> run_tool_call_with_events(const AgentToolContext& context, const AgentToolCall& call)
{
    emit_agent_runtime_event(context.app,
        ToolStartedEvent { context.chat_id, call.tool, call.arguments,
            describe_tool_call(call.tool, call.arguments, std::nullopt) });
    auto ran = co_await execute_agent_tool(context, call);
    bool success = ran.output.has_value();
    // Success and failure become one text here, which is why a failed tool still yields an
    // ordinary outcome.
    std::string text = success ? std::move(ran.output).value() : ran.output.error().message;
    // Uses ran.arguments, not call.arguments, since the executor may have added members. The event
    // must be built before `text` is moved into the outcome.
    emit_agent_runtime_event(context.app,
        tool_completed_event(context.chat_id, call.tool, ran.arguments, success, text,
            describe_tool_call(call.tool, ran.arguments, text)));
    co_return ToolRunOutcome { success, std::move(text) };
}

Result<AgentMessage> insert_tool_call_message(const AgentToolContext& context,
    const AgentToolDefinition& definition, const json& arguments, ToolCallStatus status,
    std::optional<std::string_view> output, std::optional<std::string_view> request_id)
{
    auto connection = open_agent_database(context.app);
    if (!connection)
        return connection.error();
    json part = tool_call_part(definition, arguments, status, output, request_id);
    // Copied out first: the part is moved in the same call that takes the summary, and the order
    // in which arguments are evaluated is not fixed.
    std::string summary = part["summary"].get<std::string>();
    return append_message(*connection, context.account_key, context.chat_id, AgentMessageRole::Tool,
        json::array({ std::move(part) }), summary);
}

Result<void> insert_tool_call_message_checked(const AgentToolContext& context,
    const AgentToolDefinition& definition, const json& arguments, ToolCallStatus status,
    std::optional<std::string_view> output)
{
    auto stored = insert_tool_call_message(context, definition, arguments, status, output, std::nullopt);
    if (!stored)
        return stored.error();
    return {};
}

Result<AgentMessage> update_tool_call_message(const AppHandle& app, const AccountKey& account_key,
    std::string_view chat_id, std::string_view message_id, const AgentToolDefinition& definition,
    const json& arguments, std::string_view request_id, ToolCallStatus status)
{
    json part = tool_call_part(definition, arguments, status, std::nullopt, request_id);
    auto connection = open_agent_database(app);
    if (!connection)
        return connection.error();
    return update_message_parts(
        *connection, account_key, chat_id, message_id, json::array({ std::move(part) }));
}

Result<void> save_assistant_text_message(
    const AgentToolContext& context, std::string& buffer, std::vector<AgentMessage>& stored_messages)
{
    auto text = trim_white_space(buffer);
    if (text.empty()) {
        buffer.clear();
        return {};
    }
    auto connection = open_agent_database(context.app);
    if (!connection)
        return connection.error();
    auto stored = add_text_message(
        *connection, context.account_key, context.chat_id, AgentMessageRole::Assistant, text);
    if (!stored)
        return stored.error();
    stored_messages.push_back(std::move(stored).value());
    // Cleared only once the message is stored, so a failed save can be tried again and a later
    // save does not store the same text twice.
    buffer.clear();
    return {};
}
