#pragma once

#include "app/router.hpp"
#include "app/updater/updater_plugin.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

class EventHub;
class LinkOpener;
class PageScriptQueue;
class Runtime;
struct AppPaths;
struct Settings;

// What "plugin:app|…" answers.
struct AppIdentity {
    std::string name; // "Tallowmere"
    std::string version; // "0.1.24"
    std::string identifier; // "com.brambleworks.inbox"
    std::string shell_version; // the WebKitGTK version the window runs on
};

// Runs the shell's own commands that the permission check let through, each by its row of the plugin
// table (app/plugin_table.cpp, where the payloads and answers are). Runs on the command thread
// (reveal_item_in_dir waits on D-Bus there). A granted name without a row answers
// "<name> is not supported on this platform".
class ShellPlugins {
public:
    struct Services {
        EventHub& events;
        LinkOpener& opener;
        const AppPaths& paths;
        AppIdentity identity;
        std::function<void()> request_restart; // from any thread
        // The updater's: its work runs on the run time and its progress goes the way of the replies.
        Runtime& runtime;
        const Settings& settings;
        PageScriptQueue& scripts;
        UpdaterConfig updater;
        std::filesystem::path install_binary; // as recorded at start
        DirectoryRenames renames = system_renames();
    };

    explicit ShellPlugins(Services services);

    // `page` is the page load that made the call (event listeners belong to it).
    void handle(std::uint64_t page, PluginCall call);

    UpdaterPlugin& updater() { return m_updater; }

private:
    Services m_services;
    UpdaterPlugin m_updater;
};

// What a plugin row's handler works with: the shell's services and updater, and the calling page load.
struct PluginContext {
    const ShellPlugins::Services& services;
    UpdaterPlugin& updater;
    std::uint64_t page;
};

// The router's view of ShellPlugins for one call: carries the calling page load along.
class PagePlugins final : public PluginHandler {
public:
    PagePlugins(ShellPlugins& plugins, std::uint64_t page)
        : m_plugins(plugins)
        , m_page(page)
    { }
    void handle_plugin_command(PluginCall call) override { m_plugins.handle(m_page, std::move(call)); }

private:
    ShellPlugins& m_plugins;
    std::uint64_t m_page;
};
