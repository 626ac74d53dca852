#include "app/shell_plugins.hpp"

#include "app/plugin_table.hpp"

#ifdef TALLOWMERE_TEST_HOOKS
#include "commands/reply_conformance.hpp"
#endif

ShellPlugins::ShellPlugins(Services services)
    : m_services(std::move(services))
    , m_updater(UpdaterSetup { m_services.runtime, m_services.settings, m_services.scripts,
          m_services.updater, m_services.identity.version, m_services.install_binary, m_services.renames })
{ }

void ShellPlugins::handle(std::uint64_t page, PluginCall call)
{
    std::string name = "plugin:" + call.plugin + "|" + call.command;
    if (const auto* row = find_plugin_row(name)) {
#ifdef TALLOWMERE_TEST_HOOKS
        call.reply = shape_checked(std::move(call.reply), name, row->reply);
#endif
        return row->run(PluginContext { m_services, m_updater, page }, call);
    }
    // Granted so that the page's vocabulary stays whole, but without a body on this desktop
    // (or, like event|emit and image|from_path, deliberately without one).
    call.reply.reject(name + " is not supported on this platform");
}
