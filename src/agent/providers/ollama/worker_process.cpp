/*
 * Keeps one worker process in a shared slot and gives turns an endpoint to reach it.
 * bring_worker_up probes /health, starts a process only when the probe is not ready, then polls
 * until a 2xx or the limit. The listening socket is opened here and handed to the child, so the
 * port is known before the child runs and can outlast it. Turns share the slot through with_state,
 * and no wait on the network happens inside it. The slot's generation number tells a worker from
 * its successor, since the slot may change between a probe and the step that uses its result.
 */
#include "agent/providers/ollama/worker_process.hpp"

#include "agent/providers/agent_runtime_dir.hpp"
#include "agent/providers/ollama/worker_slot.hpp"
#include "base/base64.hpp"
#include "base/locked.hpp"
#include "base/random_bytes.hpp"
#include "platform/app_handle.hpp"
#include "platform/app_paths.hpp"
#include "platform/child_process.hpp"
#include "platform/environment.hpp"
#include "platform/http_client.hpp"
#include "platform/settings.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

namespace {

using Steady = std::chrono::steady_clock;

constexpr std::string_view script_missing_text
    = "Local agent worker bundle was not found. Run pnpm build:agent-worker.";
constexpr std::string_view node_missing_text = "Node.js is required to run the local Ollama agent worker.";
constexpr std::string_view not_ready_text = "The local agent worker did not become ready.";

bool is_a_regular_file(const std::filesystem::path& path)
{
    // With an error code, a missing or unreadable path gives false instead of an exception.
    std::error_code error;
    return std::filesystem::is_regular_file(path, error); // follows links
}

// Binds the slot's listener when it has none. Called under the slot's lock.
Result<std::uint16_t> reserve_port_locked(LocalWorkerState& state)
{
    if (state.listener.is_open())
        return state.port;
    // Reads errno, so it must run right after the failed call; its text is built before `listener`
    // closes on return.
    auto failure = [](const char* what) { return Error { std::string(what) + std::strerror(errno) }; };
    // Close-on-exec keeps the socket out of other programs started from here; the worker's spec
    // names it in `handed_over`. The slot is written only after every call has succeeded.
    UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener.is_open())
        return failure("Could not reserve local agent worker port: ");
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, which getsockname reads back below.
    address.sin_port = 0;
    if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(listener.get(), SOMAXCONN) != 0)
        return failure("Could not reserve local agent worker port: ");
    socklen_t length = sizeof address;
    if (::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return failure("Could not read local agent worker port: ");
    state.listener = std::move(listener);
    state.port = ntohs(address.sin_port);
    return state.port;
}

bool keeps_inherited(std::string_view entry)
{
    // worker_environment adds its own values for these names; an inherited one would leave two
    // entries for the same name.
    if (entry.starts_with("TALLOWMERE_AGENT_WORKER_"))
        return false;
#ifdef TALLOWMERE_TEST_HOOKS
    return true;
#else
    // A release worker never sees a test switch, whatever started the program.
    return !entry.starts_with("TALLOWMERE_");
#endif
}

std::vector<std::string> worker_environment(
    std::uint16_t port, const std::string& token, const Settings& settings)
{
    std::vector<std::string> environment;
    for (auto& entry : child_environment()) {
        if (keeps_inherited(entry))
            environment.push_back(std::move(entry));
    }
    environment.push_back("TALLOWMERE_AGENT_WORKER_PORT=" + std::to_string(port));
    environment.push_back("TALLOWMERE_AGENT_WORKER_TOKEN=" + token);
    environment.push_back("TALLOWMERE_AGENT_WORKER_OLLAMA_ORIGIN=" + settings.ollama_origin);
    return environment;
}

// Whether the worker of `generation` is still in the slot and alive.
bool worker_alive(std::uint64_t generation)
{
    // The generation is compared too, so a successor in the slot does not pass for the worker
    // asked about.
    return local_worker_slot().with_state([&](LocalWorkerState& state) {
        return state.generation == generation && state.worker && !state.worker->has_exited();
    });
}

// Races the pause against the signal. True means the pause ran its full length; false means the
// signal ended it, and only then is `why` set.
Task<bool> pause_unless_cancelled(std::chrono::milliseconds pause, CancelReceiver cancel, CancelWait& why)
{
    using namespace boost::asio::experimental::awaitable_operators;
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, pause);
    auto first = co_await (timer.async_wait(boost::asio::use_awaitable) || wait_cancel(std::move(cancel)));
    if (first.index() == 0)
        co_return true;
    why = std::get<1>(first);
    co_return false;
}

WorkerInterruption interruption_of(CancelWait why)
{
    return why == CancelWait::Changed ? WorkerInterruption::Cancelled : WorkerInterruption::ChannelClosed;
}

// Waits for the 2xx of the worker the start left in the slot, for at most `limits.ready`.
Task<Watched<bool>> wait_for_worker_health(WorkerReadiness limits, CancelReceiver cancel)
{
    // Set once, so all probes and pauses together share `limits.ready`.
    auto deadline = Steady::now() + limits.ready;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now());
        if (left <= std::chrono::milliseconds::zero())
            co_return Error { std::string(not_ready_text) };
        std::optional<CancelReceiver> probe_cancel = cancel;
        // The probe may not outlast the deadline: with the default limits, 10,000 ms for a probe
        // and 5,000 ms for readiness, the time left is what bounds it.
        auto probe = co_await probe_worker_health(std::min(limits.probe, left), probe_cancel);
        if (auto* interrupted = std::get_if<1>(&probe))
            co_return *interrupted;
        // Dereferenced unchecked because probe_worker_health gives either a probe or an
        // interruption; a transport failure is a probe that is not ready. An Error returned there
        // would need a check here and in bring_worker_up.
        auto& seen = *std::get<0>(probe);
        if (seen.ready)
            co_return true;
        // A worker that already exited will never answer; say so now rather than after the limit.
        if (!worker_alive(seen.generation))
            co_return Error { std::string(not_ready_text) };
        CancelWait why {};
        left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now());
        // With 40 ms left the default pause of 150 ms shrinks to 40. With nothing left it is 1 ms,
        // and the check at the top of the loop then ends the wait.
        if (!co_await pause_unless_cancelled(
                std::min(limits.poll, std::max(left, std::chrono::milliseconds(1))), cancel, why))
            co_return interruption_of(why);
    }
}

}

Result<std::filesystem::path> locate_worker_script(
    const std::filesystem::path& resource_dir, const std::filesystem::path& runtime_dir)
{
    const std::array candidates { resource_dir / "_up_" / ".bundle-resources" / "agent-worker.js",
        resource_dir / ".." / ".bundle-resources" / "agent-worker.js",
        runtime_dir / ".bundle-resources" / "agent-worker.js" };
    for (const auto& candidate : candidates) {
        if (is_a_regular_file(candidate))
            return candidate;
    }
    return Error { std::string(script_missing_text) };
}

std::optional<std::filesystem::path> locate_node(
    const std::optional<std::string>& home, const std::optional<std::string>& path)
{
    std::vector<std::filesystem::path> folders;
    if (home) {
        folders.push_back(std::filesystem::path(*home) / ".nvm/current/bin");
        folders.push_back(std::filesystem::path(*home) / ".volta/bin");
        folders.push_back(std::filesystem::path(*home) / ".fnm/current/bin");
    }
    // The order decides which Node.js wins: folders under HOME first, then these two, then PATH.
    folders.emplace_back("/opt/homebrew/bin");
    folders.emplace_back("/usr/local/bin");
    if (path) {
        for (auto folder : search_path_folders(*path))
            folders.emplace_back(folder);
    }
    for (const auto& folder : folders) {
        auto candidate = folder / "node";
        if (!is_a_regular_file(candidate))
            continue;
        std::error_code error;
        auto canonical = std::filesystem::canonical(candidate, error);
        // If the links cannot be resolved, the path as joined still serves, as it was just seen to
        // lead to a regular file.
        return error ? candidate : canonical;
    }
    return std::nullopt;
}

Result<std::string> worker_token()
{
    // One token serves every worker this program starts, so a replacement accepts the same one. A
    // failure stores nothing, and the next call tries again.
    static Locked<std::optional<std::string>> made;
    return made.with([](std::optional<std::string>& token) -> Result<std::string> {
        if (token)
            return *token;
        std::array<std::uint8_t, 32> bytes {};
        if (auto filled = fill_random(bytes); !filled)
            return Error { "Could not create local agent worker token: " + filled.error().message };
        token = base64url_encode(bytes);
        return *token;
    });
}

Result<std::uint16_t> reserve_worker_port()
{
    // start_local_agent_worker is already inside with_state when it needs the port, so it calls
    // reserve_port_locked directly.
    return local_worker_slot().with_state(reserve_port_locked);
}

Task<Watched<WorkerProbe>> probe_worker_health(
    std::chrono::milliseconds limit, std::optional<CancelReceiver> cancel)
{
    // The time is taken before the slot is read, so a `last_ready` at or after it comes from an
    // answer that arrived after this probe began.
    WorkerProbe probe { false, 0, Steady::now() };
    // A held listener completes handshakes that nobody serves: without a live worker the request
    // would only wait out its limit.
    auto port = local_worker_slot().with_state([&](LocalWorkerState& state) -> std::optional<std::uint16_t> {
        // Recorded even when no worker is live, because the start compares it with the slot's
        // generation.
        probe.generation = state.generation;
        if (!state.worker || state.worker->has_exited() || !state.listener.is_open())
            return std::nullopt;
        return state.port;
    });
    if (!port)
        co_return probe;
    auto token = worker_token();
    WorkerEndpoint endpoint { *port, token ? *token : std::string {} };
    WorkerWait wait { limit, std::move(cancel) };
    auto answer = co_await exchange_with_worker(endpoint, "GET", "/health", std::string(), std::move(wait));
    // A time-out is not passed on as an interruption: it counts as "not ready", which lets the
    // caller start a worker or probe again. Only the turn's signal ends the caller.
    if (auto* interrupted = std::get_if<1>(&answer);
        interrupted && *interrupted != WorkerInterruption::TimedOut)
        co_return *interrupted;
    auto* result = std::get_if<0>(&answer);
    probe.ready = result && *result && is_success_status((*result)->status);
    if (probe.ready) {
        local_worker_slot().with_state([&](LocalWorkerState& state) {
            // The worker may have been replaced while the request was under way; its answer must
            // not mark the successor as ready.
            if (state.generation == probe.generation)
                state.last_ready = Steady::now();
        });
    }
    co_return probe;
}

Result<void> start_local_agent_worker(const AppHandle& app, const WorkerProbe& probed)
{
    if (app.paths.resource_dir.empty())
        return Error { "Could not resolve app resources: the program's folder is unknown" };
    auto runtime_dir = agent_runtime_dir(app.paths);
    if (!runtime_dir)
        return runtime_dir.error();
    auto script = locate_worker_script(app.paths.resource_dir, *runtime_dir);
    if (!script)
        return script.error();
    auto node = locate_node(environment_value("HOME"), environment_value("PATH"));
    if (!node)
        return Error { std::string(node_missing_text) };
    auto token = worker_token();
    if (!token)
        return token.error();

    // The decision, the replacement and the spawn happen in one with_state call, so two turns that
    // both found no ready worker cannot each start one. Paths and token are settled beforehand, so
    // a failure there leaves a running worker alone.
    return local_worker_slot().with_state([&](LocalWorkerState& state) -> Result<void> {
        if (state.worker && !state.worker->has_exited()) {
            // If two turns probe generation 3 and both find it silent, the first replaces it with
            // 4; the second then sees 4 instead of 3 and keeps the new worker.
            bool started_since = state.generation != probed.generation;
            // Covers the same generation: another turn's probe got its 2xx after this one began,
            // so the worker was slow rather than stuck.
            bool answered_since = state.last_ready && *state.last_ready >= probed.started;
            if (started_since || answered_since)
                return {};
        }
        if (state.worker) {
            // A worker that died without ever answering may have found its port taken: use a new one.
            bool died_unready = state.worker->has_exited() && !state.last_ready;
            state.worker->kill_and_reap();
            state.worker.reset();
            // In the other cases the listener stays, and the next worker serves the same port, so
            // endpoints already given out remain right.
            if (died_unready) {
                state.listener.reset();
                state.port = 0;
            }
        }
        auto port = reserve_port_locked(state);
        if (!port)
            return port.error();
        ChildSpec spec;
        spec.program = node->string();
        spec.arguments = { script->string() };
        spec.environment = worker_environment(*port, *token, app.settings);
        spec.stdin_to = ChildStream::Inherit;
        spec.stdout_to = ChildStream::Null;
        spec.stderr_to = ChildStream::Null;
        spec.die_with_parent = DieWithParent::Yes;
        // Only the descriptor's number is lent: the slot still owns the listener, which keeps the
        // port bound after the worker ends.
        spec.handed_over = { state.listener.get() };
        auto child = ChildProcess::spawn(spec);
        // After a failed spawn the slot has no worker but keeps its listener and generation, so a
        // later call can try again.
        if (!child) {
            // The spawner names the program; this text names the worker instead.
            std::string prefix = "Could not start " + spec.program + ": ";
            // Cuts the prefix by its length. The std::min keeps substr in range, which would throw
            // for a start past the end; a message shorter than the prefix leaves an empty reason.
            std::string why
                = child.error().message.substr(std::min(prefix.size(), child.error().message.size()));
            return Error { "Could not start local agent worker: " + why };
        }
        state.worker = std::move(*child);
        state.generation += 1;
        // Cleared for each new worker, so an empty `last_ready` means that this one has not
        // answered yet, which is what `died_unready` relies on.
        state.last_ready.reset();
        return {};
    });
}

std::optional<std::uint64_t> live_worker_generation()
{
    return local_worker_slot().with_state([](LocalWorkerState& state) -> std::optional<std::uint64_t> {
        if (!state.worker || state.worker->has_exited())
            return std::nullopt;
        return state.generation;
    });
}

Task<void> watch_worker_exit(std::uint64_t generation, CancelSender gone, std::chrono::milliseconds poll)
{
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
    // Checked before the first pause, so a worker that is already gone is reported without waiting
    // for `poll`.
    while (worker_alive(generation)) {
        timer.expires_after(poll);
        co_await timer.async_wait(boost::asio::use_awaitable);
    }
    gone.cancel();
    // Open while this frame lives: the race it is in ends it.
    auto never = make_cancel_signal();
    co_await wait_cancel(never.receiver);
}

Task<Watched<WorkerEndpoint>> bring_worker_up(
    const AppHandle& app, WorkerReadiness limits, CancelReceiver cancel)
{
    // A copy, because the wait after a start needs the signal again.
    std::optional<CancelReceiver> probe_cancel = cancel;
    auto probe = co_await probe_worker_health(limits.probe, probe_cancel);
    if (auto* interrupted = std::get_if<1>(&probe))
        co_return *interrupted;
    auto& probed = *std::get<0>(probe);
    if (!probed.ready) {
        if (auto started = start_local_agent_worker(app, probed); !started)
            co_return started.error();
        // Needed even if the start launched nothing: a worker that another turn has just started
        // may not answer yet.
        auto waited = co_await wait_for_worker_health(limits, cancel);
        if (auto* interrupted = std::get_if<1>(&waited))
            co_return *interrupted;
        if (auto& ready = std::get<0>(waited); !ready)
            co_return ready.error();
    }
    auto token = worker_token();
    if (!token)
        co_return token.error();
    auto port = reserve_worker_port();
    if (!port)
        co_return port.error();
    co_return WorkerEndpoint { *port, std::move(*token) };
}
