#include "app/shell_plugins.hpp"

#include "app/base_directories.hpp"
#include "app/config/permissions.hpp"
#include "app/event_hub.hpp"
#include "app/page_links.hpp"
#include "app/reveal_item.hpp"
#include "commands/args.hpp"
#include "commands/reply.hpp"
#include "platform/link_opener.hpp"

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The plugin's arguments, read with the same readers (and error texts) as the program's commands.
// The payload moves into the readers' view: a copy of a large one would only cost time and memory.
struct PluginArgs {
    const PluginCall& call;
    Invocation view;

    explicit PluginArgs(PluginCall& plugin_call)
        : call(plugin_call)
        , view { plugin_call.command, std::move(plugin_call.payload), plugin_call.reply, nullptr }
    { }

    template <typename T> Result<T> read(std::string_view key) const
    {
        return read_arg<T>(ArgRef { call.command, key, view });
    }
};

void answer_text(const ReplyChannel& reply, const std::string& text)
{
    respond_json(reply, nlohmann::ordered_json(text));
}

void listen(EventHub& events, std::uint64_t page, PluginCall& call)
{
    PluginArgs args(call);
    auto event = args.read<std::string>("event");
    if (!event)
        return call.reply.reject(event.error().message);
    auto handler = args.read<std::uint64_t>("handler");
    if (!handler)
        return call.reply.reject(handler.error().message);
    auto id = events.listen(page, std::move(*event), *handler);
    respond_json(call.reply, nlohmann::ordered_json(id));
}

void unlisten(EventHub& events, PluginCall& call)
{
    PluginArgs args(call);
    auto event = args.read<std::string>("event");
    if (!event)
        return call.reply.reject(event.error().message);
    auto id = args.read<std::uint64_t>("eventId");
    if (!id)
        return call.reply.reject(id.error().message);
    events.unlisten(*event, *id);
    respond_null(call.reply);
}

void open_url(LinkOpener& opener, PluginCall& call)
{
    PluginArgs args(call);
    auto url = args.read<std::string>("url");
    if (!url)
        return call.reply.reject(url.error().message);
    auto with = args.read<std::optional<std::string>>("with");
    if (!with)
        return call.reply.reject(with.error().message);
    respond(call.reply,
        open_page_link(
            opener, call.scope, *url, *with ? std::optional<std::string_view>(**with) : std::nullopt));
}

void reveal_item_in_dir(LinkOpener& opener, PluginCall& call)
{
    auto path = PluginArgs(call).read<std::string>("path");
    if (!path)
        return call.reply.reject(path.error().message);
    auto item = item_inside_folder(*path, user_download_dir());
    if (!item)
        return call.reply.reject(item.error().message);
    respond(call.reply, reveal_item_in_file_manager(*item, opener));
}

void resolve_directory(const AppPaths& paths, PluginCall& call)
{
    auto code = PluginArgs(call).read<std::uint64_t>("directory");
    if (!code)
        return call.reply.reject(code.error().message);
    auto folder = resolve_base_directory(*code, paths);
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
        return Error { "Cannot restart: the program " + binary.string() + " is missing or not executable" };
    return {};
}

} // namespace

ShellPlugins::ShellPlugins(Services services)
    : m_services(std::move(services))
    , m_updater(UpdaterSetup { m_services.runtime, m_services.settings, m_services.scripts,
          m_services.updater, m_services.identity.version, m_services.install_binary, m_services.renames })
{ }

void ShellPlugins::handle_updater(std::uint64_t page, PluginCall& call)
{
    const auto& command = call.command;
    if (command == "check")
        return m_updater.check(page, call.reply);
    PluginArgs args(call);
    auto rid = args.read<std::uint64_t>("rid");
    if (!rid)
        return call.reply.reject(rid.error().message);
    if (command == "install")
        return m_updater.install(page, *rid, call.reply);
    auto channel = args.read<std::string>("onEvent");
    if (!channel)
        return call.reply.reject(channel.error().message);
    if (command == "download")
        return m_updater.download(page, *rid, *channel, call.reply);
    m_updater.download_and_install(page, *rid, *channel, call.reply);
}

void ShellPlugins::handle(std::uint64_t page, PluginCall call)
{
    const auto& plugin = call.plugin;
    const auto& command = call.command;
    const auto& identity = m_services.identity;

    if (plugin == "event" && command == "listen")
        return listen(m_services.events, page, call);
    if (plugin == "event" && command == "unlisten")
        return unlisten(m_services.events, call);
    if (plugin == "app") {
        if (command == "version")
            return answer_text(call.reply, identity.version);
        if (command == "name")
            return answer_text(call.reply, identity.name);
        if (command == "identifier")
            return answer_text(call.reply, identity.identifier);
        if (command == "shell_version")
            return answer_text(call.reply, identity.shell_version);
        if (command == "bundle_type")
            return respond_null(call.reply);
    }
    if (plugin == "opener" && command == "open_url")
        return open_url(m_services.opener, call);
    if (plugin == "opener" && command == "reveal_item_in_dir")
        return reveal_item_in_dir(m_services.opener, call);
    if (plugin == "path" && command == "resolve_directory")
        return resolve_directory(m_services.paths, call);
    if (plugin == "process" && command == "restart") {
        if (auto restartable = check_restartable(m_services.install_binary); !restartable)
            return call.reply.reject(restartable.error().message);
        return m_services.request_restart(); // the process is replaced before any answer could arrive
    }
    if (plugin == "updater"
        && (command == "check" || command == "download" || command == "install"
            || command == "download_and_install"))
        return handle_updater(page, call);
    if (plugin == "resources" && command == "close") {
        auto rid = PluginArgs(call).read<std::uint64_t>("rid");
        if (!rid)
            return call.reply.reject(rid.error().message);
        return m_updater.close(page, *rid, call.reply);
    }

    // Granted so that the page's vocabulary stays whole, but without a body on this desktop
    // (or, like event|emit and image|from_path, deliberately without one).
    call.reply.reject("plugin:" + plugin + "|" + command + " is not supported on this platform");
}
