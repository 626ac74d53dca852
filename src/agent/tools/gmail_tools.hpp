#pragma once

#include "base/result.hpp"
#include "platform/task.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

struct AgentToolContext;
struct AgentToolDefinition;

// The Gmail tools: the account's access token (refreshed when due), then exactly one Gmail
// request built from the arguments, whose answer is the output as compact JSON with sorted keys.
// Every wait races the turn's cancel signal. On the turn's task.
Task<Result<std::string>> execute_gmail_tool(
    const AgentToolContext& context, const AgentToolDefinition& definition, const nlohmann::json& arguments);

// The draft as Gmail's `raw`, unpadded base64url of a 7-bit message: CR LF lines, To, Subject, Cc
// and Bcc (the last two only when given) folded and encoded, the body a quoted-printable UTF-8
// text part.
std::string build_plain_text_draft(const std::vector<std::string>& to, const std::vector<std::string>& cc,
    const std::vector<std::string>& bcc, std::string_view subject, std::string_view body);
