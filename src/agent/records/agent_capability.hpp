#pragma once

#include "base/enum_table.hpp"
#include "commands/reply_shape.hpp"

#include <array>
#include <string_view>

// What the agent may do on an account's mail; a tool names the one it needs.
enum class AgentCapability { Read, Draft, Archive, MarkRead, Label, Unsubscribe, Trash, Count };

// Whether every saved configuration has the capability whatever the draft chose, and where the
// clean-up puts it when the draft left it out (the page shows these rows ticked and locked).
enum class CapabilityLock { None, First, Last };

struct AgentCapabilityRow {
    AgentCapability value;
    std::string_view name;
    // How the activity log names it.
    std::string_view display_name;
    CapabilityLock lock;
};

inline constexpr EnumTable<AgentCapability, AgentCapabilityRow> agent_capabilities { {
    { AgentCapability::Read, "read", "Read", CapabilityLock::First },
    { AgentCapability::Draft, "draft", "Draft", CapabilityLock::None },
    { AgentCapability::Archive, "archive", "Archive", CapabilityLock::None },
    { AgentCapability::MarkRead, "mark_read", "MarkRead", CapabilityLock::None },
    { AgentCapability::Label, "label", "Label", CapabilityLock::None },
    { AgentCapability::Unsubscribe, "unsubscribe", "Unsubscribe", CapabilityLock::Last },
    { AgentCapability::Trash, "trash", "Trash", CapabilityLock::None },
} };
static_assert(is_enum_table(agent_capabilities));

inline constexpr auto agent_capability_names = enum_names(agent_capabilities);
constexpr BridgeEnum bridge_enum(AgentCapability)
{
    return { "Capability", agent_capability_names };
}
