#pragma once

#include <chrono>

// The time limits of one agent turn, in one place: the turn command reads them once (tests pass
// short ones in) and hands them to every part of the turn through its context.
struct TurnTimings {
    // One Gmail request of the agent's tools: connecting, and the whole exchange.
    std::chrono::milliseconds gmail_connect { 10'000 };
    std::chrono::milliseconds gmail_request { 60'000 };
};

// The program's limits; in test-hook builds each one can be shortened by its own variable
// (TALLOWMERE_TEST_GMAIL_CONNECT_MS, TALLOWMERE_TEST_GMAIL_REQUEST_MS, …).
TurnTimings program_turn_timings();
