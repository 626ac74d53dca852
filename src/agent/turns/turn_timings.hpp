#pragma once

#include <chrono>

// The time limits of one agent turn, in one place: the turn command reads them once (tests pass
// short ones in) and hands them to every part of the turn through its context.
struct TurnTimings {
    // One Gmail request of the agent's tools: connecting, and the whole exchange.
    std::chrono::milliseconds gmail_connect { 10'000 };
    std::chrono::milliseconds gmail_request { 60'000 };
    // The local worker: one health probe, a started worker's first 2xx, the pause between probes,
    // the longest silence of its answer stream, the status line or tool-result answer, the cancel.
    std::chrono::milliseconds worker_probe { 10'000 };
    std::chrono::milliseconds worker_ready { 5'000 };
    std::chrono::milliseconds worker_poll { 150 };
    std::chrono::milliseconds worker_idle { 120'000 };
    std::chrono::milliseconds worker_request { 30'000 };
    std::chrono::milliseconds worker_cancel { 5'000 };
    // The Codex app-server: the wait for each message while a request waits for its answer, and
    // each wait of the turn's message loop (never across a tool run, so approvals are unlimited).
    std::chrono::milliseconds codex_request { 45'000 };
    std::chrono::milliseconds codex_message { 180'000 };
};

// The program's limits; in test-hook builds each one can be shortened by its own variable
// (TALLOWMERE_TEST_GMAIL_CONNECT_MS, TALLOWMERE_TEST_GMAIL_REQUEST_MS, …).
TurnTimings program_turn_timings();
