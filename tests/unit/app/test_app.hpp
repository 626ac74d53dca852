#pragma once

#include "platform/app_handle.hpp"
#include "platform/app_paths.hpp"
#include "platform/clock.hpp"
#include "platform/event_sink.hpp"
#include "platform/runtime.hpp"
#include "platform/settings.hpp"
#include "tests/support/memory_credential_store.hpp"
#include "tests/support/recording_link_opener.hpp"

#include "commands/invocation.hpp"

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

// An application handle made of fakes, with a real run time, for dispatcher tests.
struct TestApp {
    struct NoEvents final : EventSink {
        void emit(std::string, std::string) override { }
    };
    struct FixedClock final : Clock {
        std::uint64_t now_millis() const override { return 1'700'000'000'000; }
    };

    explicit TestApp(std::string client_id = "") { settings.oauth_client_id = std::move(client_id); }

    Settings settings;
    AppPaths paths;
    MemoryCredentialStore credentials;
    NoEvents events;
    RecordingLinkOpener opener;
    Runtime runtime { 2, 1 };
    FixedClock clock;
    AppHandle handle { settings, paths, credentials, events, opener, runtime, clock };
};

// Collects the answers of many calls, in the order they arrive, from any thread.
class AnswerLog {
public:
    struct Answer {
        std::string call;
        CommandReply reply;
    };

    // A channel whose answer is logged under `call`.
    ReplyChannel channel(std::string call)
    {
        return ReplyChannel([this, call = std::move(call)](CommandReply reply) {
            std::lock_guard lock(m_mutex);
            m_answers.push_back({ call, std::move(reply) });
            m_changed.notify_all();
        });
    }

    // The answers once `count` have arrived (or what arrived within five seconds).
    std::vector<Answer> wait_for(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_answers.size() >= count; });
        return m_answers;
    }

    std::vector<Answer> answers()
    {
        std::lock_guard lock(m_mutex);
        return m_answers;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Answer> m_answers;
};
