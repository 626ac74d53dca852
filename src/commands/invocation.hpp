#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

struct AppHandle;

// A raw-bytes payload (an ArrayBuffer or typed array sent by the page).
struct RawBytes {
    std::vector<std::uint8_t> bytes;
};

using Payload = std::variant<nlohmann::json, RawBytes>;

// The answer of one call: `json` is the result as JSON text, or the error message as a JSON string.
struct CommandReply {
    bool ok = false;
    std::string json;
};

// Answers one page call exactly once, from any thread. Copies share the one answer.
class ReplyChannel {
public:
    using Deliver = std::function<void(CommandReply)>;

    explicit ReplyChannel(Deliver deliver);

    // Resolves the call with `json_text` (already valid compact JSON).
    void resolve(std::string json_text) const;
    // Rejects the call with `message` as a JSON string, unchanged.
    void reject(const std::string& message) const;
    void send(CommandReply reply) const;

    bool answered() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// One page call of an application command, owned by the dispatcher once handed to it.
struct Invocation {
    std::string name;
    Payload payload;
    ReplyChannel reply;
    AppHandle* app = nullptr; // taken from the calling web view, never from the payload
};
