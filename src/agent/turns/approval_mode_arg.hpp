#pragma once

#include "agent/turns/tool_context.hpp"
#include "commands/args.hpp"

// `approvalMode` as the commands read it: "auto" or "approve", any other text refused by the reader.
template <>
struct ArgTraits<AgentApprovalMode> : EnumArgTraits<AgentApprovalMode, agent_approval_mode_names> { };
