/*
 * Stops the local agent worker during shutdown; in test-hook builds it also logs the steps and can
 * fill the worker slot with a child process.
 */
#include "app/exit_steps.hpp"

#include "agent/providers/ollama/worker_slot.hpp"
#include "platform/test_env.hpp"

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

void record(const std::string& line)
{
#ifdef TALLOWMERE_TEST_HOOKS
    auto path = test_env("TALLOWMERE_TEST_EXIT_LOG");
    if (path.empty())
        return;
    // "a" appends and "e" keeps the file from being inherited by child processes. Closing it after
    // each line puts the line out even if the program then leaves through _exit.
    if (FILE* log = std::fopen(path.c_str(), "ae")) {
        std::fprintf(log, "%s\n", line.c_str());
        std::fclose(log);
    }
#else
    (void)line;
#endif
}

} // namespace

void record_exit_handling_ready()
{
    record("start");
}

void stop_worker_for(ExitStep step)
{
    stop_local_agent_worker();
    // Written after the stop has returned, not when it begins.
    record(step == ExitStep::ExitRequest ? "stop exit-request" : "stop exit");
}

void start_test_worker()
{
#ifdef TALLOWMERE_TEST_HOOKS
    std::istringstream words(test_env("TALLOWMERE_TEST_WORKER_CHILD"));
    ChildSpec spec;
    // Fails when the variable is empty or blank.
    if (!(words >> spec.program))
        return;
    for (std::string word; words >> word;)
        spec.arguments.push_back(word);
    spec.stdin_to = ChildStream::Null;
    spec.stdout_to = ChildStream::Null;
    spec.stderr_to = ChildStream::Inherit;
    auto child = ChildProcess::spawn(spec);
    if (!child) {
        std::fprintf(stderr, "tallowmere: %s\n", child.error().message.c_str());
        return;
    }
    record("worker " + std::to_string(child->pid()));
    // The slot owns the child from here; its pid was read before the move.
    local_worker_slot().with_worker([&](std::optional<ChildProcess>& worker) { worker = std::move(*child); });
#endif
}
