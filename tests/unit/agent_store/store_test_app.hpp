#pragma once

#include "agent_storage/db.hpp"
#include "platform/app_handle.hpp"
#include "platform/app_paths.hpp"
#include "platform/clock.hpp"
#include "platform/event_sink.hpp"
#include "platform/memory_credential_store.hpp"
#include "platform/recording_link_opener.hpp"
#include "platform/runtime.hpp"
#include "platform/settings.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it when the test ends.
class StoreTempDir {
public:
    StoreTempDir()
    {
        const char* base = std::getenv("TMPDIR");
        std::string name_template = std::string(base && *base ? base : "/tmp") + "/tallowmere-store-XXXXXX";
        if (::mkdtemp(name_template.data()))
            m_path = name_template;
    }
    ~StoreTempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    StoreTempDir(const StoreTempDir&) = delete;
    StoreTempDir& operator=(const StoreTempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// An application handle of fakes whose data directory is a fresh temporary one (not yet created,
// so the first open makes it). The data key comes from the in-memory credential store.
struct StoreTestApp {
    struct NoEvents final : EventSink {
        void emit(std::string, std::string) override { }
    };
    struct WallClock final : Clock {
        std::uint64_t now_millis() const override { return 0; }
    };

    StoreTestApp() { paths.data_dir = temp.path() / "data" / "com.brambleworks.inbox"; }

    std::filesystem::path database_file() const { return paths.data_dir / "tallowmere.sqlite3"; }

    // A second connection for the test's own reads and for setting stamps with UPDATE.
    Connection open() const
    {
        auto connection = open_agent_database_in(paths.data_dir);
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
    WallClock clock;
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
