#pragma once

#include "agent/records/tool_card.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

// The card of a call of `tool`. `output` is the tool's output text once it has run (ignored unless
// it is JSON). A Gmail tool's sender and subject come from that output, Gmail's answer, and never
// from the arguments a model wrote; without them the thread is named by its id. A draft's card shows
// the recipients as the draft's headers will hold them. Pure; any thread.
ToolCard describe_tool_call(
    std::string_view tool, const nlohmann::json& arguments, std::optional<std::string_view> output);
