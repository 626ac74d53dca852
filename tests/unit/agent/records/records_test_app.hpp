#pragma once

#include "app/command_table.hpp"
#include "platform/link_opener.hpp"
#include "store/account_database.hpp"
#include "store/crypto.hpp"
#include "store/data_key.hpp"
#include "store/db.hpp"
#include "store/ids_time.hpp"
#include "tests/support/call_command.hpp"
#include "tests/support/test_app.hpp"
#include "tests/unit/store/store_test_app.hpp"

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

// The test app with the all-zero data key in its credential store, a gated opener and a clock the
// test moves; it calls commands as the page does.
struct RecordsTestApp : BasicTestApp<MemoryCredentialStore, GatedOpener> {
    RecordsTestApp()
    {
        clock.set(1'735'787'045'000);
        (void)credentials.write(data_key_entry, "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=");
        settings.test_allow_loopback = true;
    }

    // The clock's time as the store writes it.
    std::string stamp() const { return format_timestamp(clock.now_millis()); }

    // A connection and the key of `account_id`, for calling the store functions directly.
    AccountDatabase open(const std::string& account_id = account_a)
    {
        auto database = open_account_database(handle, account_id);
        EXPECT_TRUE(database.has_value()) << (database ? "" : database.error().message);
        return std::move(database).value();
    }

    // Calls a command through the dispatcher as the page does and waits for its answer: the
    // result's JSON text, or "error: " and the rejection's message.
    std::string call(const std::string& name, const nlohmann::json& payload)
    {
        return call_command(handle, name, payload);
    }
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
