/*
 * Tracks running turns in a locked map and lets a cancel from another task reach them. A turn
 * registers its sender and gets a token, may attach a Codex session, and unregisters with the same
 * token; calls with an outdated token leave the map unchanged. cancel_agent_turn looks the entry
 * up by the same key, copies what it needs and acts on the copies after the lock is let go.
 */
#include "agent/turns/active_turns.hpp"

#include "agent/turns/app_server_stdin.hpp"
#include "base/locked.hpp"
#include "platform/app_handle.hpp"
#include "platform/runtime.hpp"
#include "store/data_key.hpp"

#include <nlohmann/json.hpp>

#include <map>
#include <optional>

namespace {

struct ActiveTurn {
    TurnToken token;
    CancelSender cancel_sender;
    std::optional<AppServerSession> app_server;
};

struct Registry {
    std::map<std::string, ActiveTurn, std::less<>> turns;
    // Raised before use, so the first turn gets 1 and a default TurnToken of 0 matches no entry.
    std::uint64_t last_token = 0;
};

// The registry behind its one blocking lock, created on first use. A std::mutex cannot be
// poisoned, so turn_state_unavailable_text is the answer no path here gives.
Locked<Registry>& registry()
{
    static Locked<Registry> instance;
    return instance;
}

std::string turn_key(std::string_view account_key, std::string_view chat_id)
{
    std::string key(account_key);
    key += ':';
    key += chat_id;
    return key;
}

}

Result<TurnToken> register_active_turn(
    std::string_view account_key, std::string_view chat_id, CancelSender sender)
{
    // The replaced entry is dropped after the lock: its sender's close wakes waiters, which is no
    // work for the lock to cover.
    std::optional<ActiveTurn> replaced;
    return registry().with([&](Registry& turns) {
        TurnToken token { ++turns.last_token };
        auto key = turn_key(account_key, chat_id);
        auto found = turns.turns.find(key);
        // emplace leaves an existing key as it is, so the old entry has to be erased first.
        if (found != turns.turns.end()) {
            replaced = std::move(found->second);
            turns.turns.erase(found);
        }
        turns.turns.emplace(std::move(key), ActiveTurn { token, std::move(sender), std::nullopt });
        return Result<TurnToken> { token };
    });
}

Result<void> attach_app_server_session(
    std::string_view account_key, std::string_view chat_id, TurnToken token, AppServerSession session)
{
    // What is let go (the given session on a mismatch, or the one it replaces) goes after the lock.
    std::optional<AppServerSession> let_go { std::move(session) };
    // On a match the swap leaves the earlier session, if any, in let_go; on a mismatch the given
    // one stays there. The caller is told success either way.
    registry().with([&](Registry& turns) {
        auto found = turns.turns.find(turn_key(account_key, chat_id));
        if (found != turns.turns.end() && found->second.token == token)
            std::swap(found->second.app_server, let_go);
    });
    return {};
}

void unregister_active_turn(std::string_view account_key, std::string_view chat_id, TurnToken token)
{
    // Declared outside the lambda so the sender is dropped after the registry lock is released, as
    // its close takes the signal's lock and wakes waiters.
    std::optional<ActiveTurn> removed;
    registry().with([&](Registry& turns) {
        auto found = turns.turns.find(turn_key(account_key, chat_id));
        if (found == turns.turns.end() || !(found->second.token == token))
            return;
        removed = std::move(found->second);
        turns.turns.erase(found);
    });
}

void ActiveTurnRegistration::release()
{
    if (std::exchange(m_released, true))
        return;
    unregister_active_turn(m_account_key, m_chat_id, m_token);
}

std::string interrupt_request_line(std::string_view thread_id)
{
    nlohmann::json request {
        { "id", "interrupt-" + std::string(thread_id) },
        { "jsonrpc", "2.0" },
        { "method", "turn/interrupt" },
        { "params", { { "abortReason", "user_cancelled" }, { "threadId", thread_id } } },
    };
    // For thread t1 the id is interrupt-t1. The replace handler turns invalid UTF-8 into U+FFFD
    // where the default would throw.
    return request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

Task<Result<void>> cancel_agent_turn(const AppHandle& app, std::string account_id, std::string chat_id)
{
    auto account_key = co_await app.runtime.on_blocking_pool(
        [&] { return derive_account_key(app.credentials, account_id); });
    if (!account_key)
        co_return account_key.error();

    std::optional<CancelSender> sender;
    std::optional<AppServerSession> app_server;
    registry().with([&](Registry& turns) {
        auto found = turns.turns.find(turn_key(account_key->text, chat_id));
        if (found == turns.turns.end())
            return;
        // Copies, so the pipe write below happens without the lock and the shared input outlives
        // an unregistration in the meantime.
        sender = found->second.cancel_sender;
        app_server = found->second.app_server;
    });
    if (!sender)
        co_return Error { std::string(no_active_turn_text) };
    // Set before the write, so the turn is cancelled even when the interrupt line fails; that
    // failure is still returned.
    sender->cancel();
    if (!app_server)
        co_return Result<void> {};
    co_return co_await app_server->input->write_message(interrupt_request_line(app_server->thread_id));
}
