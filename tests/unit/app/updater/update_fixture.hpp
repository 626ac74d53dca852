/*
 * Sets up an updater test end to end: a stub install is copied into a temp prefix, and a scripted
 * HTTPS server answers the manifest and package requests. A test builds an UpdateServer, passes
 * its handler() to an UpdateFixture, and drives the plugin through calls that block until the
 * reply arrives. Channel messages and replies land in one script queue, so page_messages() can
 * show their relative order. The handler refers back to the UpdateServer, so that object has to
 * outlive the fixture.
 */
#pragma once

#include "app/page_script_queue.hpp"
#include "app/updater/updater_plugin.hpp"
#include "base/base64.hpp"
#include "platform/runtime.hpp"
#include "platform/settings.hpp"
#include "tests/fakes/scripted_http_server.hpp"
#include "tests/support/temp_dir.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace update_test {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, the same as an empty file.
inline std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::string package_file(const std::string& name)
{
    return read_file(fs::path(UPDATE_PACKAGES_DIR) / name);
}

inline std::string key_base64(const std::string& name)
{
    auto file = read_file(fs::path(UPDATE_KEYS_DIR) / (name + ".pub"));
    return base64_encode({ reinterpret_cast<const std::uint8_t*>(file.data()), file.size() });
}

// Every entry of a tree with its kind, mode and contents: equal texts mean an untouched tree.
inline std::string describe_tree(const fs::path& root)
{
    std::vector<std::string> lines;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        struct stat info { };
        ::lstat(entry.path().c_str(), &info);
        // lstat describes a symlink itself, not its target, so swapping a file for a link changes
        // the line. The mode holds type and permissions in one decimal number: a regular file with
        // 0755 is 0100755, printed as 33261.
        auto line = fs::relative(entry.path(), root).string() + " " + std::to_string(info.st_mode);
        if (S_ISREG(info.st_mode))
            line += " " + read_file(entry.path());
        lines.push_back(std::move(line));
    }
    // Directory iteration has no fixed order, so two equal trees could otherwise give different
    // texts.
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

// Names in `dir` that start with ".tallowmere-" (temporary dirs of an update).
inline std::vector<std::string> update_leftovers(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        auto name = entry.path().filename().string();
        if (name.starts_with(".tallowmere-"))
            names.push_back(name);
    }
    return names;
}

struct Manifest {
    std::string version = "0.1.25";
    std::string signature_file = "good.minisig";
    std::string package_path = "/pkg/good.tar.gz";
};

// The values are pasted in without JSON escaping, so they must hold no quotes or backslashes. The
// signature is the whole .minisig text in base64, which keeps its line breaks out of the JSON
// string.
inline std::string manifest_json(const std::string& origin, const Manifest& manifest)
{
    auto signature = package_file(manifest.signature_file);
    return R"({"version":")" + manifest.version
        + R"(","notes":"Fixes","pub_date":"2026-12-01T00:00:00Z","url":")" + origin + manifest.package_path
        + R"(","signature":")"
        + base64_encode({ reinterpret_cast<const std::uint8_t*>(signature.data()), signature.size() })
        + "\"}";
}

// One call's answer, and what went to the page before it.
struct Outcome {
    bool ok = false;
    std::string json;
};

// The updater over a stub install in a temp prefix, talking to a scripted HTTPS update server.
class UpdateFixture {
public:
    using Handler = ScriptedHttpServer::Handler;

    explicit UpdateFixture(Handler handler)
        : m_server(std::move(handler),
            ScriptedHttpServer::Tls {
                std::string(TEST_CA_DIR) + "/server.pem", std::string(TEST_CA_DIR) + "/server.key" })
    {
        settings.test_ca_file = std::string(TEST_CA_DIR) + "/ca.pem";
        // The recursive copy creates its target directory but not the parents, so lib must exist
        // first.
        fs::create_directories(prefix.path() / "lib");
        fs::copy(fs::path(UPDATE_PACKAGES_DIR) / "installed", install_dir(), fs::copy_options::recursive);
        config.endpoints = { m_server.origin()
            + "/api/update?target={{target}}&arch={{arch}}&current_version={{current_version}}" };
        config.pubkey = key_base64("test");
    }

    // Runs before any member is destroyed, so the runtime is stopped while the plugin, the queue
    // and the server still exist.
    ~UpdateFixture() { runtime.stop(); }

    std::string origin() const { return m_server.origin(); }
    fs::path install_dir() const { return prefix.path() / "lib" / "tallowmere"; }
    fs::path lib_dir() const { return prefix.path() / "lib"; }

    UpdaterPlugin& plugin()
    {
        // Built at the first call, so a test can still change `config` or `settings` after
        // constructing the fixture.
        if (!m_plugin)
            m_plugin = std::make_unique<UpdaterPlugin>(UpdaterSetup {
                runtime, settings, scripts, config, "0.1.24", install_dir() / "tallowmere", renames });
        return *m_plugin;
    }

    // A reply channel whose answer joins the page's script queue, as in the program.
    std::pair<ReplyChannel, std::future<Outcome>> reply()
    {
        auto promise = std::make_shared<std::promise<Outcome>>();
        auto future = promise->get_future();
        ReplyChannel channel([this, promise](CommandReply answer) {
            // The script goes in before the promise is set: once a waiting test wakes up, the
            // reply is already in the queue for page_messages().
            scripts.push("reply " + std::string(answer.ok ? "ok " : "error ") + answer.json);
            promise->set_value({ answer.ok, answer.json });
        });
        return { std::move(channel), std::move(future) };
    }

    Outcome check()
    {
        auto [channel, answer] = reply();
        plugin().check(page, channel);
        return wait(answer);
    }

    Outcome download_and_install(std::uint64_t rid)
    {
        auto [channel, answer] = reply();
        plugin().download_and_install(page, rid, "__CHANNEL__:7", channel);
        return wait(answer);
    }

    // After 30 seconds without a reply the result is a failed Outcome, so a lost answer is
    // reported instead of blocking here for ever.
    static Outcome wait(std::future<Outcome>& answer)
    {
        if (answer.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
            return { false, "no answer" };
        return answer.get();
    }

    // The channel messages and the reply, in the order they were queued.
    std::vector<std::string> page_messages()
    {
        std::vector<std::string> lines;
        std::istringstream all(scripts.take_pending());
        for (std::string line; std::getline(all, line);) {
            // 3 is the default `page` and 7 the number in "__CHANNEL__:7". A matching line is cut
            // down to its JSON argument: the prefix goes, and so do the last two characters, which
            // close the call. Replies, and calls for another page or channel, stay whole.
            constexpr std::string_view call = "window.__TALLOWMERE__.runCallback(3,7,";
            if (line.starts_with(call))
                lines.push_back(line.substr(call.size(), line.size() - call.size() - 2));
            else
                lines.push_back(line);
        }
        return lines;
    }

    Runtime runtime { 2, 2, 2 };
    Settings settings;
    PageScriptQueue scripts { [] {} };
    UpdaterConfig config;
    DirectoryRenames renames = system_renames();
    TempDir prefix;
    std::uint64_t page = 3;

private:
    ScriptedHttpServer m_server;
    std::unique_ptr<UpdaterPlugin> m_plugin;
};

// A fake update server: the manifest answer for /api/update, and the package files by path.
struct UpdateServer {
    std::mutex mutex;
    std::vector<std::string> targets; // every request line's target, in order
    // Has no default and must be set before the first check, because calling an empty
    // std::function throws.
    std::function<ScriptedAnswer(const ScriptedRequest&)> manifest;
    std::function<ScriptedAnswer(const ScriptedRequest&)> package = [](const ScriptedRequest& request) {
        ScriptedAnswer answer;
        answer.body = package_file(request.target.substr(std::string("/pkg/").size()));
        return answer;
    };

    UpdateFixture::Handler handler()
    {
        return [this](const ScriptedRequest& request) {
            {
                // Held only while the target is recorded: an answer function may block, and other
                // requests must still get in meanwhile.
                std::lock_guard lock(mutex);
                targets.push_back(request.target);
            }
            if (request.target.starts_with("/api/update"))
                return manifest(request);
            return package(request);
        };
    }
};

} // namespace update_test
