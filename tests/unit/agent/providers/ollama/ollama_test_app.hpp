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
#include "tests/support/run_task.hpp"
#include "tests/support/temp_dir.hpp"

#include <string>
#include <utility>

// An application handle for the local model path: a temporary data folder, a resource folder of
// the test's choosing and a run time that stops before the rest goes.
class OllamaTestApp {
public:
    explicit OllamaTestApp(std::string ollama_origin = "http://127.0.0.1:9")
    {
        settings.ollama_origin = std::move(ollama_origin);
        paths.data_dir = temp.path() / "data";
        paths.resource_dir = temp.path() / "resources";
    }
    ~OllamaTestApp() { runtime.stop(); }

    template <typename T> T run(Task<T> task) { return run_task(runtime, std::move(task)); }

    class FixedClock final : public Clock {
    public:
        std::uint64_t now_millis() const override { return 1'735'787'045'678; }
    };

    TempDir temp;
    Settings settings;
    AppPaths paths;
    MemoryCredentialStore credentials;
    RecordingEventSink events;
    RecordingLinkOpener opener;
    FixedClock clock;
    Runtime runtime { 2, 2 };
    AppHandle app { settings, paths, credentials, events, opener, runtime, clock };
};
