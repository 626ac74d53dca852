#pragma once

#include "agent/turns/cancel_signal.hpp"
#include "base/result.hpp"
#include "platform/task.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class AppServerStdin;
struct AppHandle;

// The process-wide registry of running agent turns, keyed by account key ":" chat id. Its lock is
// held for one map operation only, never across a wait or any I/O.

inline constexpr std::string_view turn_state_unavailable_text = "Agent turn state is unavailable.";
inline constexpr std::string_view no_active_turn_text = "No active agent turn is running for this chat.";

// Names one registration. A later turn of the same chat gets a new token, so an older turn that
// ends never removes, nor attaches to, the entry of the turn that replaced it.
struct TurnToken {
    std::uint64_t value = 0;
    bool operator==(const TurnToken&) const = default;
};

// A Codex turn's conversation, once its thread exists: what a cancel needs to interrupt it.
struct AppServerSession {
    std::string thread_id;
    std::shared_ptr<AppServerStdin> input;
};

// Puts the turn under its key. An entry already there is dropped, so that turn's signal closes
// (unless it still holds a sending end itself) and its session is let go.
Result<TurnToken> register_active_turn(
    std::string_view account_key, std::string_view chat_id, CancelSender sender);

// Hands the turn's Codex session to its entry; kept only while the entry is still this turn's.
Result<void> attach_app_server_session(
    std::string_view account_key, std::string_view chat_id, TurnToken token, AppServerSession session);

// Removes the entry if it is still this turn's; never fails.
void unregister_active_turn(std::string_view account_key, std::string_view chat_id, TurnToken token);

// Removes the entry when it still holds `token`, whichever way the scope is left.
class ActiveTurnRegistration {
public:
    ActiveTurnRegistration(std::string account_key, std::string chat_id, TurnToken token)
        : m_account_key(std::move(account_key))
        , m_chat_id(std::move(chat_id))
        , m_token(token)
    { }
    ~ActiveTurnRegistration() { release(); }
    ActiveTurnRegistration(const ActiveTurnRegistration&) = delete;
    ActiveTurnRegistration& operator=(const ActiveTurnRegistration&) = delete;

    // Unregisters now (a second call does nothing).
    void release();

private:
    std::string m_account_key;
    std::string m_chat_id;
    TurnToken m_token;
    bool m_released = false;
};

// The body of cancel_agent_turn: sets the running turn's signal and, for a Codex turn with a
// thread, writes it a turn/interrupt line. "No active agent turn is running for this chat." when
// no turn of that account's chat is registered.
Task<Result<void>> cancel_agent_turn(const AppHandle& app, std::string account_id, std::string chat_id);

// The interrupt request for `thread_id`: compact JSON and one line feed.
std::string interrupt_request_line(std::string_view thread_id);
