#pragma once

#include "platform/app_handle.hpp"
#include "platform/app_paths.hpp"
#include "platform/clock.hpp"
#include "platform/event_sink.hpp"
#include "platform/http_client.hpp"
#include "platform/link_opener.hpp"
#include "platform/runtime.hpp"
#include "platform/settings.hpp"
#include "tests/fakes/fake_google.hpp"
#include "tests/support/recording_event_sink.hpp"
#include "tests/unit/accounts/entry_fault_store.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class RecordingOpener final : public LinkOpener {
public:
    Result<void> open(const std::string& url) override
    {
        std::lock_guard lock(m_mutex);
        // A simulated failure leaves no trace in urls().
        if (failure)
            return Error { *failure };
        m_urls.push_back(url);
        return {};
    }
    // Returns a copy made under the lock, so a test can look while other threads open links.
    std::vector<std::string> urls()
    {
        std::lock_guard lock(m_mutex);
        return m_urls;
    }
    std::optional<std::string> failure;

private:
    std::mutex m_mutex;
    std::vector<std::string> m_urls;
};

class SettableClock final : public Clock {
public:
    std::uint64_t now_millis() const override { return now.load(); }
    // Atomic because a test may move the time while runtime threads read it.
    std::atomic<std::uint64_t> now { 1'700'000'000'000 };
};

// An application handle made of fakes, pointed at an in-process fake Google.
struct TestApp {
    TestApp()
    {
        settings.oauth_client_id = "client-id-for-tests.apps.example";
        settings.oauth_client_secret = "client-secret-for-tests";
        // Set in the body because the origin is known only once google, declared after settings,
        // has been built.
        settings.google_auth_origin = google.origin();
        settings.google_token_origin = google.origin();
        settings.google_api_origin = google.origin();
        settings.google_request_timeout = std::chrono::milliseconds(2'000);
        http_client_global_init();
    }

    Settings settings;
    AppPaths paths;
    EntryFaultStore store;
    RecordingEventSink events;
    RecordingOpener opener;
    SettableClock clock;
    Runtime runtime { 4, 8 };
    FakeGoogle google { "client-id-for-tests.apps.example", "client-secret-for-tests" };
    // Declared last: it is built from the members above and destroyed before them.
    AppHandle app { settings, paths, store, events, opener, runtime, clock };
};
