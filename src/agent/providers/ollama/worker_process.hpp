#pragma once

#include "agent/providers/ollama/worker_connection.hpp"
#include "base/result.hpp"
#include "platform/task.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

struct AppHandle;

// The local agent worker process: finding the script and Node.js, its port and token, starting it,
// telling when it is ready, and reusing it from turn to turn. It lives in local_worker_slot().

// The first regular file of <resource dir>/_up_/.bundle-resources, <resource dir>/../.bundle-resources
// and <runtime dir>/.bundle-resources, each joined with agent-worker.js. Error: "Local agent worker
// bundle was not found. Run pnpm build:agent-worker."
Result<std::filesystem::path> locate_worker_script(
    const std::filesystem::path& resource_dir, const std::filesystem::path& runtime_dir);

// `node` in ~/.nvm/current/bin, ~/.volta/bin, ~/.fnm/current/bin (when HOME is set),
// /opt/homebrew/bin, /usr/local/bin and the PATH folders, the first regular file, canonical.
std::optional<std::filesystem::path> locate_node(
    const std::optional<std::string>& home, const std::optional<std::string>& path);

// 32 random bytes in unpadded base64url (43 characters), made by the first successful call.
Result<std::string> worker_token();

// The port of the listener every worker is handed; the first call binds it on 127.0.0.1. A failed
// bind stores nothing: "Could not reserve local agent worker port: {}".
Result<std::uint16_t> reserve_worker_port();

// What one probe saw, for a start that follows it.
struct WorkerProbe {
    bool ready = false;
    std::uint64_t generation = 0; // of the worker in the slot when the probe began
    std::chrono::steady_clock::time_point started;
};

// One GET /health within `limit`. "Not ready", unsent, when no live worker is in the slot.
Task<Watched<WorkerProbe>> probe_worker_health(
    std::chrono::milliseconds limit, std::optional<CancelReceiver> cancel);

// Starts a worker unless one that the probe did not see (a newer generation) or one that answered
// since the probe is running; a dead or silent worker of the probed generation is replaced.
Result<void> start_local_agent_worker(const AppHandle& app, const WorkerProbe& probed);

// The generation of the live worker in the slot; none while there is none.
std::optional<std::uint64_t> live_worker_generation();

// Sets `gone` once the worker of `generation` has left the slot or ended, looking every `poll`, and
// then waits on; it ends only by losing a race (`||`) with what it watches for.
Task<void> watch_worker_exit(std::uint64_t generation, CancelSender gone, std::chrono::milliseconds poll);

// The limits of bringing the worker up.
struct WorkerReadiness {
    std::chrono::milliseconds probe { 10'000 }; // one /health request
    std::chrono::milliseconds ready { 5'000 }; // a started worker's first 2xx
    std::chrono::milliseconds poll { 150 }; // between probes
};

// Probes, starts when not ready, and waits for the fresh worker; every wait ends on the signal.
// Gives the endpoint of a ready worker. Errors: the start's, "The local agent worker did not become
// ready.", the token's and the port's.
Task<Watched<WorkerEndpoint>> bring_worker_up(
    const AppHandle& app, WorkerReadiness limits, CancelReceiver cancel);
