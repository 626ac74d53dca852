#pragma once

#include "base/result.hpp"
#include "commands/invocation.hpp"

#include <cstdint>
#include <string>
#include <string_view>

// One call as the top frame's bridge posts it: {secret, page, id, cmd, payload[, raw: true]}.
// `page` names the page load that sent it, so its answer never reaches a later page.
struct BridgeCall {
    std::uint64_t page = 0;
    std::uint64_t id = 0;
    std::string name;
    Payload payload;
};

// Reads a posted message. Anything but a well-formed message carrying `secret` is refused: only
// the bridge in our own top frame knows the secret, so frames and other pages cannot call the core.
Result<BridgeCall> parse_bridge_message(std::string_view text, std::string_view secret);

// A new 128-bit secret for this run, as 32 lowercase hex digits.
std::string make_bridge_secret();
