#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

// The readable summary of one tool call that tool cards, approval cards and the activity list show:
// an object of exactly these members (actionUrl, domain, primary, rows, secondary, sender,
// senderEmail, subject, threadId, unsubscribeAction, unsubscribeId, unsubscribeUrl), each null when
// it has no value, `rows` an array of {label, value}. It is stored with messages and activity, so its
// shape is a stored format. `output` is the tool's output text once it has run (ignored unless it is
// JSON). A Gmail tool's sender and subject come from that output, Gmail's answer, and never from the
// arguments a model wrote; without them the thread is named by its id. Pure; any thread.
nlohmann::json describe_tool_call(
    std::string_view tool, const nlohmann::json& arguments, std::optional<std::string_view> output);
