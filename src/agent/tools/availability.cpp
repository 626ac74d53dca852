/*
 * Decides what the agent may do with the catalogue's tools: which ones are listed for an account,
 * whether a call passes, and whether it waits for the user. Listing filters a fresh catalogue
 * through withheld_tool_reason, so a tool is listed exactly when there is no reason against it. A
 * call is judged against the configuration in its context, and the verdict is written to the
 * activity record before the caller gets it. The approval rule is a separate question and writes
 * nothing.
 */
#include "agent/tools/availability.hpp"

#include "agent/records/config_store.hpp"
#include "agent/turns/record_agent_activity.hpp"
#include "agent/turns/tool_context.hpp"

#include <algorithm>

namespace {

constexpr std::string_view send_refusal = "Send actions are not available to the agent.";

bool has_capability(const AgentConfig& config, AgentCapability capability)
{
    return std::ranges::find(config.capabilities, capability) != config.capabilities.end();
}

// What a capability lets the agent do, as the sentence "The agent may not …" ends.
std::string_view capability_deed(AgentCapability capability)
{
    switch (capability) {
    case AgentCapability::Read:
        return "read mail";
    case AgentCapability::Draft:
        return "write drafts";
    case AgentCapability::Archive:
        return "archive mail";
    case AgentCapability::MarkRead:
        return "mark mail read or unread";
    case AgentCapability::Label:
        return "change labels";
    case AgentCapability::Unsubscribe:
        return "unsubscribe from mailing lists";
    case AgentCapability::Trash:
        return "move mail to the trash";
    case AgentCapability::Count:
        // Count is no real capability; it is listed so the switch names each enumerator, and it
        // ends in the neutral words below, which still fit the sentence may_not builds.
        break;
    }
    return "do that";
}

std::string may_not(std::string_view deed)
{
    return "The agent may not " + std::string(deed) + ": that is turned off in the agent's settings.";
}

} // namespace

std::optional<std::string> withheld_tool_reason(
    const AgentConfig& config, const AgentToolDefinition& definition)
{
    // The capability is tested first, so a rule tool in a configuration without Read is explained
    // as "read mail", whatever the rule switch says.
    if (!has_capability(config, definition.capability))
        return may_not(capability_deed(definition.capability));
    // This goes by runner, not by rule change, so list_rules is withheld along with the three
    // tools that change rules.
    if (definition.handling.runner == AgentToolRunner::Rules && !config.allow_agent_rule_management)
        return may_not("change its rules");
    return std::nullopt;
}

std::vector<AgentToolDefinition> tool_list_for_turn(const AgentConfig& config)
{
    auto tools = build_tool_catalogue();
    std::erase_if(tools,
        [&](const AgentToolDefinition& tool) { return withheld_tool_reason(config, tool).has_value(); });
    return tools;
}

Result<void> check_tool_capability(const AgentToolContext& context, const AgentToolDefinition& definition)
{
    // Matches anywhere in the name and comes before the capability test: a tool called
    // "gmail_send_draft" would be refused even with Draft granted.
    if (definition.name.find("send") != std::string_view::npos)
        return block_tool_call(context, definition, send_refusal);
    if (!has_capability(context.config, definition.capability))
        return block_tool_call(context, definition, may_not(capability_deed(definition.capability)));
    AgentActivityDetails details {
        .capability = std::string(enum_row(agent_capabilities, definition.capability).display_name),
        .tool = std::string(definition.name),
    };
    return record_agent_activity(context, AgentActivityKind::PermissionCheck, AgentActivityStatus::Succeeded,
        "Allowed tool call", details);
}

Error block_tool_call(
    const AgentToolContext& context, const AgentToolDefinition& definition, std::string_view reason)
{
    AgentActivityDetails details { .reason = std::string(reason), .tool = std::string(definition.name) };
    auto recorded = record_agent_activity(context, AgentActivityKind::PermissionCheck,
        AgentActivityStatus::Blocked, "Blocked tool call", details);
    // The call fails on both paths; only the text differs.
    if (!recorded)
        return recorded.error();
    return Error { std::string(reason) };
}

bool tool_requires_approval(const AgentToolContext& context, const AgentToolDefinition& definition)
{
    switch (definition.handling.approval) {
    case AgentToolApproval::Never:
        return false;
    case AgentToolApproval::InApproveMode:
        return context.approval_mode == AgentApprovalMode::Approve;
    case AgentToolApproval::Always:
        // Leaves the switch for the final return, so a value outside the three enumerators asks
        // the user too.
        break;
    }
    return true;
}

Result<nlohmann::ordered_json> list_agent_runtime_tools(const AppHandle& app, std::string_view account_id)
{
    auto config = load_agent_config(app, account_id);
    if (!config)
        return config.error();
    // Two layers: the outer result says whether loading worked, the inner optional whether the
    // account has a configuration at all.
    if (!config->has_value())
        return Error { "Configure the agent before listing tools." };
    return tool_list_response(tool_list_for_turn(**config));
}
