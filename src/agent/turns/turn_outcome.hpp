#pragma once

#include "agent/records/message.hpp"

#include <string>
#include <string_view>
#include <vector>

// What a turn's model side gives back when it succeeds: every piece of assistant text in arrival
// order, and the assistant messages it already stored in the chat, oldest first.
struct AgentTurnOutcome {
    std::string reply;
    std::vector<AgentMessage> stored_messages;
};

inline constexpr std::string_view empty_reply_text
    = "I completed the turn, but Codex did not return a text response.";

// The reply trimmed of white space, or empty_reply_text when nothing is left (for both providers).
std::string codex_empty_reply_text(std::string_view reply);
