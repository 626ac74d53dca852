#pragma once

#include "accounts/accounts.hpp"
#include "platform/app_handle.hpp"
#include "platform/app_paths.hpp"
#include "platform/clock.hpp"
#include "platform/event_sink.hpp"
#include "platform/runtime.hpp"
#include "platform/settings.hpp"
#include "tests/support/memory_credential_store.hpp"
#include "tests/support/recording_event_sink.hpp"
#include "tests/support/recording_link_opener.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// Where CTest's fixture put the throw-away CA and the 127.0.0.1 server certificate.
inline std::string test_ca_file()
{
    return std::string(MAIL_TEST_CA_DIR) + "/ca.pem";
}
inline std::string test_server_certificate()
{
    return std::string(MAIL_TEST_CA_DIR) + "/server.pem";
}
inline std::string test_server_key()
{
    return std::string(MAIL_TEST_CA_DIR) + "/server.key";
}

class ManualClock final : public Clock {
public:
    explicit ManualClock(std::uint64_t now)
        : m_now(now)
    { }
    std::uint64_t now_millis() const override { return m_now; }
    void set(std::uint64_t now) { m_now = now; }

private:
    std::atomic<std::uint64_t> m_now;
};

// Captures the checker's log lines.
class LogCapture {
public:
    void operator()(std::string_view line)
    {
        std::lock_guard lock(m_mutex);
        m_lines.emplace_back(line);
    }
    std::vector<std::string> lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_lines.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// An application handle made of fakes, with its own data directory under /tmp.
struct MailTestApp {
    Settings settings;
    AppPaths paths;
    MemoryCredentialStore credentials;
    RecordingEventSink events;
    RecordingLinkOpener opener;
    Runtime runtime { 2, 8 };
    ManualClock clock { 1'700'000'000'000 };
    AppHandle app { settings, paths, credentials, events, opener, runtime, clock };

    MailTestApp()
    {
        char dir_template[] = "/tmp/mail-test-XXXXXX";
        m_root = mkdtemp(dir_template);
        paths.data_dir = m_root / "data" / "com.brambleworks.inbox";
        settings.test_ca_file = test_ca_file();
    }
    ~MailTestApp()
    {
        runtime.stop();
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    std::filesystem::path reminders_file() const { return paths.data_dir / "reminders.json"; }

    // A token that stays valid for an hour, so no refresh reaches Google.
    void sign_in(const std::string& account_id, const std::string& access_token = "token-1")
    {
        (void)save_tokens(
            credentials, account_id, TokenData { access_token, "refresh-1", clock.now_millis() + 3'600'000 });
    }

    // Starts `task` on the run time; the future carries its value.
    template <typename T> std::future<T> start(Task<T> task)
    {
        auto promise = std::make_shared<std::promise<T>>();
        auto future = promise->get_future();
        auto body = [](Task<T> inner, std::shared_ptr<std::promise<T>> done) -> Task<void> {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(inner);
                done->set_value();
            } else {
                done->set_value(co_await std::move(inner));
            }
        };
        boost::asio::co_spawn(
            runtime.new_task_executor(), body(std::move(task), promise), boost::asio::detached);
        return future;
    }

    // Runs `task` on the run time and waits for its value.
    template <typename T> T run(Task<T> task) { return start(std::move(task)).get(); }

private:
    std::filesystem::path m_root;
};
