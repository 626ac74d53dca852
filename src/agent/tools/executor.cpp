#include "agent/tools/executor.hpp"

#include "agent/records/json_members.hpp"
#include "agent/records/rule_proposal.hpp"
#include "agent/tools/availability.hpp"
#include "agent/tools/pending_approvals.hpp"
#include "agent/tools/preview.hpp"
#include "agent/tools/record_tools.hpp"
#include "agent/tools/rule_tools.hpp"
#include "agent/tools/tool_call_check.hpp"
#include "agent/tools/tool_runs.hpp"
#include "agent/turns/record_agent_activity.hpp"
#include "agent/turns/runtime_event.hpp"
#include "agent/turns/tool_context.hpp"
#include "base/text.hpp"
#include "platform/app_handle.hpp"
#include "platform/runtime.hpp"
#include "store/db.hpp"
#include "store/ids_time.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <algorithm>

namespace {

using nlohmann::json;

constexpr std::string_view denied_text = "Denied by user.";

// SQLite and the keyring block, so the store's steps run on the blocking pool while the call
// waits on its task's strand.
template <typename Work> Task<std::invoke_result_t<Work&>> on_blocking_pool(const AppHandle& app, Work work)
{
    return app.runtime.on_blocking_pool(std::move(work));
}

Result<void> store_rule_proposal(
    const AgentToolContext& context, AgentRuleOperation operation, json& arguments)
{
    auto connection = open_agent_database(context.app);
    if (!connection)
        return connection.error();
    auto proposal = create_rule_proposal(
        *connection, context.account_key, context.chat_id, context.user_message_id, operation, arguments);
    if (!proposal)
        return proposal.error();
    if (arguments.is_object())
        arguments[std::string(proposal_id_member)] = *proposal;
    return {};
}

// The rule an update or a disable names, and its text as the store holds it (none when it holds no
// such rule), for the card to show what the change undoes. Not named: a create, or a call without a
// rule id, whose proposal then fails on that.
struct RuleTarget {
    bool named = false;
    std::optional<std::string> text;
};

Result<RuleTarget> find_rule_target(
    const AgentToolContext& context, const AgentToolDefinition& definition, const json& arguments)
{
    auto operation = definition.handling.rule_change;
    if (!operation || *operation == AgentRuleOperation::Create)
        return RuleTarget {};
    auto rule_id = trimmed_member(arguments, "ruleId");
    if (!rule_id)
        return RuleTarget {};
    auto text = current_rule_text(context, *rule_id);
    if (!text)
        return text.error();
    return RuleTarget { true, std::move(*text) };
}

// The denied path: a result message, the proposal rejected, the refusal recorded.
Error deny_call(const AgentToolContext& context, const AgentToolDefinition& definition, const json& arguments)
{
    if (auto stored = insert_tool_call_message_checked(
            context, definition, arguments, ToolCallStatus::Denied, denied_text);
        !stored)
        return stored.error();
    if (definition.handling.rule_change) {
        if (auto proposal_id = trimmed_member(arguments, proposal_id_member)) {
            auto connection = open_agent_database(context.app);
            if (!connection)
                return connection.error();
            // Rejecting is tidying up: the call is denied whatever it answers.
            auto rejected = reject_rule_proposal(*connection, context.account_key, *proposal_id);
        }
    }
    return block_tool_call(context, definition, denied_text);
}

// A call outside its tool's schema or limits: its record and the refusal entry, nothing else; the
// reason, or the store's text when the record could not be written.
Error refuse_call(const AgentToolContext& context, const AgentToolDefinition& definition,
    const json& arguments, const std::string& reason)
{
    if (auto stored
        = insert_tool_call_message_checked(context, definition, arguments, ToolCallStatus::Failed, reason);
        !stored)
        return stored.error();
    return block_tool_call(context, definition, reason);
}

// A call of a catalogue tool the configuration keeps from the agent: refused like a call outside
// its schema, so its row and its reason stay in the chat.
struct WithheldCall {
    AgentToolDefinition definition;
    std::string reason;
    json kept;
};

std::optional<WithheldCall> withheld_tool_call(const AgentToolContext& context, const AgentToolCall& call)
{
    auto catalogue = build_tool_catalogue();
    auto found = std::ranges::find(catalogue, call.tool, &AgentToolDefinition::name);
    if (found == catalogue.end())
        return std::nullopt;
    auto reason = withheld_tool_reason(context.config, *found);
    if (!reason)
        return std::nullopt;
    auto refusal = check_tool_call(*found, call.arguments);
    json kept = !refusal || refusal->keeps_arguments ? call.arguments : json::object();
    return WithheldCall { std::move(*found), std::move(*reason), std::move(kept) };
}

// Steps after the user's answer or the cancellation was seen: the approval message shows what the
// executor is about to do, and nothing runs when that cannot be written.
Result<void> mark_approval(const AgentToolContext& context, const AgentToolDefinition& definition,
    const std::string& message_id, const std::string& request_id, const json& arguments,
    ToolCallStatus status)
{
    auto updated = update_tool_call_message(context.app, context.account_key, context.chat_id, message_id,
        definition, arguments, request_id, status);
    if (!updated)
        return updated.error();
    return {};
}

// How an approval wait ended when the provider's child went first.
struct ProviderGone { };

// Ends once the context's provider is gone; never for a provider without a child. Loses a race
// (`||`) like every wait on a signal.
Task<ProviderGone> wait_provider_gone(const AgentToolContext& context)
{
    if (context.provider_gone) {
        co_await wait_cancel(*context.provider_gone);
    } else {
        // A signal nobody sets, open while this frame lives.
        auto never = make_cancel_signal();
        co_await wait_cancel(never.receiver);
    }
    co_return ProviderGone {};
}

bool provider_is_gone(const AgentToolContext& context)
{
    return context.provider_gone && context.provider_gone->is_cancelled();
}

// Asks the user and waits for the answer, the turn's cancellation or the provider's end, whichever
// comes first; the decision, or the text the call fails with. The table entry goes on every way
// out of here.
Task<Result<ToolApprovalDecision>> wait_for_approval(
    const AgentToolContext& context, const AgentToolDefinition& definition, const json& arguments)
{
    using namespace boost::asio::experimental::awaitable_operators;
    const AppHandle& app = context.app;
    std::string request_id = new_record_id(app.clock, "approval");
    auto channel = DecisionChannel::make(app.runtime);

    auto message = co_await on_blocking_pool(app, [&] {
        return insert_tool_call_message(
            context, definition, arguments, ToolCallStatus::ApprovalRequired, std::nullopt, request_id);
    });
    if (!message)
        co_return message.error();
    const std::string message_id = message->id;
    // The reason lives in this frame: g++ 12 frees a temporary passed to a coroutine inside a
    // co_await expression too early.
    auto cancel_with = [&](const Error& reason) -> Task<Result<ToolApprovalDecision>> {
        auto marked = co_await on_blocking_pool(app, [&] {
            return mark_approval(
                context, definition, message_id, request_id, arguments, ToolCallStatus::Cancelled);
        });
        if (!marked)
            co_return marked.error();
        co_return reason;
    };

    if (auto inserted = insert_pending_approval(request_id,
            { context.account_key, context.chat_id, message_id, definition, arguments,
                std::move(channel.sender) });
        !inserted)
        co_return inserted.error();
    PendingApprovalGuard entry(request_id);
    emit_agent_runtime_event(app,
        ToolApprovalRequestedEvent { context.chat_id, request_id, message_id, std::string(definition.name),
            arguments, describe_tool_call(definition.name, arguments, std::nullopt) });

    auto awaiting = co_await on_blocking_pool(app, [&] {
        return record_agent_activity(context, AgentActivityKind::PermissionCheck,
            AgentActivityStatus::Blocked, "Awaiting tool approval",
            AgentActivityDetails { .arguments = arguments, .tool = std::string(definition.name) });
    });
    if (!awaiting) {
        // The card is live on the page by now; without its entry and with the message cancelled,
        // an Approve can no longer mark a call that never runs as approved.
        entry.release();
        const Error failed = awaiting.error();
        co_return co_await cancel_with(failed);
    }

    std::optional<DecisionReceiver> receiver(std::move(channel.receiver));
    auto ended = co_await (receiver->receive() || wait_cancel(context.cancel) || wait_provider_gone(context));
    // From here an answer finds nobody waiting and says so, instead of counting as delivered.
    receiver.reset();
    entry.release();

    // An answer that came with the child's end runs nothing: nobody would hear its outcome.
    if (std::holds_alternative<ProviderGone>(ended) || provider_is_gone(context)) {
        const Error gone { std::string(provider_gone_text) };
        co_return co_await cancel_with(gone);
    }
    if (!std::holds_alternative<ToolApprovalDecision>(ended)) {
        const Error reason = std::holds_alternative<CancelWait>(ended)
            ? cancel_error(std::get<CancelWait>(ended))
            : Error { "Tool approval request was cancelled." };
        co_return co_await cancel_with(reason);
    }
    auto decision = std::get<ToolApprovalDecision>(std::move(ended));
    auto marked = co_await on_blocking_pool(app, [&] {
        return mark_approval(context, definition, message_id, request_id, decision.arguments,
            decision.approved ? ToolCallStatus::Approved : ToolCallStatus::Denied);
    });
    if (!marked)
        co_return marked.error();
    co_return decision;
}

// The runners of the agent's own records; a Gmail tool runs on the installed Gmail runner instead.
Result<std::string> run_record_tool(
    const AgentToolContext& context, const AgentToolDefinition& definition, const json& arguments)
{
    switch (definition.handling.runner) {
    case AgentToolRunner::Rules:
        return execute_rule_tool(context, definition.name, arguments);
    case AgentToolRunner::Unsubscribes:
        return execute_unsubscribe_tool(context, definition.name, arguments);
    case AgentToolRunner::ActionItem:
        return execute_action_item_tool(context, arguments);
    case AgentToolRunner::Gmail:
        break;
    }
    return Error { "No record tool implementation for " + std::string(definition.name) };
}

Task<Result<std::string>> run_gmail_tool(
    const AgentToolContext& context, const AgentToolDefinition& definition, const json& arguments)
{
    auto runner = context.app.gmail_tools ? context.app.gmail_tools->runner() : GmailToolRunner {};
    if (!runner)
        co_return Error { "No Gmail tool implementation for " + std::string(definition.name) };
    co_return co_await runner(context, definition, arguments);
}

// The entry of a call: its tool, id, arguments and card; the step adds its error or output.
AgentActivityDetails call_details(const AgentToolDefinition& definition, const AgentToolCall& call,
    const json& arguments, std::optional<std::string_view> output)
{
    return AgentActivityDetails {
        .arguments = arguments,
        .call_id = call.call_id,
        .display = describe_tool_call(definition.name, arguments, output),
        .tool = std::string(definition.name),
    };
}

// A destructive call nobody was asked about leaves its entry before it touches the mailbox, so a
// change Gmail made is on record even when its outcome cannot be written afterwards. (An approved
// call already has its approval message, marked approved before it runs.)
Result<void> record_destructive_start(const AgentToolContext& context, const AgentToolDefinition& definition,
    const AgentToolCall& call, const json& arguments)
{
    return record_agent_activity(context, AgentActivityKind::GmailAction, AgentActivityStatus::Running,
        definition.title, call_details(definition, call, arguments, std::nullopt));
}

// The result message and the activity entry of a tool that ran; the output, or the text to fail with.
Result<std::string> record_outcome(const AgentToolContext& context, const AgentToolDefinition& definition,
    const AgentToolCall& call, const json& arguments, Result<std::string> ran)
{
    AgentToolRunner runner = definition.handling.runner;
    if (!ran) {
        if (runner != AgentToolRunner::Gmail)
            return ran;
        const std::string& error = ran.error().message;
        if (auto stored
            = insert_tool_call_message_checked(context, definition, arguments, ToolCallStatus::Failed, error);
            !stored)
            return stored.error();
        AgentActivityDetails details = call_details(definition, call, arguments, std::nullopt);
        details.error = error;
        if (auto recorded = record_agent_activity(
                context, AgentActivityKind::ToolCall, AgentActivityStatus::Failed, definition.title, details);
            !recorded)
            return recorded.error();
        return ran;
    }
    const std::string& output = *ran;
    if (auto stored
        = insert_tool_call_message_checked(context, definition, arguments, ToolCallStatus::Succeeded, output);
        !stored)
        return stored.error();
    AgentActivityDetails details = call_details(definition, call, arguments, output);
    AgentActivityKind kind = AgentActivityKind::ToolCall;
    std::string_view summary = definition.title;
    if (runner == AgentToolRunner::ActionItem) {
        summary = "Created action item";
    } else {
        details.output_preview = truncate_with_ellipsis(output, tool_output_preview_limit);
        if (runner == AgentToolRunner::Gmail)
            kind = definition.capability == AgentCapability::Read ? AgentActivityKind::GmailRead
                                                                  : AgentActivityKind::GmailAction;
    }
    if (auto recorded
        = record_agent_activity(context, kind, AgentActivityStatus::Succeeded, summary, details);
        !recorded)
        return recorded.error();
    return ran;
}

} // namespace

Task<ToolExecution> execute_agent_tool(const AgentToolContext& context, const AgentToolCall& call)
{
    const AppHandle& app = context.app;
    auto tools = tool_list_for_turn(context.config);
    auto found = std::ranges::find_if(
        tools, [&](const AgentToolDefinition& tool) { return tool.name == call.tool; });
    if (found == tools.end()) {
        auto withheld = withheld_tool_call(context, call);
        if (!withheld)
            co_return ToolExecution { Error { "Provider requested an unknown tool: " + call.tool },
                call.arguments };
        auto refused = co_await on_blocking_pool(app,
            [&] { return refuse_call(context, withheld->definition, withheld->kept, withheld->reason); });
        co_return ToolExecution { std::move(refused), std::move(withheld->kept) };
    }
    const AgentToolDefinition definition = std::move(*found);
    // Before anything is proposed, asked or run: a call the schema does not describe never goes on.
    if (auto refusal = check_tool_call(definition, call.arguments)) {
        json kept = refusal->keeps_arguments ? call.arguments : json::object();
        auto refused = co_await on_blocking_pool(
            app, [&] { return refuse_call(context, definition, kept, refusal->reason); });
        co_return ToolExecution { std::move(refused), std::move(kept) };
    }
    json arguments = call.arguments;

    auto target
        = co_await on_blocking_pool(app, [&] { return find_rule_target(context, definition, arguments); });
    if (!target)
        co_return ToolExecution { target.error(), std::move(arguments) };
    // A card must never ask about a rule that is not there, nor show a rule it would not change.
    if (target->named && !target->text) {
        std::string reason = "Refused the " + std::string(definition.name) + " call: `ruleId` names no rule.";
        auto refused = co_await on_blocking_pool(
            app, [&] { return refuse_call(context, definition, arguments, reason); });
        co_return ToolExecution { std::move(refused), std::move(arguments) };
    }
    auto gated = co_await on_blocking_pool(app, [&]() -> Result<void> {
        if (auto operation = definition.handling.rule_change) {
            if (auto proposed = store_rule_proposal(context, *operation, arguments); !proposed)
                return proposed;
            if (target->text && arguments.is_object())
                arguments[std::string(current_rule_text_member)] = *target->text;
        }
        return check_tool_capability(context, definition);
    });
    if (!gated)
        co_return ToolExecution { gated.error(), std::move(arguments) };

    bool asks = tool_requires_approval(context, definition);
    if (asks) {
        auto decision = co_await wait_for_approval(context, definition, arguments);
        if (!decision)
            co_return ToolExecution { decision.error(), std::move(arguments) };
        arguments = std::move(decision->arguments);
        if (!decision->approved) {
            auto denied
                = co_await on_blocking_pool(app, [&] { return deny_call(context, definition, arguments); });
            co_return ToolExecution { std::move(denied), std::move(arguments) };
        }
    }

    if (definition.destructive && !asks) {
        auto started = co_await on_blocking_pool(
            app, [&] { return record_destructive_start(context, definition, call, arguments); });
        if (!started)
            co_return ToolExecution { started.error(), std::move(arguments) };
    }

    // No co_await inside a conditional expression: g++ 12 mishandles the temporaries of one.
    std::optional<Result<std::string>> ran;
    if (definition.handling.runner == AgentToolRunner::Gmail)
        ran = co_await run_gmail_tool(context, definition, arguments);
    else
        ran = co_await on_blocking_pool(app, [&] { return run_record_tool(context, definition, arguments); });
    auto recorded = co_await on_blocking_pool(
        app, [&] { return record_outcome(context, definition, call, arguments, std::move(*ran)); });
    co_return ToolExecution { std::move(recorded), std::move(arguments) };
}
