/*
 * Runs the model side of a turn through either the local Ollama worker or a Codex conversation,
 * chosen by the configured provider. The worker path gathers prompt and transcript, brings the
 * worker up, then hands run_worker_turn a set of callbacks through which tool calls, text saves
 * and deltas come back to the executor, the records and the page. Messages saved on the way
 * collect in one vector that the outcome returns. The Codex path builds its tools and input here
 * and leaves the rest to run_codex_conversation.
 */
#include "agent/turn_command/turn_driver.hpp"

#include "agent/providers/codex/codex_turn.hpp"
#include "agent/providers/ollama/worker_process.hpp"
#include "agent/providers/ollama/worker_protocol.hpp"
#include "agent/providers/ollama/worker_turn.hpp"
#include "agent/tools/availability.hpp"
#include "agent/tools/catalogue.hpp"
#include "agent/tools/prompt.hpp"
#include "agent/tools/tool_runs.hpp"
#include "agent/turns/runtime_event.hpp"
#include "agent/turns/tool_context.hpp"
#include "base/text.hpp"
#include "platform/app_handle.hpp"
#include "platform/runtime.hpp"
#include "store/ids_time.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

namespace {

constexpr std::string_view no_model_text = "Choose an Ollama model before running the local agent.";
// How often a tool call looks whether the worker it serves is still alive.
constexpr auto worker_watch_poll = std::chrono::milliseconds(200);

// What the local worker is asked, and how the turn meets the executor, the chat and the page.
// A call of the worker of `generation` watches it: one waiting for approval is withdrawn when the
// worker ends, and the outcome says it has nobody to go to.
Task<WorkerToolOutcome> run_watched_tool_call(
    const AgentToolContext& context, std::optional<std::uint64_t> generation, AgentToolCall call)
{
    using namespace boost::asio::experimental::awaitable_operators;
    // With no generation to watch, the call runs alone and the outcome's last field keeps its
    // default.
    if (!generation) {
        auto outcome = co_await run_tool_call_with_events(context, call);
        co_return WorkerToolOutcome { outcome.success, std::move(outcome.output) };
    }
    auto gone = make_cancel_signal();
    // The signal belongs to this call alone, so it goes into a copy and the turn's own context
    // stays as it was.
    AgentToolContext watched = context;
    watched.provider_gone = gone.receiver;
    // The first side to finish ends the race and the other is cancelled. std::get<0> throws unless
    // that was the tool call, so the watcher has to report a dead worker through gone.sender and
    // not by returning.
    auto ran = co_await (run_tool_call_with_events(watched, call)
        || watch_worker_exit(*generation, gone.sender, worker_watch_poll));
    auto& outcome = std::get<0>(ran);
    co_return WorkerToolOutcome { outcome.success, std::move(outcome.output), gone.receiver.is_cancelled() };
}

// The callbacks hold references to context and stored, so both must outlive the returned seams;
// drive_worker_turn keeps them until run_worker_turn is done.
WorkerTurnSeams worker_seams(const AgentToolContext& context, WorkerEndpoint endpoint, std::string run_id,
    std::vector<AgentMessage>& stored)
{
    WorkerTurnSeams seams { std::move(endpoint), std::move(run_id), context.cancel,
        context.timings.worker_request, context.timings.worker_cancel, {}, {}, {} };
    // The generation is read once, when the seams are built, so every tool call of the turn
    // watches the same worker even if another one is started later.
    seams.run_tool = [&context, generation = live_worker_generation()](
                         const WorkerToolRequest& request) -> Task<WorkerToolOutcome> {
        AgentToolCall call { request.tool, request.tool_call_id, nlohmann::json(request.request_id),
            request.arguments };
        co_return co_await run_watched_tool_call(context, generation, std::move(call));
    };
    seams.save_text = [&context, &stored](std::string& unsaved) -> Task<Result<void>> {
        co_return co_await context.app.runtime.on_blocking_pool(
            [&] { return save_assistant_text_message(context, unsaved, stored); });
    };
    seams.emit = [&context](WorkerDelta kind, const std::string& text) {
        if (kind == WorkerDelta::Text)
            emit_agent_runtime_event(context.app, TextDeltaEvent { context.chat_id, text });
        else
            emit_agent_runtime_event(context.app, ThinkingDeltaEvent { context.chat_id, text });
    };
    return seams;
}

Task<Result<AgentTurnOutcome>> drive_worker_turn(const AgentToolContext& context, std::string content)
{
    auto tools = tool_list_for_turn(context.config);
    auto configured = context.config.ollama_model.value_or("");
    auto model = trim_white_space(configured);
    // Checked first, so a missing or blank model ends the turn before the transcript is read or a
    // worker is brought up.
    if (model.empty())
        co_return Error { std::string(no_model_text) };

    std::string system;
    auto transcript = co_await context.app.runtime.on_blocking_pool([&] {
        system = build_system_prompt(context, tools);
        return load_chat_transcript(context);
    });
    if (!transcript)
        co_return transcript.error();

    WorkerTurnRequest request;
    request.run_id = new_record_id(context.app.clock, "ollama_run");
    request.account_id = context.account_id;
    request.chat_id = context.chat_id;
    request.model_id = std::string(model);
    request.system = std::move(system);
    request.prompt = build_worker_prompt(chat_history(*transcript), content);
    request.tools = tool_list_response(tools);

    WorkerReadiness readiness { context.timings.worker_probe, context.timings.worker_ready,
        context.timings.worker_poll };
    // Alternative 1 is an interruption and must be ruled out before std::get<0>, which would throw
    // on it. Alternative 0 is itself a result, an endpoint or an error.
    auto worker = co_await bring_worker_up(context.app, readiness, context.cancel);
    // The run has not been asked for yet, so a Stop here needs no cancel request.
    if (auto* interrupted = std::get_if<1>(&worker))
        co_return cancel_error(
            *interrupted == WorkerInterruption::Cancelled ? CancelWait::Changed : CancelWait::Closed);
    auto& endpoint = std::get<0>(worker);
    if (!endpoint)
        co_return endpoint.error();

    std::vector<AgentMessage> stored;
    // The seams carry the same run id as the request body, so both name one run.
    auto seams = worker_seams(context, std::move(*endpoint), request.run_id, stored);
    auto body = worker_turn_request_body(request);
    auto text = co_await run_worker_turn(seams, std::move(body), context.timings.worker_idle);
    // Nothing here removes text saved before the failure, but it is not returned; finish_turn then
    // stores the failure message after it.
    if (!text)
        co_return text.error();
    AgentTurnOutcome outcome;
    outcome.reply = std::move(text->reply);
    outcome.stored_messages = std::move(stored);
    co_return outcome;
}

// The Codex conversation starts and ends its own child; here only its tools and input are made.
Task<Result<AgentTurnOutcome>> drive_codex_turn(const AgentToolContext& context, std::string content)
{
    auto tools = tool_list_for_turn(context.config);
    auto input = co_await context.app.runtime.on_blocking_pool(
        [&] { return build_codex_turn_input(context, content, tools); });
    if (!input)
        co_return input.error();
    co_return co_await run_codex_conversation(context, tools, std::move(*input));
}

}

Task<Result<AgentTurnOutcome>> drive_agent_turn(const AgentToolContext& context, std::string content)
{
    // Any provider other than Ollama takes the Codex path.
    if (context.config.provider_id == AgentProviderId::Ollama)
        co_return co_await drive_worker_turn(context, std::move(content));
    co_return co_await drive_codex_turn(context, std::move(content));
}
