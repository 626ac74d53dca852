#pragma once

#include "platform/system_clock.hpp"
#include "store/db.hpp"
#include "tests/support/test_app.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// The test app on the system clock, whose data directory is not yet created, so the first open
// makes it. The data key comes from the in-memory credential store.
struct StoreTestApp : BasicTestApp<MemoryCredentialStore, RecordingLinkOpener, SystemClock> {
    StoreTestApp()
        : BasicTestApp({ .tasks = 1, .blocking = 1 })
    { }

    std::filesystem::path database_file() const { return paths.data_dir / "tallowmere.sqlite3"; }

    // A second connection for the test's own reads and for setting stamps with UPDATE.
    Connection open() const
    {
        auto connection = open_agent_database_in(paths.data_dir, clock);
        EXPECT_TRUE(connection.has_value()) << (connection ? "" : connection.error().message);
        return std::move(connection).value();
    }
};

inline std::string read_file_bytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// "value" or "error: message", for tables that hold successes and failures side by side.
template <typename T> std::string describe_error(const Result<T>& result)
{
    return result ? std::string("ok") : "error: " + result.error().message;
}
