#pragma once

#include "agent/records/agent_config_draft.hpp"

#include <nlohmann/json.hpp>

#include <string_view>
#include <vector>

// One tool the agent can offer a model. The three texts are constants of the catalogue; the record
// owns only its schema, whose objects keep their keys sorted (so it is always written that way).
struct AgentToolDefinition {
    std::string_view name;
    std::string_view title;
    std::string_view description;
    AgentCapability capability = AgentCapability::Read;
    nlohmann::json input_schema;
    bool destructive = false;
};

// The fifteen tools in their fixed order, built anew on every call.
std::vector<AgentToolDefinition> build_tool_catalogue();

// {name, title, description, capability, inputSchema, destructive}, in that order; the capability
// as its snake_case name.
nlohmann::ordered_json to_reply_json(const AgentToolDefinition& definition);

// The reply of list_agent_runtime_tools: the definitions in list order ([] for none).
nlohmann::ordered_json tool_list_response(const std::vector<AgentToolDefinition>& definitions);

// The tools as the Codex app-server takes them: {deferLoading: false, description, inputSchema,
// name} per definition, in list order ([] for none).
nlohmann::json app_server_dynamic_tools(const std::vector<AgentToolDefinition>& definitions);
