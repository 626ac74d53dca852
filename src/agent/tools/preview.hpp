#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ToolCardRow {
    std::string label;
    std::string value;
};

// The card of one tool call: what tool cards, approval cards and the activity list show of it,
// described here once and carried with the call (the approval request, the tool's start and
// completion, its stored message and activity entry). The page adds only what it alone knows
// (thread records it has loaded, label names) and draws it. Every member may be absent; `rows`
// holds only rows with a value, in the order the card shows them.
struct ToolCard {
    std::optional<std::string> action_url;
    std::optional<std::string> domain;
    std::optional<std::string> primary;
    std::vector<ToolCardRow> rows;
    std::optional<std::string> secondary;
    std::optional<std::string> sender;
    std::optional<std::string> sender_email;
    std::optional<std::string> subject;
    std::optional<std::string> thread_id;
    std::optional<std::string> unsubscribe_action;
    std::optional<std::string> unsubscribe_id;
    std::optional<std::string> unsubscribe_url;
};

// The card of a call of `tool`. `output` is the tool's output text once it has run (ignored unless
// it is JSON). A Gmail tool's sender and subject come from that output, Gmail's answer, and never
// from the arguments a model wrote; without them the thread is named by its id. A draft's card shows
// the recipients as the draft's headers will hold them. Pure; any thread.
ToolCard describe_tool_call(
    std::string_view tool, const nlohmann::json& arguments, std::optional<std::string_view> output);

// The one writer of a card, stored with messages and activity (a stored format) and sent in events:
// {actionUrl, domain, primary, rows: [{label, value}], secondary, sender, senderEmail, subject,
// threadId, unsubscribeAction, unsubscribeId, unsubscribeUrl}; every key is always written, absent
// values as null.
nlohmann::ordered_json to_reply_json(const ToolCard& card);
