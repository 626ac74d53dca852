#pragma once

#include "agent/turns/turn_outcome.hpp"
#include "base/result.hpp"
#include "platform/task.hpp"

#include <string>

struct AgentToolContext;

// The model side of one agent turn, on the turn's task: picks the provider of the account's
// configuration, lets every tool call the model asks for run through the executor, and gives the
// turn's text with the assistant messages it stored on the way, or the turn's one error text.
Task<Result<AgentTurnOutcome>> drive_agent_turn(const AgentToolContext& context, std::string content);
