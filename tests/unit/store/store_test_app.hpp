#pragma once

#include "platform/app_handle.hpp"
#include "platform/app_paths.hpp"
#include "platform/clock.hpp"
#include "platform/event_sink.hpp"
#include "platform/runtime.hpp"
#include "platform/settings.hpp"
#include "platform/system_clock.hpp"
#include "store/db.hpp"
#include "tests/support/memory_credential_store.hpp"
#include "tests/support/recording_link_opener.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// The store tests have long called their throw-away directory this.
using StoreTempDir = TempDir;

// An application handle of fakes whose data directory is a fresh temporary one (not yet created,
// so the first open makes it). The data key comes from the in-memory credential store.
struct StoreTestApp {
    struct NoEvents final : EventSink {
        void emit(std::string, std::string) override { }
    };

    StoreTestApp() { paths.data_dir = temp.path() / "data" / "com.brambleworks.inbox"; }

    std::filesystem::path database_file() const { return paths.data_dir / "tallowmere.sqlite3"; }

    // A second connection for the test's own reads and for setting stamps with UPDATE.
    Connection open() const
    {
        auto connection = open_agent_database_in(paths.data_dir, clock);
        EXPECT_TRUE(connection.has_value()) << (connection ? "" : connection.error().message);
        return std::move(connection).value();
    }

    StoreTempDir temp;
    Settings settings;
    AppPaths paths;
    MemoryCredentialStore credentials;
    NoEvents events;
    RecordingLinkOpener opener;
    Runtime runtime { 1, 1 };
    SystemClock clock;
    AppHandle handle { settings, paths, credentials, events, opener, runtime, clock };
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
