// The shell's own commands: one row each, with the grant it needs, the arguments its handler reads
// and the handler. The router's permission check takes a row's scope, ShellPlugins::handle runs it.
//
// Adding one: its key in granted_keys (app/config/granted_keys.hpp), its ArgList and handler below,
// and a row row<args, handler>("plugin:<plugin>|<command>", shape<Reply>). Checked at compile time:
// names unique and granted, every row with a handler and a reply shape.

#include "app/plugin_table.hpp"

#include "app/base_directories.hpp"
#include "app/config/granted_keys.hpp"
#include "app/event_hub.hpp"
#include "app/page_links.hpp"
#include "app/reveal_item.hpp"
#include "app/router.hpp"
#include "app/shell_plugins.hpp"
#include "base/unique_names.hpp"
#include "commands/reply.hpp"
#include "platform/files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <tuple>

namespace {

// Reads the row's arguments and hands them to `body`. The plugin's command alone names the call in
// an argument's error ("…for command `listen`…"). The payload moves into the readers' view: a copy of
// a large one would only cost time and memory.
template <const auto& declared, auto body> void run_with_args(const PluginContext& context, PluginCall& call)
{
    Invocation view { call.command, std::move(call.payload), call.reply, nullptr };
    auto args = read_args(view, declared);
    if (!args)
        return call.reply.reject(args.error().message);
    std::apply([&](auto&... values) { body(context, call, values...); }, *args);
}

template <const auto& declared, auto body>
constexpr PluginRow row(std::string_view name, ShapeOf reply, GrantScope scope = {})
{
    return { name, scope, declared.specs(), run_with_args<declared, body>, reply };
}

constexpr PluginRow row(std::string_view name, PluginRun run, ShapeOf reply)
{
    return { .name = name, .run = run, .reply = reply };
}

void answer_text(const ReplyChannel& reply, const std::string& text)
{
    respond_json(reply, nlohmann::ordered_json(text));
}

template <std::string AppIdentity::*field>
void answer_identity(const PluginContext& context, PluginCall& call)
{
    answer_text(call.reply, context.services.identity.*field);
}

void answer_bundle_type(const PluginContext&, PluginCall& call)
{
    respond_null(call.reply);
}

inline constexpr ArgList<std::string, std::uint64_t> listen_args { "event", "handler" };
void listen(const PluginContext& context, PluginCall& call, std::string& event, std::uint64_t handler)
{
    auto id = context.services.events.listen(context.page, std::move(event), handler);
    respond_json(call.reply, nlohmann::ordered_json(id));
}

inline constexpr ArgList<std::string, std::uint64_t> unlisten_args { "event", "eventId" };
void unlisten(const PluginContext& context, PluginCall& call, std::string& event, std::uint64_t id)
{
    context.services.events.unlisten(event, id);
    respond_null(call.reply);
}

inline constexpr ArgList<std::string, std::optional<std::string>> open_url_args { "url", "with" };
void open_url(
    const PluginContext& context, PluginCall& call, std::string& url, std::optional<std::string>& with)
{
    respond(call.reply,
        open_page_link(context.services.opener, call.scope, url,
            with ? std::optional<std::string_view>(*with) : std::nullopt));
}

inline constexpr ArgList<std::string> reveal_item_args { "path" };
void reveal_item_in_dir(const PluginContext& context, PluginCall& call, std::string& path)
{
    auto item = item_inside_folder(path, user_download_dir());
    if (!item)
        return call.reply.reject(item.error().message);
    respond(call.reply, reveal_item_in_file_manager(*item, context.services.opener));
}

inline constexpr ArgList<std::uint64_t> resolve_directory_args { "directory" };
void resolve_directory(const PluginContext& context, PluginCall& call, std::uint64_t code)
{
    auto folder = resolve_base_directory(code, context.services.paths);
    if (!folder)
        return call.reply.reject(folder.error().message);
    answer_text(call.reply, folder->string());
}

// The program a restart would start must exist and be executable; once the window is gone nobody
// could be told that it is not.
Result<void> check_restartable(const std::filesystem::path& binary)
{
    struct stat info { };
    if (binary.empty() || ::stat(binary.c_str(), &info) != 0 || !S_ISREG(info.st_mode)
        || ::access(binary.c_str(), X_OK) != 0)
        return Error { "Cannot restart: the program " + shown_name(binary)
            + " is missing or not executable" };
    return {};
}

void restart(const PluginContext& context, PluginCall& call)
{
    if (auto restartable = check_restartable(context.services.install_binary); !restartable)
        return call.reply.reject(restartable.error().message);
    context.services.request_restart(); // the process is replaced before any answer could arrive
}

void check_update(const PluginContext& context, PluginCall& call)
{
    context.updater.check(context.page, call.reply);
}

inline constexpr ArgList<std::uint64_t> rid_args { "rid" };
void install_update(const PluginContext& context, PluginCall& call, std::uint64_t rid)
{
    context.updater.install(context.page, rid, call.reply);
}

void close_resource(const PluginContext& context, PluginCall& call, std::uint64_t rid)
{
    context.updater.close(context.page, rid, call.reply);
}

// `onEvent` is the channel's JSON form, "__CHANNEL__:<callback id>".
inline constexpr ArgList<std::uint64_t, std::string> download_args { "rid", "onEvent" };
void download_update(const PluginContext& context, PluginCall& call, std::uint64_t rid, std::string& channel)
{
    context.updater.download(context.page, rid, channel, call.reply);
}

void download_and_install_update(
    const PluginContext& context, PluginCall& call, std::uint64_t rid, std::string& channel)
{
    context.updater.download_and_install(context.page, rid, channel, call.reply);
}

// Payloads and answers:
//   event|listen {event, handler: callback id} → listener id;  event|unlisten {event, eventId}
//   app|version, name, identifier, shell_version → text;  app|bundle_type → null (not a package)
//   opener|open_url {url, with?};  opener|reveal_item_in_dir {path} (inside the download folder only)
//   path|resolve_directory {directory: code} (codes in base_directories.hpp)
//   process|restart: stops the worker and starts the program again (never answered); rejects while
//     the page runs when the recorded program cannot be started
//   updater|check, download, install, download_and_install; resources|close {rid}: updater_plugin.hpp
constexpr auto plugin_table = std::to_array<PluginRow>({
    row<listen_args, listen>("plugin:event|listen", shape<std::uint64_t>),
    row<unlisten_args, unlisten>("plugin:event|unlisten", shape<std::nullptr_t>),
    row("plugin:app|version", answer_identity<&AppIdentity::version>, shape<std::string>),
    row("plugin:app|name", answer_identity<&AppIdentity::name>, shape<std::string>),
    row("plugin:app|identifier", answer_identity<&AppIdentity::identifier>, shape<std::string>),
    row("plugin:app|shell_version", answer_identity<&AppIdentity::shell_version>, shape<std::string>),
    row("plugin:app|bundle_type", answer_bundle_type, shape<std::nullptr_t>),
    row<open_url_args, open_url>("plugin:opener|open_url", shape<std::nullptr_t>, open_url_scope),
    row<reveal_item_args, reveal_item_in_dir>("plugin:opener|reveal_item_in_dir", shape<std::nullptr_t>),
    row<resolve_directory_args, resolve_directory>("plugin:path|resolve_directory", shape<std::string>),
    row("plugin:process|restart", restart, shape<std::nullptr_t>),
    row("plugin:updater|check", check_update, shape<std::optional<UpdateMetadata>>),
    row<rid_args, install_update>("plugin:updater|install", shape<std::nullptr_t>),
    row<download_args, download_update>("plugin:updater|download", shape<std::nullptr_t>),
    row<download_args, download_and_install_update>(
        "plugin:updater|download_and_install", shape<std::nullptr_t>),
    row<rid_args, close_resource>("plugin:resources|close", shape<std::nullptr_t>),
});

consteval bool rows_are_sound()
{
    for (const auto& entry : plugin_table) {
        if (!is_granted_key(entry.name))
            throw "every plugin row is one of the granted keys";
        if (entry.run == nullptr)
            throw "every plugin row has a handler";
        if (entry.reply == nullptr)
            throw "every plugin row has a reply shape";
    }
    if (!names_are_unique(plugin_table, &PluginRow::name))
        throw "plugin command names are unique";
    return true;
}
static_assert(rows_are_sound());

} // namespace

std::span<const PluginRow> plugin_rows()
{
    return plugin_table;
}

const PluginRow* find_plugin_row(std::string_view name)
{
    auto found = std::ranges::find(plugin_table, name, &PluginRow::name);
    return found == plugin_table.end() ? nullptr : &*found;
}

Result<GrantScope> check_plugin_command(
    std::string_view name, std::string_view window_label, PageOrigin origin)
{
    if (auto granted = check_plugin_grant(name, window_label, origin); !granted)
        return granted.error();
    const auto* entry = find_plugin_row(name);
    return entry ? entry->scope : GrantScope {};
}
