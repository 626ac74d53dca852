/*
 * Races several openers of one agent database, first as threads and then as processes, and checks
 * that each open succeeds and that the migration table ends with four rows. A last test holds a
 * write transaction on one connection and checks that a write on another waits for the commit
 * instead of failing.
 */
#include "platform/system_clock.hpp"
#include "store/db.hpp"
#include "tests/unit/store/store_test_app.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

const SystemClock wall_clock;

// Gives -1 when either the open or the query fails, a value no real count can equal, so the
// callers' comparison with 4 fails too.
std::int64_t count_migrations(const std::filesystem::path& data_dir)
{
    auto connection = open_agent_database_in(data_dir, wall_clock);
    if (!connection)
        return -1;
    auto count = connection->query_row<std::int64_t>(
        "select count(*) from __tallowmere_migrations", {}, [](const Row& row) { return row.integer(0); });
    return count ? *count : -1;
}

} // namespace

TEST(AgentDatabaseRace, EightThreadsOpeningAFreshFileAllSucceed)
{
    for (int round = 0; round < 20; ++round) {
        // A new folder each round, so every round races on creating the file again.
        TempDir dir;
        const auto data_dir = dir.path() / "com.brambleworks.inbox";
        // Sized before the threads start: each thread writes only its own element, so the strings
        // need no lock and the references stay valid.
        std::vector<std::string> failures(8);
        std::atomic<int> ready = 0;
        std::vector<std::thread> threads;
        for (auto& failure : failures) {
            threads.emplace_back([&] {
                ++ready;
                // Spins until all eight threads are running, so that the opens start as close
                // together as possible.
                while (ready < 8) { }
                auto connection = open_agent_database_in(data_dir, wall_clock);
                if (!connection)
                    failure = connection.error().message;
            });
        }
        for (auto& thread : threads)
            thread.join();
        for (const auto& failure : failures)
            EXPECT_EQ(failure, "") << "round " << round;
        // Eight openers must still leave four rows, not 32.
        EXPECT_EQ(count_migrations(data_dir), 4) << "round " << round;
    }
}

TEST(AgentDatabaseRace, AnotherProcessOpeningTheSameFreshFileAtOnceDoesNotFailEither)
{
    for (int round = 0; round < 10; ++round) {
        TempDir dir;
        const auto data_dir = dir.path() / "com.brambleworks.inbox";
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // _exit ends the child without running the test runner's exit handlers or flushing its
        // copied output buffers.
        if (child == 0)
            ::_exit(open_agent_database_in(data_dir, wall_clock).has_value() ? 0 : 1);
        auto connection = open_agent_database_in(data_dir, wall_clock);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(connection.has_value()) << connection.error().message;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
        EXPECT_EQ(count_migrations(data_dir), 4);
    }
}

TEST(AgentDatabaseRace, AWriteWaitsForAnotherConnectionsTransactionAndThenSucceeds)
{
    StoreTestApp app;
    auto holder = app.open();
    auto writer = app.open();
    // IMMEDIATE takes SQLite's write lock at once, before the insert.
    ASSERT_TRUE(holder.execute("BEGIN IMMEDIATE").has_value());
    ASSERT_TRUE(
        holder.execute("insert into agent_config values ('held', x'00', x'00', 't', 't')").has_value());
    // Only this thread uses holder until the join.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        (void)holder.execute("COMMIT");
    });
    const auto started = std::chrono::steady_clock::now();
    auto inserted = writer.execute("insert into agent_config values ('waiting', x'00', x'00', 't', 't')");
    const auto waited = std::chrono::steady_clock::now() - started;
    release.join();
    EXPECT_TRUE(inserted.has_value()) << inserted.error().message;
    // The sleep may begin before the clock is read, so the bound sits 50 ms below the 300.
    EXPECT_GE(waited, std::chrono::milliseconds(250));
    auto count = writer.query_row<std::int64_t>(
        "select count(*) from agent_config", {}, [](const Row& row) { return row.integer(0); });
    EXPECT_EQ(count.value(), 2);
}
