#pragma once

#include "base/result.hpp"
#include "platform/task.hpp"

#include <nlohmann/json.hpp>

#include <string>

struct AgentToolContext;
struct AgentToolDefinition;

// The Gmail tools: the account's access token (refreshed when due), then exactly one Gmail
// request, the one the definition's row names, built from the arguments; its answer is the output
// as compact JSON with sorted keys. Every wait races the turn's cancel signal. On the turn's task.
Task<Result<std::string>> execute_gmail_tool(
    const AgentToolContext& context, const AgentToolDefinition& definition, const nlohmann::json& arguments);
