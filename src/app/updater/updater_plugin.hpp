#pragma once

#include "app/config/app_context.hpp"
#include "app/updater/install.hpp"
#include "commands/invocation.hpp"
#include "commands/reply_shape.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

class PageScriptQueue;
class Runtime;
struct Settings;

// The answer of updater|check when an update is there (null when none): `rid` is its handle; the
// date and the notes only when the manifest has them.
struct UpdateMetadata {
    std::uint64_t rid = 0;
    std::string current_version;
    std::string version;
    std::optional<std::string> date;
    std::optional<std::string> body;
};
constexpr auto reply_fields(const UpdateMetadata*)
{
    using U = UpdateMetadata;
    return reply_record<U>("UpdateMetadata", field("rid", &U::rid),
        field("currentVersion", &U::current_version), field("version", &U::version),
        omittable("date", &U::date), omittable("body", &U::body));
}

struct UpdaterSetup {
    Runtime& runtime;
    const Settings& settings;
    PageScriptQueue& scripts; // channel messages go the way of the replies, so none overtakes one
    UpdaterConfig config;
    std::string current_version; // "0.1.24"
    std::filesystem::path binary; // the installed program as recorded at start
    DirectoryRenames renames = system_renames();
};

// The bodies of "plugin:updater|…" and "plugin:resources|close". An update found by a check lives
// in a table under its id (rid) until the page closes it or the page load that found it is gone.
// Every command answers from the run time; the calling thread only starts the work.
//   check → null or {rid, currentVersion, version, date?, body?}
//   download {rid, onEvent}: fetch and verify, keeping the package under the rid
//   install {rid}: install the package `download` kept
//   download_and_install {rid, onEvent}: both
// onEvent is a page channel ("__CHANNEL__:<id>") that gets, in order, {"event":"Started",...},
// {"event":"Progress",...} and {"event":"Finished"}.
class UpdaterPlugin {
public:
    explicit UpdaterPlugin(UpdaterSetup setup);
    ~UpdaterPlugin();
    UpdaterPlugin(const UpdaterPlugin&) = delete;
    UpdaterPlugin& operator=(const UpdaterPlugin&) = delete;

    void check(std::uint64_t page, ReplyChannel reply);
    void download(std::uint64_t page, std::uint64_t rid, std::string_view channel, ReplyChannel reply);
    void install(std::uint64_t page, std::uint64_t rid, ReplyChannel reply);
    void download_and_install(
        std::uint64_t page, std::uint64_t rid, std::string_view channel, ReplyChannel reply);
    void close(std::uint64_t page, std::uint64_t rid, ReplyChannel reply);

    // Removes what earlier updates left beside the install (blocking; call on the blocking pool).
    void remove_leftovers() const;

    struct Pending;

private:
    enum class Steps { Download, Install, Both };
    void start(
        std::uint64_t page, std::uint64_t rid, std::string_view channel, Steps steps, ReplyChannel reply);
    std::shared_ptr<Pending> find(std::uint64_t page, std::uint64_t rid);

    struct Work;
    UpdaterSetup m_setup;
    std::shared_ptr<Work> m_work;
};

// The callback id of a channel argument "__CHANNEL__:<id>".
Result<std::uint64_t> read_channel(std::string_view argument);
