#pragma once

#include "agent/records/agent_config_draft.hpp"
#include "agent/records/rule_proposal.hpp"
#include "agent/records/tool_card.hpp"
#include "base/result.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>
#include <vector>

// When a call of a tool waits for the user's answer.
enum class AgentToolApproval {
    Never, // reads, and the suggestions the user acts on later in their own list
    InApproveMode, // a change to the mailbox: asks when the account's mode is "approve"
    Always, // a rule change: asks in every mode
};

// What runs a call of a tool, and so how its outcome is logged.
enum class AgentToolRunner {
    Rules, // execute_rule_tool, on the blocking pool
    Unsubscribes, // execute_unsubscribe_tool, on the blocking pool
    ActionItem, // execute_action_item_tool, on the blocking pool
    Gmail, // the installed Gmail tool runner, on the turn's task
};

struct GmailCall;

// A Gmail tool's one request, made from a call's arguments (gmail_requests.hpp).
using GmailToolRequest = Result<GmailCall> (*)(const nlohmann::json& arguments);

// What the core does with a call of a tool, beside what the model and the page are told of it.
struct AgentToolHandling {
    AgentToolApproval approval = AgentToolApproval::Always;
    AgentToolRunner runner = AgentToolRunner::Rules;
    // Which card describe_tool_call writes for a call of it.
    ToolCardKind preview = ToolCardKind::ThreadOnly;
    // The rule change a call proposes; the executor stores it as a proposal before asking.
    std::optional<AgentRuleOperation> rule_change;
    // The request a call of a Gmail tool sends; a Gmail row always names one, no other row does.
    GmailToolRequest gmail_request = nullptr;
};

// One tool the agent can offer a model. Its texts are constants of the catalogue; the record
// owns only its schema, whose objects keep their keys sorted (so it is always written that way).
struct AgentToolDefinition {
    std::string_view name;
    std::string_view title;
    std::string_view description;
    AgentCapability capability = AgentCapability::Read;
    nlohmann::json input_schema;
    bool destructive = false;
    AgentToolHandling handling;
};

// The tools in their fixed order, built anew on every call.
std::vector<AgentToolDefinition> build_tool_catalogue();

// The handling of the catalogue's tool called `name` (whole name, byte for byte), or null: a name
// the catalogue does not hold is no tool.
const AgentToolHandling* find_tool_handling(std::string_view name);

// Its reply, in this order; the capability as its snake_case name, the schema's keys ascending.
constexpr auto reply_fields(const AgentToolDefinition*)
{
    using D = AgentToolDefinition;
    return reply_record<D>("AgentToolDefinition", field("name", &D::name), field("title", &D::title),
        field("description", &D::description), field("capability", &D::capability),
        field("inputSchema", &D::input_schema), field("destructive", &D::destructive));
}

// The reply of list_agent_runtime_tools: the definitions in list order ([] for none).
nlohmann::ordered_json tool_list_response(const std::vector<AgentToolDefinition>& definitions);

// The tools as the Codex app-server takes them: {deferLoading: false, description, inputSchema,
// name} per definition, in list order ([] for none).
nlohmann::json app_server_dynamic_tools(const std::vector<AgentToolDefinition>& definitions);
