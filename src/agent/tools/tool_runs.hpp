#pragma once

#include "agent/records/message.hpp"
#include "agent/tools/catalogue.hpp"
#include "agent/tools/executor.hpp"
#include "base/enum_table.hpp"
#include "base/result.hpp"
#include "platform/task.hpp"
#include "store/data_key.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct AgentToolContext;
struct AppHandle;

// Running one tool call for a provider, and the chat messages that show tool calls.

// How a tool call ended, for the provider: the whole output, or the whole error text.
struct ToolRunOutcome {
    bool success = false;
    std::string output;
};

// The states of a tool-call message; "_" reads as a space in its summary.
enum class ToolCallStatus { ApprovalRequired, Approved, Denied, Cancelled, Succeeded, Failed, Count };
inline constexpr EnumTable<ToolCallStatus> tool_call_statuses { {
    { ToolCallStatus::ApprovalRequired, "approval_required" },
    { ToolCallStatus::Approved, "approved" },
    { ToolCallStatus::Denied, "denied" },
    { ToolCallStatus::Cancelled, "cancelled" },
    { ToolCallStatus::Succeeded, "succeeded" },
    { ToolCallStatus::Failed, "failed" },
} };
static_assert(is_enum_table(tool_call_statuses));
inline constexpr auto tool_call_status_names = enum_names(tool_call_statuses);
constexpr BridgeEnum bridge_enum(ToolCallStatus)
{
    return { "ToolCallStatus", tool_call_status_names };
}

// What the page and the stored part show of an output: its first 1200 scalar values, then "...".
inline constexpr std::size_t tool_output_preview_limit = 1200;

// A stored message's tool-call parts with the cards this core describes from their stored tool,
// arguments and output, so a card an older writer stored (its layout, perhaps the model's words)
// never reaches the page. A part whose stored output was cut keeps the card stored with it, made
// from the whole output, unless the card names a thread: that one is Gmail's answer alone, and the
// cut output is what the page has always drawn it from. Every other part is left as it is.
void describe_stored_tool_parts(nlohmann::json& parts);

// Emits toolStarted (the provider's arguments), runs the call through execute_agent_tool, emits
// toolCompleted (the arguments the call ended with, the output cut, its preview), and gives the
// provider the whole text. Never fails: a failed tool is a failed result. On the turn's task.
Task<ToolRunOutcome> run_tool_call_with_events(const AgentToolContext& context, const AgentToolCall& call);

// Stores a new tool-call message (role tool, one tool_call part) in the context's chat. Blocking.
Result<AgentMessage> insert_tool_call_message(const AgentToolContext& context,
    const AgentToolDefinition& definition, const nlohmann::json& arguments, ToolCallStatus status,
    std::optional<std::string_view> output, std::optional<std::string_view> request_id);

// The same without a request id, the message itself dropped.
Result<void> insert_tool_call_message_checked(const AgentToolContext& context,
    const AgentToolDefinition& definition, const nlohmann::json& arguments, ToolCallStatus status,
    std::optional<std::string_view> output);

// Rewrites an approval message's one part: the new status and arguments, no output, the request id
// kept. "Message not found" when the message is not in that chat. Blocking.
Result<AgentMessage> update_tool_call_message(const AppHandle& app, const AccountKey& account_key,
    std::string_view chat_id, std::string_view message_id, const AgentToolDefinition& definition,
    const nlohmann::json& arguments, std::string_view request_id, ToolCallStatus status);

// Stores the text a model streamed so far as an assistant message and clears `buffer`; a blank
// buffer is only cleared. On a failure the buffer stays as it was. Blocking.
Result<void> save_assistant_text_message(
    const AgentToolContext& context, std::string& buffer, std::vector<AgentMessage>& stored_messages);
