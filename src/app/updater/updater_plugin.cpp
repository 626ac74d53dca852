/*
 * Serves a page's update commands: check asks the endpoint and stores a newer version under an id,
 * download fetches and verifies its package, install unpacks it and swaps it in. Check has to come
 * first, since the other commands look up the id it answered with. The download and install
 * commands go through start, which refuses bad requests at once and spawns a task for the rest.
 * Tasks share Work with the plugin: its mutex guards the table and the package paths, and its busy
 * flag admits one download or install at a time.
 */
#include "app/updater/updater_plugin.hpp"

#include "app/page_script_queue.hpp"
#include "app/page_scripts.hpp"
#include "app/updater/manifest.hpp"
#include "app/updater/minisign.hpp"
#include "commands/reply.hpp"
#include "platform/http_client.hpp"
#include "platform/runtime.hpp"
#include "platform/test_env.hpp"
#include "platform/unique_fd.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <strings.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr char insecure_endpoint[]
    = "The configured updater endpoint must use a secure protocol like `https`.";
constexpr std::size_t manifest_limit = 64 * 1024;
constexpr std::size_t package_limit = 512u * 1024 * 1024;
constexpr std::size_t progress_piece = 64 * 1024;
constexpr int max_redirects = 5;

// A directory removed when it goes, unless released.
struct DirGuard {
    fs::path path;
    // An empty path means released. The error_code overload keeps a failed removal from throwing
    // out of the destructor, which would end the program.
    ~DirGuard()
    {
        if (!path.empty()) {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    }
    fs::path release() { return std::exchange(path, {}); }
};

std::string to_json_text(const nlohmann::ordered_json& value)
{
    return value.dump();
}

} // namespace

Result<std::uint64_t> read_channel(std::string_view argument)
{
    constexpr std::string_view prefix = "__CHANNEL__:";
    std::uint64_t id = 0;
    if (argument.starts_with(prefix)) {
        auto digits = argument.substr(prefix.size());
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
        // from_chars stops at the first character it cannot use, so `end` must be the end of the
        // text. "__CHANNEL__:12" gives 12; "__CHANNEL__:12x", a missing number and one too large
        // for 64 bits are errors.
        if (!digits.empty() && error == std::errc {} && end == digits.data() + digits.size())
            return id;
    }
    return Error { "invalid channel argument `" + std::string(argument) + "`" };
}

// One offered update. The table and a running task each hold a shared_ptr to it, so close can
// erase the entry while the task goes on using the manifest. `package` is read and changed under
// Work's mutex.
struct UpdaterPlugin::Pending {
    // The page load that received the id; find and close treat the id as unknown for another page.
    std::uint64_t page = 0;
    UpdateManifest manifest;
    std::optional<fs::path> package; // verified, in its own .tallowmere-update-* dir
};

// What the running tasks share with the plugin: the update table and the one-install-at-a-time flag.
struct UpdaterPlugin::Work {
    std::mutex mutex;
    std::map<std::uint64_t, std::shared_ptr<Pending>> updates; // guarded by mutex
    std::uint64_t next_rid = 1; // guarded by mutex
    // Claimed by start before it spawns a task and cleared by that task just before it replies.
    // close reads it to tell whether a package may be in use.
    std::atomic<bool> busy = false;
};

namespace {

// Sends the download's progress over the page's channel, pieces coalesced up to 64 KiB.
class ProgressChannel {
public:
    ProgressChannel(PageScriptQueue& scripts, std::uint64_t page, std::uint64_t channel)
        : m_scripts(scripts)
        , m_page(page)
        , m_channel(channel)
    { }

    void started(std::optional<std::uint64_t> length)
    {
        // Starts as an empty object, so that an unknown length is sent as {} and not as null.
        nlohmann::ordered_json data = nlohmann::ordered_json::object();
        if (length)
            data["contentLength"] = *length;
        send({ { "event", "Started" }, { "data", data } });
    }
    void received(std::size_t bytes)
    {
        // Chunks of 16 KiB give one event for every four, while a single chunk of 100 KiB gives
        // one event with chunkLength 102400. The length counts the bytes since the last event, not
        // the total.
        m_pending += bytes;
        if (m_pending >= progress_piece)
            flush();
    }
    void finished()
    {
        // The remainder below 64 KiB goes out first, so the chunk lengths add up to the bytes
        // received before the page sees Finished.
        flush();
        send({ { "event", "Finished" } });
    }

private:
    void flush()
    {
        if (m_pending == 0)
            return;
        // The doubled braces around chunkLength make an object with one member; a single pair
        // would make nlohmann::json build the array ["chunkLength", n].
        send({ { "event", "Progress" }, { "data", { { "chunkLength", m_pending } } } });
        m_pending = 0;
    }
    void send(const nlohmann::ordered_json& message)
    {
        m_scripts.push(callback_script(m_page, m_channel, to_json_text(message)));
    }

    PageScriptQueue& m_scripts;
    std::uint64_t m_page;
    std::uint64_t m_channel;
    std::size_t m_pending = 0;
};

// The length only informs the page. If it is missing or not a plain number the result is nullopt,
// and Started goes out without contentLength.
std::optional<std::uint64_t> announced_length(const std::vector<HttpHeader>& headers)
{
    for (const auto& header : headers) {
        // The size is tested because strncasecmp looks at 14 characters only and would also match
        // a longer name that begins with "content-length".
        if (header.name.size() == 14 && strncasecmp(header.name.c_str(), "content-length", 14) == 0) {
            std::uint64_t length = 0;
            auto [end, error]
                = std::from_chars(header.value.data(), header.value.data() + header.value.size(), length);
            if (error == std::errc {} && end == header.value.data() + header.value.size())
                return length;
        }
    }
    return std::nullopt;
}

// The build's signature key; a build made without one cannot update itself.
Result<MinisignKey> update_key(const UpdaterConfig& config)
{
    constexpr std::string_view cannot = "This build cannot update itself: ";
    if (config.pubkey.empty())
        return Error { std::string(cannot) + "it was built without an update signature key" };
    auto key = parse_minisign_public_key(config.pubkey);
    if (!key)
        return Error { std::string(cannot) + key.error().message };
    return key;
}

Result<void> check_signature(
    const UpdaterConfig& config, const UpdateManifest& manifest, const Blake2bDigest& digest)
{
    auto key = update_key(config);
    if (!key)
        return key.error();
    auto signature = parse_minisign_signature(manifest.signature);
    if (!signature)
        return signature.error();
    if (auto verified = verify_minisign(*key, *signature, digest); !verified)
        return verified.error();
    // The comment can be relied on only now that verify_minisign has checked its global signature.
    // A manifest that offers 2.0.0 but points to a package correctly signed as 1.4.0 gets past the
    // signature and fails here.
    if (signature->trusted_comment != expected_trusted_comment(manifest.version.text))
        return Error { "The update's signature is for a different version" };
    return {};
}

struct PackageFile {
    fs::path dir;
    fs::path path;
    UniqueFd file;
};

// A fresh .tallowmere-update-* dir beside the install with the package file opened in it.
Result<PackageFile> open_package_file(const fs::path& install_dir)
{
    auto dir = make_sibling_dir(install_dir, "update");
    if (!dir)
        return dir.error();
    DirGuard guard { *dir };
    auto path = *dir / "package.tar.gz";
    // O_EXCL makes the open fail if the name already exists, so the descriptor belongs to a file
    // created here.
    UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (file.get() < 0)
        return Error { "Cannot store the update: " + std::string(std::strerror(errno)) };
    // Releasing the guard hands the directory to the caller, who must remove it from now on.
    return PackageFile { guard.release(), std::move(path), std::move(file) };
}

// Streams the package into a fresh .tallowmere-update-* dir beside the install, hashing it as it
// comes, and verifies it there: nothing of the install is touched before the signature holds.
Task<Result<fs::path>> fetch_package(const UpdaterSetup& setup, const UpdateManifest& manifest,
    const fs::path& install_dir, ProgressChannel& progress)
{
    // The lambda may capture by reference because this coroutine stays suspended, with its frame
    // alive, until the pool has run it.
    auto opened = co_await setup.runtime.on_blocking_pool([&] { return open_package_file(install_dir); });
    if (!opened)
        co_return opened.error();
    // Takes over the directory from open_package_file: a failed download, write or signature check
    // below removes it together with the partial file.
    DirGuard guard { opened->dir };
    UniqueFd& file = opened->file;

    Blake2b hash;
    HttpClientOptions options;
    options.connect_timeout = TEST_TUNABLE_MILLIS("TALLOWMERE_TEST_UPDATE_CONNECT_MS", 10s);
    options.total_timeout = 0ms; // a large package on a slow line takes what it takes ...
    options.low_speed = HttpClientOptions::LowSpeedLimit { 1, 60s }; // ... while it moves at all
    options.max_body_bytes = package_limit;
    options.too_large_message = "The update package is too large";
    options.max_redirects = max_redirects;
    // Another status than 200 is refused before Started is sent, so the page sees no progress for
    // an error answer.
    options.on_headers = [&progress](long status, const std::vector<HttpHeader>& headers) -> Result<void> {
        if (status != 200)
            return Error { "HTTP " + std::to_string(status) };
        progress.started(announced_length(headers));
        return {};
    };
    options.on_body = [&progress, &hash, &file](std::string_view chunk) -> Result<void> {
        // write may take fewer bytes than it was given, so the loop goes on with the rest; EINTR
        // just tries again. A result of 0 counts as an error, since the loop would otherwise make
        // no headway.
        for (std::string_view rest = chunk; !rest.empty();) {
            auto written = ::write(file.get(), rest.data(), rest.size());
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return Error { "Cannot store the update: " + std::string(std::strerror(errno)) };
            rest.remove_prefix(static_cast<std::size_t>(written));
        }
        // The whole chunk is hashed, not `rest`, which is empty by now. The digest thus covers the
        // same bytes in the same order as the file.
        hash.update(chunk);
        progress.received(chunk.size());
        return {};
    };
    HttpClient client(setup.runtime, setup.settings, std::move(options));
    HttpRequest request { .url = manifest.url };
    auto response = co_await client.send(std::move(request));
    auto stored = co_await setup.runtime.on_blocking_pool([&]() -> Result<void> {
        if (!response)
            return Error { "Update download failed: " + response.error().message };
        // Finished means that the bytes have arrived, not that they are verified: storing or the
        // signature check can still fail after it, and only the command's reply tells the outcome.
        progress.finished();
        // release() gives the descriptor up before close, so UniqueFd does not close it a second
        // time. If fsync fails, close is not reached and UniqueFd still owns it.
        if (::fsync(file.get()) != 0 || ::close(file.release()) != 0)
            return Error { "Cannot store the update: " + std::string(std::strerror(errno)) };
        return check_signature(setup.config, manifest, hash.finish());
    });
    if (!stored)
        co_return stored.error();
    // Only a verified package keeps its directory. The caller gets the file's path and removes the
    // package through its parent_path().
    guard.release();
    co_return opened->path;
}

// Unpacks the verified package beside the install and swaps it in; the download dir goes either way.
Result<void> install_package(const UpdaterSetup& setup, const fs::path& package, const fs::path& install_dir)
{
    // The package lies in a directory of its own, so its parent can be removed whole. A failed
    // install therefore needs a new download.
    DirGuard download { package.parent_path() };
    auto staging = make_sibling_dir(install_dir, "staging");
    if (!staging)
        return staging.error();
    DirGuard staging_guard { *staging };
    // Unpacking and its checks come before the swap, so a package that fails them costs only the
    // download and staging directories.
    if (auto unpacked = unpack_package(package, *staging); !unpacked)
        return unpacked.error();
    auto old_dir = make_sibling_dir(install_dir, "old");
    if (!old_dir)
        return old_dir.error();
    DirGuard old_guard { *old_dir }; // empty unless the swap moved the old tree there
    auto swapped = swap_in(*staging, install_dir, *old_dir, setup.renames);
    if (!swapped)
        return swapped.error();
    staging_guard.release(); // the name now holds nothing or the old tree, renamed away
    old_guard.release(); // the next start removes the old tree
    return {};
}

} // namespace

UpdaterPlugin::UpdaterPlugin(UpdaterSetup setup)
    : m_setup(std::move(setup))
    , m_work(std::make_shared<Work>())
{ }

UpdaterPlugin::~UpdaterPlugin() = default;

void UpdaterPlugin::check(std::uint64_t page, ReplyChannel reply)
{
    // The lambda captures nothing: a coroutine keeps its parameters in its frame, but captures
    // would die with the lambda object when check returns. `self` is a reference, so the plugin
    // must outlive the task.
    auto task = [](UpdaterPlugin& self, std::uint64_t page, ReplyChannel reply) -> Task<void> {
        const auto& setup = self.m_setup;
        // Without a key no package could ever be verified: say so before anything is fetched.
        if (auto key = update_key(setup.config); !key) {
            reply.reject(key.error().message);
            co_return;
        }
        if (setup.config.endpoints.empty()) {
            reply.reject("No update endpoint is configured");
            co_return;
        }
        auto url = fill_endpoint(setup.config.endpoints.front(), setup.current_version);
        // The filled-in URL is tested, not the template, so this judges the address that is really
        // requested.
        if (!url.starts_with("https://")) {
            reply.reject(insecure_endpoint);
            co_return;
        }
        HttpClientOptions options;
        options.connect_timeout = TEST_TUNABLE_MILLIS("TALLOWMERE_TEST_UPDATE_CONNECT_MS", 10s);
        options.total_timeout = TEST_TUNABLE_MILLIS("TALLOWMERE_TEST_UPDATE_CHECK_MS", 30s);
        options.max_body_bytes = manifest_limit;
        options.too_large_message = "Update check failed: the manifest is too large";
        options.max_redirects = max_redirects;
        HttpClient client(setup.runtime, setup.settings, std::move(options));
        HttpRequest request { .url = url, .headers = { { "Accept", "application/json" } } };
        auto response = co_await client.send(std::move(request));
        if (!response) {
            // The message for a manifest over the size limit already begins with "Update check
            // failed" and is passed on as it is; other transport errors get the prefix about the
            // server.
            reply.reject(response.error().message.starts_with("Update check failed")
                    ? response.error().message
                    : "Can't reach the update server: " + response.error().message);
            co_return;
        }
        auto manifest = read_manifest(response->status, response->body);
        if (!manifest) {
            reply.reject(manifest.error().message);
            co_return;
        }
        auto current = parse_semantic_version(setup.current_version);
        // Null tells the page that there is nothing to install. With 1.4.0 running, an offer of
        // 1.4.0 or 1.3.9 ends here, so check never offers a downgrade. The empty manifest of a 204
        // is tested first, because the comparison dereferences it.
        if (!*manifest || !current || compare_precedence((*manifest)->version, *current) <= 0) {
            respond_null(reply);
            co_return;
        }
        UpdateMetadata answer;
        {
            std::lock_guard lock(self.m_work->mutex);
            auto rid = self.m_work->next_rid++;
            answer = { rid, setup.current_version, (*manifest)->version.text, (*manifest)->pub_date,
                (*manifest)->notes };
            // `answer` has to be filled before this line, which moves the manifest and its texts
            // into the table.
            self.m_work->updates[rid]
                = std::make_shared<Pending>(Pending { page, std::move(**manifest), {} });
        }
        respond_json(reply, reply_json(answer));
    };
    m_setup.runtime.spawn(task(*this, page, std::move(reply)));
}

std::shared_ptr<UpdaterPlugin::Pending> UpdaterPlugin::find(std::uint64_t page, std::uint64_t rid)
{
    std::lock_guard lock(m_work->mutex);
    auto found = m_work->updates.find(rid);
    // An id dies with the page load that got it, like the page's listeners.
    if (found == m_work->updates.end() || found->second->page != page)
        return nullptr;
    return found->second;
}

void UpdaterPlugin::download(
    std::uint64_t page, std::uint64_t rid, std::string_view channel, ReplyChannel reply)
{
    start(page, rid, channel, Steps::Download, std::move(reply));
}

void UpdaterPlugin::install(std::uint64_t page, std::uint64_t rid, ReplyChannel reply)
{
    // start does not read the channel for Steps::Install, so an empty one will do.
    start(page, rid, {}, Steps::Install, std::move(reply));
}

void UpdaterPlugin::download_and_install(
    std::uint64_t page, std::uint64_t rid, std::string_view channel, ReplyChannel reply)
{
    start(page, rid, channel, Steps::Both, std::move(reply));
}

void UpdaterPlugin::start(
    std::uint64_t page, std::uint64_t rid, std::string_view channel, Steps steps, ReplyChannel reply)
{
    std::uint64_t channel_id = 0;
    if (steps != Steps::Install) {
        auto parsed = read_channel(channel);
        if (!parsed)
            return reply.reject(parsed.error().message);
        channel_id = *parsed;
    }
    auto pending = find(page, rid);
    if (!pending)
        return reply.reject("No update with id " + std::to_string(rid));
    if (steps == Steps::Install) {
        // A download task may be storing `package` at this moment, so even this look at it needs
        // the mutex.
        std::lock_guard lock(m_work->mutex);
        if (!pending->package)
            return reply.reject("The update has not been downloaded yet");
    }
    auto install_dir = install_dir_of(m_setup.binary);
    if (!install_dir)
        return reply.reject(install_dir.error().message);
    // exchange tests and claims the flag in one step, so two commands cannot both get through. It
    // has to stay the last refusal: a return after it would leave the flag set, as only the task
    // clears it.
    if (m_work->busy.exchange(true))
        return reply.reject("An update is already being installed");

    auto task = [](UpdaterPlugin& self, std::shared_ptr<Work> work, std::shared_ptr<Pending> pending,
                    fs::path install_dir, std::uint64_t page, std::uint64_t channel, Steps steps,
                    ReplyChannel reply) -> Task<void> {
        const auto& setup = self.m_setup;
        // Starts as success, so a plain install goes straight to the second step, while a failed
        // download puts its error here and skips that step.
        Result<void> outcome;
        if (steps != Steps::Install) {
            ProgressChannel progress(setup.scripts, page, channel);
            auto fetched = co_await fetch_package(setup, pending->manifest, install_dir, progress);
            co_await setup.runtime.on_blocking_pool([&] {
                if (!fetched) {
                    outcome = fetched.error();
                    return;
                }
                // A repeated download replaces the package, and the earlier directory is removed
                // before its path is overwritten. When the new fetch fails, the earlier package
                // stays usable.
                std::lock_guard lock(work->mutex);
                if (pending->package) {
                    std::error_code ignored;
                    fs::remove_all(pending->package->parent_path(), ignored);
                }
                pending->package = std::move(*fetched);
            });
        }
        if (outcome && steps != Steps::Download) {
            outcome = co_await setup.runtime.on_blocking_pool([&] {
                fs::path package;
                {
                    // The path is taken out of `pending` because install_package removes the
                    // download whether it succeeds or not. A later install then hears that nothing
                    // has been downloaded instead of getting a dead path.
                    std::lock_guard lock(work->mutex);
                    package = std::exchange(pending->package, std::nullopt).value();
                }
                return install_package(setup, package, install_dir);
            });
        }
        // Cleared before the reply, so a page that sends its next command as soon as it hears the
        // outcome is not refused as busy.
        work->busy = false;
        respond(reply, outcome);
    };
    m_setup.runtime.spawn(task(*this, m_work, std::move(pending), std::move(*install_dir), page, channel_id,
        steps, std::move(reply)));
}

void UpdaterPlugin::close(std::uint64_t page, std::uint64_t rid, ReplyChannel reply)
{
    // The path is moved out under the lock, before the entry is erased, but the files are removed
    // after the lock is gone, so slow disk work does not hold up other commands.
    std::optional<fs::path> package;
    {
        std::lock_guard lock(m_work->mutex);
        auto found = m_work->updates.find(rid);
        if (found == m_work->updates.end() || found->second->page != page)
            return reply.reject("No resource with id " + std::to_string(rid));
        // A package that a running download or install holds is theirs to remove.
        if (!m_work->busy)
            package = std::exchange(found->second->package, std::nullopt);
        m_work->updates.erase(found);
    }
    if (package) {
        std::error_code ignored;
        fs::remove_all(package->parent_path(), ignored);
    }
    respond_null(reply);
}

void UpdaterPlugin::remove_leftovers() const
{
    // Without a binary path there is no install directory to look beside.
    if (!m_setup.binary.empty())
        remove_update_leftovers(m_setup.binary.parent_path());
}
