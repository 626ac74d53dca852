#pragma once

#include "base/latest_claim.hpp"
#include "platform/app_handle.hpp"
#include "platform/app_paths.hpp"
#include "platform/runtime.hpp"
#include "platform/settings.hpp"
#include "tests/support/manual_clock.hpp"
#include "tests/support/memory_credential_store.hpp"
#include "tests/support/recording_event_sink.hpp"
#include "tests/support/recording_link_opener.hpp"
#include "tests/support/run_task.hpp"
#include "tests/support/temp_dir.hpp"

#include <cstddef>
#include <future>
#include <type_traits>

// How many threads the test's run time gets: task threads and blocking-pool threads.
struct RuntimeThreads {
    std::size_t tasks = 2;
    std::size_t blocking = 2;
};

// An application handle made of fakes over a fresh temporary data folder, with a real run time.
// A room swaps in its own credential store, opener or clock where its tests need one; a
// `CredentialStore&` store is one the test owns (the real keyring) and hands in. The destructor
// stops the run time first, so no task outlives what it uses.
template <typename Credentials = MemoryCredentialStore, typename Opener = RecordingLinkOpener,
    typename TestClock = ManualClock>
struct BasicTestApp {
    explicit BasicTestApp(RuntimeThreads threads = {}) requires(!std::is_reference_v<Credentials>)
        : runtime(threads.tasks, threads.blocking)
    {
        paths.data_dir = temp.path() / "data" / "com.brambleworks.inbox";
    }
    explicit BasicTestApp(
        Credentials store, RuntimeThreads threads = {}) requires std::is_reference_v<Credentials>
        : credentials(store), runtime(threads.tasks, threads.blocking)
    {
        paths.data_dir = temp.path() / "data" / "com.brambleworks.inbox";
    }
    ~BasicTestApp() { runtime.stop(); }
    BasicTestApp(const BasicTestApp&) = delete;
    BasicTestApp& operator=(const BasicTestApp&) = delete;

    // Starts `task` on the run time, as a command would; the future carries its result.
    template <typename T> std::future<T> start(Task<T> task) { return start_task(runtime, std::move(task)); }

    // Runs `task` on the run time and waits for its result.
    template <typename T> T run(Task<T> task) { return start(std::move(task)).get(); }

    TempDir temp;
    Settings settings;
    AppPaths paths;
    Credentials credentials;
    RecordingEventSink events;
    Opener opener;
    TestClock clock;
    LatestClaim sign_in;
    Runtime runtime;
    AppHandle handle { settings, paths, credentials, events, opener, runtime, clock, sign_in };
};

using TestApp = BasicTestApp<>;
