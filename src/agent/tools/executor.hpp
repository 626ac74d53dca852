#pragma once

#include "agent/tools/catalogue.hpp"
#include "base/locked.hpp"
#include "base/result.hpp"
#include "platform/task.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>

struct AgentToolContext;

// One tool call as a provider asked for it.
struct AgentToolCall {
    std::string tool;
    std::optional<std::string> call_id;
    // The provider's own id of the request; carried with the call, never read here.
    nlohmann::json provider_request_id;
    nlohmann::json arguments;
};

// How execute_agent_tool ended: the output or the error text, and the arguments the call ended
// with (the provider's, with the executor's `proposalId`, or as the user's answer left them).
struct ToolExecution {
    Result<std::string> output;
    nlohmann::json arguments;
};

// What runs the Gmail tools: the definition and the working arguments, on the turn's task.
using GmailToolRunner = std::function<Task<Result<std::string>>(
    const AgentToolContext&, const AgentToolDefinition&, const nlohmann::json&)>;

// The runner of the Gmail tools that the executor finds through AppHandle::gmail_tools: the shell
// owns one with the program's runner, tests install their own. With none (or an empty one), a
// Gmail tool fails with "No Gmail tool implementation for {name}".
class GmailTools {
public:
    GmailTools() = default;
    explicit GmailTools(GmailToolRunner runner)
        : m_runner(std::in_place, std::move(runner))
    { }

    void install(GmailToolRunner runner)
    {
        m_runner.with([&](GmailToolRunner& installed) { installed = std::move(runner); });
    }
    // A copy, so a runner installed meanwhile never ends one that is running.
    GmailToolRunner runner() const
    {
        return m_runner.with([](const GmailToolRunner& installed) { return installed; });
    }

private:
    Locked<GmailToolRunner> m_runner;
};

// What a call waiting for the user's answer ends with when the provider's child is gone meanwhile.
inline constexpr std::string_view provider_gone_text
    = "Withdrawn: the agent's program ended before this call was answered.";

// Runs one tool call of a turn: finds it among the account's tools, refuses it (a failed tool-call
// message and a "Blocked tool call" entry) when its arguments do not fit the tool's schema and
// limits, stores a rule proposal for the rule changes, passes the capability gate, waits for the
// user's answer, the turn's cancellation or the provider's end when the approval rule says so, records a
// destructive call nobody was asked about before it runs, runs the tool and records the outcome in the chat
// and the activity log. Never ends the turn: every failure is the call's error text. On the turn's task; the
// store's work goes to the blocking pool.
Task<ToolExecution> execute_agent_tool(const AgentToolContext& context, const AgentToolCall& call);
