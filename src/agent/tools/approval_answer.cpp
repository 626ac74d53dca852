#include "agent/tools/approval_answer.hpp"

#include "agent/tools/pending_approvals.hpp"
#include "agent/tools/tool_call_check.hpp"
#include "agent/tools/tool_runs.hpp"

#ifdef TALLOWMERE_TEST_HOOKS
#include "base/locked.hpp"
#endif

namespace {

#ifdef TALLOWMERE_TEST_HOOKS
Locked<std::function<void()>>& pause_slot()
{
    static Locked<std::function<void()>> slot;
    return slot;
}

void pause_before_send()
{
    auto pause = pause_slot().with([](const std::function<void()>& set) { return set; });
    if (pause)
        pause();
}
#else
void pause_before_send() { }
#endif

} // namespace

#ifdef TALLOWMERE_TEST_HOOKS
void set_approval_answer_pause(std::function<void()> pause)
{
    pause_slot().with([&](std::function<void()>& set) { set = std::move(pause); });
}
#endif

Result<void> respond_agent_tool_approval(const AppHandle& app, std::string_view request_id, bool approved,
    const std::optional<nlohmann::json>& arguments)
{
    auto taken = take_pending_approval(request_id);
    if (!taken)
        return taken.error();
    if (!taken->has_value())
        return Error { "Tool approval request is no longer pending." };
    PendingToolApproval pending = std::move(**taken);
    // Refused, the entry is gone and its sender dropped: the executor marks the call cancelled and
    // nothing runs with arguments the card never offered.
    if (arguments && !arguments->is_null())
        if (auto refused = check_answer_arguments(pending.definition, pending.arguments, *arguments))
            return Error { *refused };
    nlohmann::json run_with = arguments && !arguments->is_null() ? *arguments : pending.arguments;
    pause_before_send();
    // The executor writes approved or denied when it takes the decision, so a call whose executor
    // has gone never shows an answer that did nothing.
    if (pending.decision_sender.send({ approved, std::move(run_with) }) == DecisionDelivery::Delivered)
        return {};
    // The answer fails either way; should this rewrite fail, the executor's own cancel path has
    // already marked the message or is about to.
    auto cancelled = update_tool_call_message(app, pending.account_key, pending.chat_id, pending.message_id,
        pending.definition, pending.arguments, request_id, ToolCallStatus::Cancelled);
    return Error { "Tool approval request is no longer active." };
}
