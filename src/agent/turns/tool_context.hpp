#pragma once

#include "agent/records/agent_config.hpp"
#include "agent/turns/active_turns.hpp"
#include "agent/turns/cancel_signal.hpp"
#include "agent/turns/turn_timings.hpp"
#include "base/enum_table.hpp"
#include "store/data_key.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

struct AppHandle;

// Whether the agent may act on its own ("auto") or asks before every non-read tool ("approve").
enum class AgentApprovalMode { Auto, Approve, Count };
inline constexpr EnumTable<AgentApprovalMode> agent_approval_modes { {
    { AgentApprovalMode::Auto, "auto" },
    { AgentApprovalMode::Approve, "approve" },
} };
static_assert(is_enum_table(agent_approval_modes));

// The mode names in declaration order (what the argument reader accepts).
inline constexpr auto agent_approval_mode_names = enum_names(agent_approval_modes);

// One agent turn as the driver and every tool call of it see it. Built once by the turn command
// (or once per call by the direct tool command) and then only read, from the turn's task.
struct AgentToolContext {
    const AppHandle& app;
    std::string account_id;
    AccountKey account_key;
    AgentConfig config;
    std::string chat_id;
    std::string user_message_id;
    CancelReceiver cancel;
    AgentApprovalMode approval_mode = AgentApprovalMode::Auto;
    // The turn's registration, for attaching a Codex session to this turn's entry only.
    TurnToken turn_token;
    TurnTimings timings;
    // Set (or closed) once the provider's far side, a child process, is gone: a call that still
    // waits for the user's answer is withdrawn then, and none runs for a child that cannot hear
    // its outcome. None for a provider without one.
    std::optional<CancelReceiver> provider_gone;
};
