/*
 * Gives the time limits of a turn, starting from the defaults in TurnTimings and passing them one
 * by one through a test variable's macro.
 */
#include "agent/turns/turn_timings.hpp"

#include "platform/test_env.hpp"

TurnTimings program_turn_timings()
{
    TurnTimings timings;
    // Each line hands over the field's own default, so the numbers are written only in the struct.
    // A field added there without a line here keeps its default and has no variable.
    timings.gmail_connect = TEST_TUNABLE_MILLIS("TALLOWMERE_TEST_GMAIL_CONNECT_MS", timings.gmail_connect);
    timings.gmail_request = TEST_TUNABLE_MILLIS("TALLOWMERE_TEST_GMAIL_REQUEST_MS", timings.gmail_request);
    timings.worker_probe = TEST_TUNABLE_MILLIS("TALLOWMERE_TEST_WORKER_PROBE_MS", timings.worker_probe);
    timings.worker_ready = TEST_TUNABLE_MILLIS("TALLOWMERE_TEST_WORKER_READY_MS", timings.worker_ready);
    timings.worker_poll = TEST_TUNABLE_MILLIS("TALLOWMERE_TEST_WORKER_POLL_MS", timings.worker_poll);
    timings.worker_idle = TEST_TUNABLE_MILLIS("TALLOWMERE_TEST_WORKER_IDLE_MS", timings.worker_idle);
    timings.worker_request = TEST_TUNABLE_MILLIS("TALLOWMERE_TEST_WORKER_REQUEST_MS", timings.worker_request);
    timings.worker_cancel = TEST_TUNABLE_MILLIS("TALLOWMERE_TEST_WORKER_CANCEL_MS", timings.worker_cancel);
    timings.codex_request = TEST_TUNABLE_MILLIS("TALLOWMERE_TEST_CODEX_REQUEST_MS", timings.codex_request);
    timings.codex_message = TEST_TUNABLE_MILLIS("TALLOWMERE_TEST_CODEX_MESSAGE_MS", timings.codex_message);
    return timings;
}
