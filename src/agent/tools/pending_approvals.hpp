#pragma once

#include "agent/tools/catalogue.hpp"
#include "base/result.hpp"
#include "platform/task.hpp"
#include "store/data_key.hpp"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

class Runtime;

// The tool calls that wait for the user's answer, and the one-shot channel that carries the answer
// from the command thread to the waiting executor's task.

inline constexpr std::string_view approval_state_unavailable_text = "Tool approval state is unavailable.";

// What the user decided: approve or deny, and the arguments to run with.
struct ToolApprovalDecision {
    bool approved = false;
    nlohmann::json arguments;
};

struct DecisionState;

// Whether a decision reached the executor: it does not when the executor stopped waiting.
enum class DecisionDelivery { Delivered, ReceiverGone };

// The answering end: sends at most once; dropped unsent, it closes the channel, which ends the wait
// with "Tool approval request was cancelled.". Any thread.
class DecisionSender {
public:
    DecisionSender(DecisionSender&&) noexcept = default;
    DecisionSender& operator=(DecisionSender&&) noexcept = default;
    ~DecisionSender();

    DecisionDelivery send(ToolApprovalDecision decision);

private:
    friend struct DecisionChannel;
    explicit DecisionSender(std::shared_ptr<DecisionState> state)
        : m_state(std::move(state))
    { }
    std::shared_ptr<DecisionState> m_state;
};

// How a wait for the decision ended without one.
struct DecisionChannelClosed { };

// The executor's end. While it lives a send is delivered; once it is dropped (the wait ended, or
// the task's frame was destroyed) every send reports ReceiverGone.
class DecisionReceiver {
public:
    DecisionReceiver(DecisionReceiver&&) noexcept = default;
    ~DecisionReceiver();

    // The decision, or DecisionChannelClosed when the sender went away unsent. Honours the awaiting
    // operation's cancellation slot, so it can lose a race with the turn's cancel signal.
    Task<std::variant<ToolApprovalDecision, DecisionChannelClosed>> receive();

private:
    friend struct DecisionChannel;
    explicit DecisionReceiver(std::shared_ptr<DecisionState> state)
        : m_state(std::move(state))
    { }
    std::shared_ptr<DecisionState> m_state;
};

struct DecisionChannel {
    DecisionSender sender;
    DecisionReceiver receiver;

    // A channel whose wait runs on the run time's tasks.
    static DecisionChannel make(Runtime& runtime);
};

// One call waiting for the user, under its request id.
struct PendingToolApproval {
    AccountKey account_key;
    std::string chat_id;
    std::string message_id;
    AgentToolDefinition definition;
    nlohmann::json arguments;
    DecisionSender decision_sender;
};

// The process-wide table. Its lock is held for one insert or removal only, never across a wait, a
// write or a send.
Result<void> insert_pending_approval(std::string request_id, PendingToolApproval approval);
// The entry, taken out of the table; none when no call waits under this id.
Result<std::optional<PendingToolApproval>> take_pending_approval(std::string_view request_id);

// Takes the request's entry out of the table when the scope is left, however it is left (a
// destroyed coroutine frame included), so no answer can find a call that stopped waiting.
class PendingApprovalGuard {
public:
    explicit PendingApprovalGuard(std::string request_id)
        : m_request_id(std::move(request_id))
    { }
    ~PendingApprovalGuard() { release(); }
    PendingApprovalGuard(const PendingApprovalGuard&) = delete;
    PendingApprovalGuard& operator=(const PendingApprovalGuard&) = delete;

    // Takes the entry out now (a second call does nothing).
    void release();

private:
    std::string m_request_id;
    bool m_released = false;
};
