#pragma once

#include "base/result.hpp"

#include <span>
#include <string>
#include <string_view>

struct AgentToolContext;
struct AgentToolDefinition;

// The texts a turn gives its model besides the tools: the system prompt, the recent chat history
// and the request. Built anew for every turn; nothing is cached.

// A rule's key: its words joined by single spaces, lower-cased. Rules with one key are one rule.
std::string rule_key(std::string_view text);

// The chat's last 12 messages, oldest first, as "User: …", "Assistant: …", "System: …" or
// "Tool: …", separated by one empty line; "" for an empty chat. Blocking (SQLite); the store's text.
Result<std::string> load_chat_transcript(const AgentToolContext& context);

// The transcript, or "No prior messages." when it is blank.
std::string chat_history(std::string_view transcript);

// "Recent local chat history:\n", the history, "\n\nCurrent user request:\n", the request.
std::string build_worker_prompt(std::string_view transcript, std::string_view request);

// The 30-line instructions with the account's rules (the configuration's, then the stored active
// ones, one line per rule key, first text kept) and one line per offered tool. Never fails: rules
// that cannot be read are left out, and an unreadable configuration gives way to the context's.
// Blocking (SQLite).
std::string build_system_prompt(const AgentToolContext& context, std::span<const AgentToolDefinition> tools);

// The system prompt, "\n\nRecent local chat history:\n", the history, "\n\nCurrent user request:\n"
// and the request; the transcript's error otherwise. Blocking (SQLite).
Result<std::string> build_codex_turn_input(
    const AgentToolContext& context, std::string_view request, std::span<const AgentToolDefinition> tools);
