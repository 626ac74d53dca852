#pragma once

#include "app/config/permissions.hpp"
#include "commands/invocation.hpp"

#include <string>

// Routes every call of the page: "plugin:<plugin>|<command>" names go through the permission check
// to the shell's plugin handler; every other name goes to the command dispatcher, and a name it
// does not know is rejected with "Command {name} not found".

// One call as the shell's invoke bridge received it. The shell fills in who called: the label of
// the calling window and whether its page is our own embedded page (origin local).
struct PageCall {
    std::string name;
    Payload payload;
    ReplyChannel reply;
    std::string window_label;
    PageOrigin origin = PageOrigin::Remote;
    AppHandle* app = nullptr; // the calling web view's; application commands need it
};

// One permitted plugin command: "plugin:opener|open_url" gives plugin "opener", command "open_url"
// (split at the first "|"). `scope` holds the grant's URL lists (empty for all but open_url).
struct PluginCall {
    std::string plugin;
    std::string command;
    Payload payload;
    ReplyChannel reply;
    GrantScope scope;
};

// Implemented by the shell. Called on the thread that routes the call; must answer `call.reply`
// exactly once (now or later, from any thread).
class PluginHandler {
public:
    virtual ~PluginHandler() = default;
    virtual void handle_plugin_command(PluginCall call) = 0;
};

// The application-command entry point: dispatch_command in the program, a stand-in in tests.
using CommandDispatch = bool (*)(Invocation&&);

// Stateless apart from its two targets; route() may be called from any thread, concurrently.
class Router {
public:
    explicit Router(PluginHandler& plugins);
    Router(PluginHandler& plugins, CommandDispatch dispatch);

    // Takes the call whole; its reply is answered exactly once by whoever ends up owning it.
    void route(PageCall call) const;

private:
    PluginHandler& m_plugins;
    CommandDispatch m_dispatch;
};
