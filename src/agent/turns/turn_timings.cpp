#include "agent/turns/turn_timings.hpp"

#include "platform/test_env.hpp"

TurnTimings program_turn_timings()
{
    TurnTimings timings;
#ifdef TALLOWMERE_TEST_HOOKS
    timings.gmail_connect = test_env_millis("TALLOWMERE_TEST_GMAIL_CONNECT_MS", timings.gmail_connect);
    timings.gmail_request = test_env_millis("TALLOWMERE_TEST_GMAIL_REQUEST_MS", timings.gmail_request);
#endif
    return timings;
}
