#pragma once

#include "platform/app_handle.hpp"
#include "platform/app_paths.hpp"
#include "platform/clock.hpp"
#include "platform/event_sink.hpp"
#include "platform/runtime.hpp"
#include "platform/settings.hpp"
#include "tests/support/memory_credential_store.hpp"
#include "tests/support/recording_event_sink.hpp"
#include "tests/support/recording_link_opener.hpp"
#include "tests/support/temp_dir.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

// An application handle of fakes with a fresh temporary data folder. The run time is the last
// member, so it is stopped (its tasks ended) before anything they use goes away.
struct TurnsTestApp {
    struct FixedClock final : Clock {
        std::uint64_t now_millis() const override { return 1'735'689'600'000; }
    };

    TurnsTestApp() { paths.data_dir = temp.path() / "data"; }
    ~TurnsTestApp() { runtime.stop(); }

    TempDir temp;
    Settings settings;
    AppPaths paths;
    MemoryCredentialStore credentials;
    RecordingEventSink events;
    RecordingLinkOpener opener;
    FixedClock clock;
    Runtime runtime { 2, 2 };
    AppHandle handle { settings, paths, credentials, events, opener, runtime, clock };
};

// Starts `task` on the run time; the future holds its result.
template <typename T> std::future<T> start_task(Runtime& runtime, Task<T> task)
{
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    boost::asio::co_spawn(
        runtime.new_task_executor(),
        [](Task<T> task, std::shared_ptr<std::promise<T>> promise) -> Task<void> {
            try {
                if constexpr (std::is_void_v<T>) {
                    co_await std::move(task);
                    promise->set_value();
                } else {
                    promise->set_value(co_await std::move(task));
                }
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        }(std::move(task), promise),
        boost::asio::detached);
    return future;
}

template <typename T> T run_task(Runtime& runtime, Task<T> task)
{
    return start_task(runtime, std::move(task)).get();
}
