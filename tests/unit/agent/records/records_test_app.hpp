#pragma once

#include "app/command_table.hpp"
#include "platform/link_opener.hpp"
#include "store/account_database.hpp"
#include "store/crypto.hpp"
#include "store/data_key.hpp"
#include "store/db.hpp"
#include "store/ids_time.hpp"
#include "tests/unit/store/store_test_app.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

inline const std::string account_a = "gmail:a@example.com";
inline const std::string account_b = "gmail:b@example.com";

// The account key of account_a under the all-zero data key every test stores.
inline const std::string account_a_key = "e34e1ea27cc4a6e8db25aca73595142e418a3f128fe7c4bc7aacecbc02ba1fbe";

// The application's clock in these tests: fixed while a test runs, moved only by the test.
class TestTime final : public Clock {
public:
    explicit TestTime(std::uint64_t start = 1'735'787'045'000) { set(start); }

    std::uint64_t now_millis() const override { return m_now; }
    void set(std::uint64_t millis) { m_now = millis; }
    void advance(std::uint64_t millis = 1000) { set(m_now + millis); }
    std::string stamp() const { return format_timestamp(m_now); }

private:
    std::atomic<std::uint64_t> m_now = 0;
};

// A link opener that records every URL and, while closed, holds each call until it is opened, so a
// test can act while an unsubscribe is being carried out.
class GatedOpener final : public LinkOpener {
public:
    Result<void> open(const std::string& url) override
    {
        std::unique_lock lock(m_mutex);
        m_opened.push_back(url);
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return !m_closed; });
        if (m_failure)
            return Error { *m_failure };
        return {};
    }
    void close()
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    void open_gate()
    {
        std::lock_guard lock(m_mutex);
        m_closed = false;
        m_changed.notify_all();
    }
    void fail_with(std::string message)
    {
        std::lock_guard lock(m_mutex);
        m_failure = std::move(message);
    }
    // Waits (up to 10 s) until `count` calls have arrived.
    bool wait_for_calls(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_opened.size() >= count; });
    }
    std::vector<std::string> opened() const
    {
        std::lock_guard lock(m_mutex);
        return m_opened;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_opened;
    std::optional<std::string> m_failure;
    bool m_closed = false;
};

// An application handle of fakes over a fresh data directory, the all-zero data key in the
// in-memory credential store and the test clock.
struct RecordsTestApp {
    struct NoEvents final : EventSink {
        void emit(std::string, std::string) override { }
    };

    RecordsTestApp()
    {
        paths.data_dir = temp.path() / "data" / "com.brambleworks.inbox";
        (void)credentials.write(data_key_entry, "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=");
        settings.test_allow_loopback = true;
    }
    ~RecordsTestApp() { runtime.stop(); }

    // A connection and the key of `account_id`, for calling the store functions directly.
    AccountDatabase open(const std::string& account_id = account_a)
    {
        auto database = open_account_database(handle, account_id);
        EXPECT_TRUE(database.has_value()) << (database ? "" : database.error().message);
        return std::move(database).value();
    }

    template <typename T> T run(Task<T> task)
    {
        return boost::asio::co_spawn(runtime.new_task_executor(), std::move(task), boost::asio::use_future)
            .get();
    }

    // Calls a command through the dispatcher as the page does and waits for its answer: the
    // result's JSON text, or "error: " and the rejection's message.
    std::string call(const std::string& name, const nlohmann::json& payload)
    {
        auto answer = std::make_shared<std::promise<CommandReply>>();
        auto reply = answer->get_future();
        Invocation invocation { name, payload,
            ReplyChannel([answer](CommandReply r) { answer->set_value(std::move(r)); }), &handle };
        if (!dispatch_command(std::move(invocation)))
            return "no such command";
        if (reply.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
            return "no answer";
        auto got = reply.get();
        return got.ok ? got.json : "error: " + nlohmann::json::parse(got.json).get<std::string>();
    }

    TestTime time;
    StoreTempDir temp;
    Settings settings;
    AppPaths paths;
    MemoryCredentialStore credentials;
    NoEvents events;
    GatedOpener opener;
    Runtime runtime { 2, 2 };
    AppHandle handle { settings, paths, credentials, events, opener, runtime, time };
};

// Inserts a rule row as a database would hold it (nothing in the program inserts them).
inline void insert_rule(AccountDatabase& database, const std::string& id, const std::string& text,
    const std::string& created_at, const std::string& status = "active")
{
    auto sealed = encrypt_text(database.key.data_key, text);
    ASSERT_TRUE(sealed.has_value());
    auto inserted = database.connection.execute("insert into agent_rule (id, account_key, status, "
                                                "text_nonce, text_ciphertext, created_at, updated_at) "
                                                "values (?1, ?2, ?3, ?4, ?5, ?6, ?6)",
        { id, database.key.text, status, sealed->nonce, sealed->ciphertext, created_at });
    ASSERT_TRUE(inserted.has_value()) << inserted.error().message;
}

// One text column of the first row of a query, or "none".
inline std::string column_text(Connection& connection, Sql sql, SqlParams params = {})
{
    auto value = connection.query_optional_row<std::optional<std::string>>(
        sql, params, [](const Row& row) { return row.optional_text(0); });
    if (!value)
        return "error: " + value.error().message;
    if (!value->has_value() || !(*value)->has_value())
        return "none";
    return ***value;
}
