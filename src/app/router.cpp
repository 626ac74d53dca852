#include "app/router.hpp"

#include "app/command_table.hpp"
#include "app/plugin_table.hpp"
#include "platform/test_env.hpp"

#include <cstdio>

namespace {

constexpr std::string_view plugin_prefix = "plugin:";

// In test-hook builds each call's name (never its arguments) is appended to the file named by
// TALLOWMERE_TEST_COMMAND_LOG, so a real-window test can tell which commands the page sent.
void log_call_name([[maybe_unused]] const std::string& name)
{
#ifdef TALLOWMERE_TEST_HOOKS
    auto path = test_env("TALLOWMERE_TEST_COMMAND_LOG");
    if (path.empty())
        return;
    if (FILE* log = std::fopen(path.c_str(), "ae")) {
        std::fprintf(log, "%s\n", name.c_str());
        std::fclose(log);
    }
#endif
}

} // namespace

Router::Router(PluginHandler& plugins)
    : Router(plugins, dispatch_command)
{ }

Router::Router(PluginHandler& plugins, CommandDispatch dispatch)
    : m_plugins(plugins)
    , m_dispatch(dispatch)
{ }

void Router::route(PageCall call) const
{
    log_call_name(call.name);
    if (call.name.starts_with(plugin_prefix)) {
        auto scope = check_plugin_command(call.name, call.window_label, call.origin);
        if (!scope)
            return call.reply.reject(scope.error().message);
        std::string_view key = std::string_view(call.name).substr(plugin_prefix.size());
        auto bar = key.find('|');
        // Every granted key has a "|", so a permitted name always splits.
        m_plugins.handle_plugin_command(PluginCall {
            .plugin = std::string(key.substr(0, bar)),
            .command = std::string(key.substr(bar + 1)),
            .payload = std::move(call.payload),
            .reply = call.reply,
            .scope = *scope,
        });
        return;
    }
    Invocation invocation { std::move(call.name), std::move(call.payload), call.reply, call.app };
    // An unknown name leaves the invocation untouched (dispatch_command's contract), name included.
    if (!m_dispatch(std::move(invocation)))
        invocation.reply.reject("Command " + invocation.name + " not found");
}
