#pragma once

#include "platform/app_handle.hpp"
#include "platform/app_paths.hpp"
#include "platform/clock.hpp"
#include "platform/event_sink.hpp"
#include "platform/memory_credential_store.hpp"
#include "platform/recording_link_opener.hpp"
#include "platform/runtime.hpp"
#include "platform/settings.hpp"
#include "tests/support/run_task.hpp"
#include "tests/support/temp_dir.hpp"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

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

    class Events final : public EventSink {
    public:
        void emit(std::string name, std::string payload) override
        {
            std::lock_guard lock(m_mutex);
            m_events.emplace_back(std::move(name), std::move(payload));
        }
        std::vector<std::pair<std::string, std::string>> all() const
        {
            std::lock_guard lock(m_mutex);
            return m_events;
        }

    private:
        mutable std::mutex m_mutex;
        std::vector<std::pair<std::string, std::string>> m_events;
    };

    class FixedClock final : public Clock {
    public:
        std::uint64_t now_millis() const override { return 1'735'787'045'678; }
    };

    TempDir temp;
    Settings settings;
    AppPaths paths;
    MemoryCredentialStore credentials;
    Events events;
    RecordingLinkOpener opener;
    FixedClock clock;
    Runtime runtime { 2, 2 };
    AppHandle app { settings, paths, credentials, events, opener, runtime, clock };
};
