#pragma once

#include "agent/records/message.hpp"
#include "commands/args.hpp"

// `role` as the message commands read it: one of message_role_names, any other text refused.
template <> struct ArgTraits<AgentMessageRole> : EnumArgTraits<AgentMessageRole, message_role_names> { };
