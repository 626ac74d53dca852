#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The editable form of an account's agent configuration, as the page saves it, and the
// enumerations it carries. Each enum value is written and read as its exact lower-case text; the
// name tables below list them in declaration order (index = enum value).

enum class AgentAccessScope { Inbox, SelectedLabels, AllMail };
inline constexpr std::array<std::string_view, 3> agent_access_scope_names { "inbox", "selected_labels",
    "all_mail" };

enum class AgentCapability { Read, Draft, Archive, MarkRead, Label, Unsubscribe, Trash };
inline constexpr std::array<std::string_view, 7> agent_capability_names { "read", "draft", "archive",
    "mark_read", "label", "unsubscribe", "trash" };

enum class AgentCheckFrequency { Manual, Every15Minutes, Every30Minutes, Every60Minutes, Daily };
inline constexpr std::array<std::string_view, 5> agent_check_frequency_names { "manual", "15m", "30m", "60m",
    "daily" };

enum class AgentProviderId { Codex, Ollama };
inline constexpr std::array<std::string_view, 2> agent_provider_id_names { "codex", "ollama" };

// One custom rule: an id chosen by whoever made it (not validated, not unique) and its text.
struct AgentRule {
    std::string id;
    std::string text;

    bool operator==(const AgentRule&) const = default;
};

// Field order is the order of the JSON array form and of the missing-field checks.
struct AgentConfigDraft {
    AgentAccessScope access_scope = AgentAccessScope::Inbox;
    std::vector<std::string> included_label_ids;
    std::vector<std::string> excluded_label_ids;
    std::vector<AgentCapability> capabilities;
    AgentCheckFrequency check_frequency = AgentCheckFrequency::Manual;
    AgentProviderId provider_id = AgentProviderId::Codex;
    std::optional<std::string> ollama_model;
    bool allow_agent_rule_management = false;
    std::vector<AgentRule> rules;
};
