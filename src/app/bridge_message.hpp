#pragma once

#include "base/result.hpp"
#include "commands/invocation.hpp"
#include "platform/secret.hpp"

#include <cstdint>
#include <optional>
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
// A payload nested deeper than 64 levels, or a message larger than 16 MiB, is refused with
// "Refused a bridge message: it is nested deeper than 64 levels or larger than 16 MiB" before any
// of it is built; a lone UTF-16 surrogate escape (a string cut inside an emoji) reads as U+FFFD.
Result<BridgeCall> parse_bridge_message(std::string text, std::string_view secret);

// Where a message that parse_bridge_message() refused came from, so that its call can be answered
// with the refusal instead of waiting for ever: found when the message's first level carries
// `secret`, a `page` and an `id`, whatever follows them. Nothing for anyone else's messages.
struct CallAddress {
    std::uint64_t page = 0;
    std::uint64_t id = 0;
};
std::optional<CallAddress> find_call_address(std::string_view text, std::string_view secret);

// A new 128-bit secret for this run, as 32 lowercase hex digits.
Secret make_bridge_secret();
