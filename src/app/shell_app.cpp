/*
 * Builds the application and joins the GTK thread to a command thread. A page call arrives through
 * a window hook on the GTK thread, is routed on the command thread, and its answer comes back as a
 * script in a queue that the GTK thread empties into the window. A close, a signal and a restart
 * request all lead to request_exit, which lets the page store its drafts before finish_exit stops
 * the worker and quits the loop. The caller builds first, then runs, and learns from run's result
 * whether to start the program again.
 */
#include "app/shell_app.hpp"

#include "app/command_thread.hpp"
#include "app/config/permissions.hpp"
#include "app/event_hub.hpp"
#include "app/exit_steps.hpp"
#include "app/page_links.hpp"
#include "app/page_script_queue.hpp"
#include "app/page_scripts.hpp"
#include "app/plugin_table.hpp"
#include "app/process_restart.hpp"
#include "app/router.hpp"
#include "base/latest_claim.hpp"
#include "commands/reply.hpp"
#include "platform/app_handle.hpp"
#include "platform/app_paths.hpp"
#include "platform/linux/libsecret_credential_store.hpp"
#include "platform/linux/xdg_link_opener.hpp"
#include "platform/runtime.hpp"
#include "platform/system_clock.hpp"
#include "platform/time_limited_credential_store.hpp"

#include <boost/asio/post.hpp>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>

namespace {

constexpr unsigned task_threads = 4;
constexpr unsigned blocking_threads = 4;

#ifdef TALLOWMERE_TEST_HOOKS
constexpr TestHooks hooks = TestHooks::On;
#else
constexpr TestHooks hooks = TestHooks::Off;
#endif

AppIdentity identity_of(const AppContext& context)
{
    // The version is asked of the loaded library, not taken from the headers: 2, 44 and 1 give
    // "2.44.1".
    return { context.product_name, context.version, context.identifier,
        std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "."
            + std::to_string(webkit_get_micro_version()) };
}

} // namespace

// How long a close waits for the page to store what is being typed.
constexpr std::chrono::milliseconds page_store_bound { 2000 };

// Destroyed in reverse order: the window first, then the command thread (which finishes what is
// queued), then the services the commands used.
struct ShellApp::Impl {
    ShellConfig config;
    AppPaths paths;
    Secret bridge_secret = make_bridge_secret();
    LatestClaim sign_in;
    Runtime runtime { task_threads, blocking_threads };
    TimeLimitedCredentialStore credentials { [] { return std::make_unique<LibsecretCredentialStore>(); },
        credential_store_time_limit() };
    XdgLinkOpener opener;
    SystemClock clock;
    PageScriptQueue page_scripts { [this] { wake_gtk_thread(); } };
    EventHub events { page_scripts };
    GmailTools gmail_tools { config.gmail_tools };
    // Members are initialised in the order they are declared, so this has to stay below everything
    // its initialiser names.
    AppHandle app { config.settings, paths, credentials, events, opener, runtime, clock, sign_in,
        &gmail_tools };
    ShellPlugins plugins;
    CommandThread commands;
    // Null until build() assigns it, after the rest of Impl exists.
    std::unique_ptr<MainWindow> window;
    // The GLib source id; 0 means no watch is installed, either because there was no listener or
    // because the exit has begun.
    guint instance_watch = 0; // GTK thread: later starts on our data folder
    bool exit_requested = false; // GTK thread
    bool exit_finished = false; // GTK thread
    // Set by request_restart and read by run() once the loop has ended.
    bool restart_pending = false; // GTK thread

    // The plugins are set up from the members `config` and `paths`, because both parameters have
    // been moved from by then.
    Impl(ShellConfig shell_config, AppPaths app_paths)
        : config(std::move(shell_config))
        , paths(std::move(app_paths))
        , plugins({ events, opener, paths, identity_of(config.context), [this] { request_restart(); },
              runtime, config.settings, page_scripts, config.context.updater, recorded_install_path() })
    { }

    void wake_gtk_thread()
    {
        // On the thread that runs the GTK loop the callback is called at once; from another thread
        // it is queued for that loop.
        g_main_context_invoke(
            nullptr,
            [](gpointer data) -> gboolean {
                auto* impl = static_cast<Impl*>(data);
                auto script = impl->page_scripts.take_pending();
                if (!script.empty() && impl->window)
                    impl->window->run_script(script);
                return G_SOURCE_REMOVE;
            },
            this);
    }

    // GTK thread. Routing happens on the command thread, so a slow command never holds the window.
    void route(BridgeCall call)
    {
        // The reply keeps its own copies of page and id, so an answer given later, from whichever
        // thread, still names the right call. It only pushes to the queue and never touches the
        // window.
        auto* queue = &page_scripts;
        ReplyChannel reply([queue, page = call.page, id = call.id](CommandReply answer) {
            queue->push(reply_script(page, id, answer.ok, answer.json, answer.kind));
        });
        // Calls from this hook reach the permission check as the local page in window "main".
        PageCall page_call { std::move(call.name), std::move(call.payload), std::move(reply), "main",
            PageOrigin::Local, &app };
        // The handler and router live only as long as this job. A command that answers later does
        // so through the reply it owns.
        commands.post([this, page = call.page, page_call = std::move(page_call)]() mutable {
            PagePlugins caller(plugins, page);
            Router(caller).route(std::move(page_call));
        });
    }

    // GTK thread: a link the user clicked in the page goes to the desktop, if the opener's scope admits it.
    void open_link(std::string uri)
    {
        commands.post([this, uri = std::move(uri)] {
            // A clicked link has no command of its own, so it borrows the grant of open_url. There
            // is no call to answer either, which is why a refusal only goes to stderr.
            auto scope = check_plugin_command("plugin:opener|open_url", "main", PageOrigin::Local);
            auto opened
                = scope ? open_page_link(opener, *scope, uri, std::nullopt) : Result<void>(scope.error());
            if (!opened)
                std::fprintf(stderr, "tallowmere: did not open a link to %s\n", link_for_log(uri).c_str());
        });
    }

    // GTK thread. The exit request is never refused. The page first stores what is being typed
    // (its drafts), for as long as `page_store_bound` at most; a second request ends the wait.
    // The worker is stopped before the loop ends.
    void request_exit()
    {
        // A second close or SIGTERM during the wait lands here and ends the program without
        // waiting for the page.
        if (exit_requested) {
            finish_exit();
            return;
        }
        exit_requested = true;
        // A start from now on waits for the folder to come free instead of handing over to us.
        if (instance_watch != 0)
            g_source_remove(std::exchange(instance_watch, 0));
        config.instance.stop_answering();
        // The page's answer and the 2000 ms timer race to finish_exit; the first to arrive does
        // the work and the other finds exit_finished set.
        window->store_page_then([this] { finish_exit(); });
        g_timeout_add(
            static_cast<guint>(page_store_bound.count()),
            [](gpointer data) -> gboolean {
                static_cast<Impl*>(data)->finish_exit();
                return G_SOURCE_REMOVE;
            },
            this);
    }

    // GTK thread: once, after the page stored its drafts or the bound passed.
    void finish_exit()
    {
        if (exit_finished)
            return;
        exit_finished = true;
        // Stopping the worker comes first, since gtk_main_quit lets run() return to its caller.
        stop_worker_for(ExitStep::ExitRequest);
        gtk_main_quit();
    }

    // Any thread.
    void request_restart()
    {
        // Moving to the GTK thread lets the exit flags do without a lock. If an exit is already
        // waiting, this turns it into a restart and, being the second request, ends the wait.
        g_main_context_invoke(
            nullptr,
            [](gpointer data) -> gboolean {
                auto* impl = static_cast<Impl*>(data);
                impl->restart_pending = true;
                impl->request_exit();
                return G_SOURCE_REMOVE;
            },
            this);
    }
};

ShellApp::ShellApp(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{ }

// Defined here because destroying the unique_ptr needs the complete Impl, which the header only
// declares.
ShellApp::~ShellApp() = default;

Result<std::unique_ptr<ShellApp>> ShellApp::build(ShellConfig config)
{
    // Both path steps come before Impl is made, so a failure returns before the run time or the
    // command thread exists.
    auto paths = resolve_app_paths();
    if (!paths)
        return paths.error();
    auto data_dir = paths->ensure_data_dir();
    if (!data_dir)
        return data_dir.error();

    auto impl = std::make_unique<Impl>(std::move(config), std::move(*paths));
    // Moving the unique_ptr into ShellApp later does not move the Impl itself, so the hooks can
    // keep this pointer. The window they are given to is a member of Impl and goes first when it
    // is destroyed.
    auto* raw = impl.get();
    MainWindowSetup setup {
        .webview_data_dir = raw->paths.webview_dir(),
        .assets = *raw->config.context.assets,
        .config_script = config_script(raw->config.settings, hooks),
        .bridge_secret = raw->bridge_secret,
        .test_hooks = hooks,
        .automation = raw->config.automation,
        .window = raw->config.context.window,
        .icon_rgba = raw->config.context.default_window_icon,
        .application_name = raw->config.context.product_name,
        .web_extensions_dir = raw->config.settings.test_web_extensions_dir,
    };
    MainWindowHooks window_hooks {
        .on_call = [raw](BridgeCall call) { raw->route(std::move(call)); },
        .on_refused_call =
            [raw](CallAddress call, std::string message) {
                // A refused call never reaches the command thread; it is answered with ok = false
                // through the same queue as the others.
                raw->page_scripts.push(
                    reply_script(call.page, call.id, false, json_value_from_text(message)));
            },
        .on_open_link = [raw](std::string uri) { raw->open_link(std::move(uri)); },
        .on_new_page = [raw] { raw->events.forget_listeners(); },
        .on_event = [raw](std::string name,
                        std::string payload) { raw->events.emit(std::move(name), std::move(payload)); },
        .on_close = [raw] { raw->request_exit(); },
    };
    raw->window = std::make_unique<MainWindow>(std::move(setup), std::move(window_hooks));
    return std::make_unique<ShellApp>(std::move(impl));
}

AfterLoop ShellApp::run()
{
    // GLib runs this from the main loop and not inside the signal handler, so it may call ordinary
    // code. Keeping the source lets a second signal cut the wait short.
    auto on_signal = [](gpointer data) -> gboolean {
        static_cast<Impl*>(data)->request_exit();
        return G_SOURCE_CONTINUE;
    };
    g_unix_signal_add(SIGTERM, on_signal, m_impl.get());
    g_unix_signal_add(SIGINT, on_signal, m_impl.get());
    record_exit_handling_ready();

    // A negative descriptor means there is nothing to listen on, and instance_watch stays 0.
    if (int fd = m_impl->config.instance.listener_fd(); fd >= 0) {
        auto on_later_start = [](gint, GIOCondition, gpointer data) -> gboolean {
            auto* impl = static_cast<Impl*>(data);
            impl->window->present();
            impl->config.instance.answer_waiting();
            return G_SOURCE_CONTINUE;
        };
        m_impl->instance_watch = g_unix_fd_add(fd, G_IO_IN, on_later_start, m_impl.get());
    }

    start_test_worker();
    m_impl->window->show();
    // Deleting old trees can take a while, so it runs on the blocking pool and the window need not
    // wait for it.
    boost::asio::post(m_impl->runtime.blocking_pool(),
        [impl = m_impl.get()] { impl->plugins.updater().remove_leftovers(); });
    gtk_main();
    // The restart itself is left to the caller; this only reports which kind of exit ended the
    // loop.
    return m_impl->restart_pending ? AfterLoop::Restart : AfterLoop::Exit;
}
