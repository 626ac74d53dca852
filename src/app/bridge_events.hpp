#pragma once

#include "accounts/oauth.hpp"
#include "agent/records/rule_proposal.hpp"
#include "agent/tools/tool_runs.hpp"
#include "agent/turns/runtime_event.hpp"
#include "app/download_handler.hpp"
#include "base/error_kind.hpp"
#include "commands/reply_shape.hpp"
#include "mail/reminders/reminder_checker.hpp"
#include "mail/reminders/reminders.hpp"
#include "mail/unsubscribe_exec.hpp"

#include <array>
#include <string_view>

// What crosses the bridge beside the command rows, for its description: every event the core
// emits with the type of its payload, and the enumerations the page compares that no reply names.
// A new event: its name constant and payload record next to its emitter, one row here.

struct EventRow {
    std::string_view name;
    ShapeOf payload;
};

inline constexpr std::array<EventRow, 6> bridge_events { {
    { agent_runtime_event_name, shape<AgentRuntimeEvent> },
    { auth_complete_event, shape<std::optional<AccountEntry>> },
    { download_failed_event, shape<DownloadFailed> },
    { download_saved_event, shape<DownloadSaved> },
    { reminder_fired_event, shape<ReminderFired> },
    { reminders_unreadable_event, shape<RemindersUnreadable> },
} };

inline constexpr std::array<BridgeEnum, 3> bridge_only_enums { {
    bridge_enum(AgentRuleOperation {}),
    bridge_enum(ToolCallStatus {}),
    unsubscribe_actions,
} };

// The kinds a rejection carries (commands' failures, base/error_kind.hpp).
inline constexpr BridgeEnum bridge_error_kinds { "ErrorKind", error_kind_names };
