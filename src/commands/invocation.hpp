#pragma once

#include "base/result.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

struct AppHandle;

// A raw-bytes payload (an ArrayBuffer or typed array sent by the page).
struct RawBytes {
    std::vector<std::uint8_t> bytes;
};

using Payload = std::variant<nlohmann::json, RawBytes>;

// The answer of one call: `json` is the result as JSON text, or the error message as a JSON string
// with the failure's kind beside it.
struct CommandReply {
    bool ok = false;
    std::string json;
    std::optional<ErrorKind> kind {};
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
    // The same with the failure's kind, when it has one.
    void reject(const Error& error) const;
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
