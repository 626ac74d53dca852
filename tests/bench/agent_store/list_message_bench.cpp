// Lists 1,000 sealed messages of one chat through list_message, and reads the same rows unsealed
// from a plain table in the same file, then prints both times and their ratio (goal: at most 2×).
// Both sides open their own connection, read every row and build the same records.
#include "agent/records/chat.hpp"
#include "agent/records/message.hpp"
#include "platform/system_clock.hpp"
#include "store/account_database.hpp"
#include "store/db.hpp"
#include "tests/support/test_app.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

constexpr std::string_view account = "gmail:bench@example.com";
constexpr int message_count = 1000;
constexpr int runs = 15;

// Returns the exit code 1, so main can report and leave in one statement.
int fail(const std::string& message)
{
    std::fprintf(stderr, "list_message bench: %s\n", message.c_str());
    return 1;
}

// Times each run of `body` and keeps the shortest, since other load on the machine can only
// lengthen a run. The first failed run ends the measurement with -1, a value no real duration has,
// which main tests for.
template <typename Body> double best_of_runs_ms(Body body)
{
    double best = 1e300;
    for (int run = 0; run < runs; ++run) {
        auto started = std::chrono::steady_clock::now();
        if (!body())
            return -1;
        best = std::min(best,
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
    }
    return best;
}

}

int main()
{
    BasicTestApp<MemoryCredentialStore, RecordingLinkOpener, SystemClock> test_app(
        { .tasks = 1, .blocking = 1 });
    const AppHandle& app = test_app.handle;

    // Declared outside the block because both timed bodies need the id after the connection that
    // filled the tables has been closed.
    std::string chat_id;
    {
        auto database = open_account_database(app, account);
        if (!database)
            return fail(database.error().message);
        auto& [connection, key] = *database;
        auto chat = insert_chat(connection, key, "Bench");
        if (!chat)
            return fail(chat.error().message);
        chat_id = chat->id;
        (void)connection.execute("BEGIN");
        (void)connection.execute("create table plain_message (id text primary key, chat_id text, role text, "
                                 "parts text, created_at text)");
        // Even numbers are stored as the user's and odd ones as the assistant's, 500 each.
        for (int i = 0; i < message_count; ++i) {
            auto parts = nlohmann::json::array({ { { "type", "text" },
                { "text",
                    "Message number " + std::to_string(i)
                        + " about the quarterly planning meeting and its agenda." } } });
            auto stored = append_message(connection, key, chat_id,
                i % 2 ? AgentMessageRole::Assistant : AgentMessageRole::User, parts, std::nullopt);
            if (!stored)
                return fail(stored.error().message);
            // The plain row takes its id and creation time from the stored record, so both sides
            // return the same values in their lists.
            auto copied = connection.execute("insert into plain_message values (?1, ?2, ?3, ?4, ?5)",
                { stored->id, chat_id, name_of(message_roles, stored->role), parts.dump(),
                    stored->created_at });
            if (!copied)
                return fail(copied.error().message);
        }
        // Must succeed before the block ends: closing a connection with an open transaction rolls
        // it back, and the timed connections would find no rows.
        if (auto committed = connection.execute("COMMIT"); !committed)
            return fail(committed.error().message);
    }

    std::size_t sealed_rows = 0, plain_rows = 0;
    double sealed_ms = best_of_runs_ms([&] {
        auto messages = list_message(app, account, chat_id);
        sealed_rows = messages ? messages->size() : 0;
        return messages.has_value();
    });
    // Opening the database is inside the timed body, as it is for list_message, so its cost weighs
    // on both sides.
    double plain_ms = best_of_runs_ms([&] {
        auto connection = open_agent_database(app);
        if (!connection)
            return false;
        std::vector<AgentMessage> messages;
        // Many messages can share one creation time when they are inserted this quickly; rowid
        // then keeps them in insertion order.
        auto listed = connection->for_each_row(
            "select id, role, parts, created_at from plain_message where chat_id = ?1 "
            "order by created_at asc, rowid asc",
            { chat_id }, [&](const Row& row) -> Result<void> {
                auto parts = nlohmann::json::parse(row.text(2).value());
                auto role = parse_message_role(row.text(1).value());
                // The order inside the braces matters: a braced list is evaluated from left to
                // right, so the text is taken from `parts` before `parts` is moved away.
                messages.push_back({ row.text(0).value(), chat_id, role.value(),
                    message_text_from_parts(parts), std::move(parts), row.text(3).value() });
                return {};
            });
        plain_rows = messages.size();
        return listed.has_value();
    });
    // The counts come from the last run of each side. A ratio between lists of different lengths
    // would mean nothing, so both must hold all 1,000 rows.
    if (sealed_ms < 0 || plain_ms < 0 || sealed_rows != message_count || plain_rows != message_count)
        return fail("a list failed or came back short");

    std::printf("list_message, %d sealed messages: %.3f ms (best of %d)\n", message_count, sealed_ms, runs);
    std::printf("same rows unsealed from a plain table: %.3f ms (best of %d)\n", plain_ms, runs);
    // The goal is printed for the reader and not enforced: 5 ms against 2 ms shows 2.50x, and the
    // exit code is still 0.
    std::printf("ratio sealed / plain: %.2fx (goal <= 2x)\n", sealed_ms / plain_ms);
    return 0;
}
