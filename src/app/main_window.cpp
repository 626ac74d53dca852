/*
 * Builds the GTK window around one WebKitGTK view and connects the view's signals to the shell's
 * hooks. The constructor makes the context and the content manager first, since the view takes
 * them at construction, and loads the page last, when schemes, scripts and handlers are in place.
 * After that, scheme requests are answered within this process, accepted bridge messages become
 * on_call, and a navigation is allowed, ignored or passed to on_open_link. Each committed load
 * runs on_new_page, and a document that may not be shown is replaced by loading the page again.
 */
#include "app/main_window.hpp"

#include "app/assets/app_protocol.hpp"
#include "app/context_menu.hpp"
#include "app/download_handler.hpp"
#include "app/page_links.hpp"
#include "mail/remote_image_cache.hpp"
#include "platform/linux/gobject_ref.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <memory>
#include <string_view>

namespace {

// Must equal the detail in "script-message-received::tallowmere" in make_content, or the signal
// handler would not be called.
constexpr const char* message_handler_name = "tallowmere";
constexpr const char* page_prefix = "app://localhost/";
constexpr int icon_size = 32;

} // namespace

// The state shared by the callbacks, which get its address as user data; it lives on the heap so
// that this address never changes. The setup and the hooks come first and are therefore destroyed
// last, after the objects whose callbacks use them.
struct MainWindow::Widgets {
    MainWindowSetup setup;
    MainWindowHooks hooks;
    GRef<WebKitWebContext> context;
    GRef<WebKitUserContentManager> content;
    GtkWidget* window = nullptr; // owned by GTK's toplevel list until destroyed
    WebKitWebView* view = nullptr; // owned by the window
    std::unique_ptr<DownloadHandler> downloads;
};

namespace {

using Widgets = MainWindow::Widgets;

void add_top_frame_script(WebKitUserContentManager* content, const std::string& source)
{
    // Only our own page gets the configuration and the bridge; WebKit leaves srcdoc and other
    // frames out of INJECT_TOP_FRAME scripts.
    static const char* const own_page[] = { "app://localhost/*", nullptr };
    // Document start means the script runs before the page's own scripts, which can then rely on
    // what it sets up.
    auto* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, own_page, nullptr);
    webkit_user_content_manager_add_script(content, script);
    // The content manager holds its own reference, so ours is dropped.
    webkit_user_script_unref(script);
}

void serve_app_request(WebKitURISchemeRequest* request, gpointer data)
{
    auto* widgets = static_cast<Widgets*>(data);
    auto answer
        = serve_app_protocol_request(widgets->setup.assets, webkit_uri_scheme_request_get_uri(request));

    // The bytes keep the body alive without a copy; their free function ends it.
    auto body = std::make_unique<std::string>(std::move(answer.body));
    // Read before body.release() below: the order in which arguments are evaluated is not fixed,
    // so body could already be empty inside the call.
    const auto* text = body->data();
    auto size = body->size();
    Owned<GBytes, g_bytes_unref> bytes(g_bytes_new_with_free_func(
        text, size,
        [](gpointer owned) { std::default_delete<std::string>()(static_cast<std::string*>(owned)); },
        body.release()));
    // The stream takes a reference on the bytes, so the body lives until WebKit is done with the
    // stream, well after this function returns.
    GRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    auto length = static_cast<gint64>(size);

    GRef<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), length));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : answer.headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
        // The response keeps its content type apart from its headers, so the value is set in both
        // places. Header names are compared without regard to case.
        if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
            webkit_uri_scheme_response_set_content_type(response.get(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response.get(), headers); // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// A mail's remote image the core fetched, by the src its fetch handed the page. The bytes are
// shared with the cache, not copied; a src the cache no longer holds is not found, and nothing
// here goes to the network.
void serve_image_request(WebKitURISchemeRequest* request, gpointer)
{
    auto image = find_cached_remote_image(webkit_uri_scheme_request_get_uri(request));
    if (!image) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such image");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // A heap copy of the shared pointer, freed together with the bytes. It keeps the image alive
    // for WebKit even if the cache drops its entry while the stream is being read.
    auto held = std::make_unique<std::shared_ptr<const std::string>>(image->bytes);
    const auto& bytes = *image->bytes;
    Owned<GBytes, g_bytes_unref> body(g_bytes_new_with_free_func(
        bytes.data(), bytes.size(),
        [](gpointer owned) {
            std::default_delete<std::shared_ptr<const std::string>>()(
                static_cast<std::shared_ptr<const std::string>*>(owned));
        },
        held.release()));
    GRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(body.get()));
    webkit_uri_scheme_request_finish(
        request, stream.get(), static_cast<gint64>(bytes.size()), image->mime_type.c_str());
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data)
{
    auto* widgets = static_cast<Widgets*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    // The bridge sends its calls as text; a value of another type is dropped without a log line or
    // an answer.
    if (!jsc_value_is_string(value))
        return;
    // The handler is reachable from every frame; only our own page, holding the secret, is heard.
    const char* view_uri = webkit_web_view_get_uri(widgets->view);
    if (!view_uri || !g_str_has_prefix(view_uri, page_prefix)) {
        std::fputs("tallowmere: refused a bridge message from a page that is not our own\n", stderr);
        return;
    }
    GCharPtr text(jsc_value_to_string(value));
    auto call = parse_bridge_message(text.get(), widgets->setup.bridge_secret.view());
    if (!call) {
        std::fprintf(stderr, "tallowmere: %s\n", call.error().message.c_str());
        // Our own page's call is answered all the same, or its promise would wait for ever.
        if (auto address = find_call_address(text.get(), widgets->setup.bridge_secret.view()))
            widgets->hooks.on_refused_call(*address, call.error().message);
        return;
    }
    widgets->hooks.on_call(std::move(*call));
}

void load_page(Widgets& widgets)
{
    // Used for the first load and again to bring the window back after it has left the page.
    webkit_web_view_load_uri(widgets.view, (page_prefix + widgets.setup.window.url).c_str());
}

// Handles three kinds of decision: the answer to a request, a request for a new window, and a
// navigation. Returning TRUE says that the decision was made here, FALSE leaves it to WebKit's
// default handling.
gboolean on_decide_policy(
    WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
{
    auto* widgets = static_cast<Widgets*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        // Only the answer tells whether a document is for the main frame; data: and blob: ones
        // arrive here, about:blank commits without an answer and is caught in on_load_changed.
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
        if (webkit_response_policy_decision_is_main_frame_main_resource(response)
            && !may_show_in_main_frame(uri ? uri : "")) {
            std::fprintf(stderr, "tallowmere: kept the window on the page instead of showing %s\n",
                link_for_log(uri ? uri : "").c_str());
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        // Reached by subresources, by documents in frames and by main documents that may be shown.
        return FALSE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // There is one window; links meant for a new one are opened by the click script, if at all.
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // The verdict depends on the address and on whether the user acted, so a script's navigation
    // can be judged differently from a click.
    auto gesture = webkit_navigation_action_is_user_gesture(action) ? UserGesture::Yes : UserGesture::No;
    switch (judge_navigation(uri ? uri : "", gesture)) {
    case NavigationVerdict::Allow:
        webkit_policy_decision_use(decision);
        break;
    case NavigationVerdict::OpenExternally:
        // The view stays on its page; only the hook sees the address.
        webkit_policy_decision_ignore(decision);
        widgets->hooks.on_open_link(uri);
        break;
    case NavigationVerdict::Ignore:
        webkit_policy_decision_ignore(decision);
        break;
    }
    return TRUE;
}

// Lets trim_context_menu rework WebKit's menu, and suppresses the menu when it reports that there
// is nothing to show.
gboolean on_context_menu(
    WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit, gpointer data)
{
    auto* widgets = static_cast<Widgets*>(data);
    // Null when the pointer was not over a link.
    const char* link
        = webkit_hit_test_result_context_is_link(hit) ? webkit_hit_test_result_get_link_uri(hit) : nullptr;
    // The function may be called after this handler has returned, when the user picks an item, so
    // it captures the widgets pointer and no local variable.
    bool shown = trim_context_menu(
        menu, link, [widgets](std::string uri) { widgets->hooks.on_open_link(std::move(uri)); });
    return shown ? FALSE : TRUE; // TRUE: no menu at all
}

// Answers a script's window.open as well: with null, WebKit makes no view and the script gets no
// window.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer)
{
    return nullptr; // no new windows
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
{
    // Commit is the moment the new document replaces the old one; the earlier load events still
    // belong to the old page.
    if (event != WEBKIT_LOAD_COMMITTED)
        return;
    auto* widgets = static_cast<Widgets*>(data);
    // Runs before the check, so what belonged to the old page is let go even if the new document
    // is about to be thrown out. The load started below commits in its turn and comes through here
    // again.
    widgets->hooks.on_new_page();
    const char* uri = webkit_web_view_get_uri(view);
    if (!may_show_in_main_frame(uri ? uri : "")) {
        std::fprintf(stderr, "tallowmere: the window left the page for %s; loading the page again\n",
            link_for_log(uri ? uri : "").c_str());
        load_page(*widgets);
    }
}

gboolean on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer)
{
    const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED   ? "crashed"
        : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "out of memory"
                                                             : "stopped";
    std::fprintf(stderr, "tallowmere: the page's web process ended (%s); reloading\n", why);
    // The reload starts a new web process, and its commit passes through on_load_changed, so
    // on_new_page also runs after a crash.
    webkit_web_view_reload(view);
    return TRUE;
}

// TRUE keeps GTK's default handler from destroying the window. The view must outlive the request
// to close, because store_page_then still runs a script in it.
gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data)
{
    static_cast<Widgets*>(data)->hooks.on_close();
    return TRUE; // the shell quits the loop itself once the worker is stopped
}

// Hands the automation client the existing view instead of a new one. WebKit accepts it because
// the constructor set "is-controlled-by-automation" on it.
WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data)
{
    return static_cast<Widgets*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data)
{
    auto* widgets = static_cast<Widgets*>(data);
    auto* info = webkit_application_info_new();
    webkit_application_info_set_name(info, widgets->setup.application_name.c_str());
    webkit_automation_session_set_application_info(session, info);
    // The session has taken its own reference to the info.
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), widgets);
}

// Makes the context with its storage folders and both URI schemes. The widgets are passed by
// address and not owned, hence the null destroy functions, so they have to outlive the context.
GRef<WebKitWebContext> make_context(Widgets& widgets)
{
    auto data_dir = widgets.setup.webview_data_dir;
    // Site data goes into the data folder and the cache into a subfolder of it. The properties
    // copy their strings, so the temporary path may end with this statement.
    GRef<WebKitWebsiteDataManager> storage(webkit_website_data_manager_new("base-data-directory",
        data_dir.c_str(), "base-cache-directory", (data_dir / "cache").c_str(), nullptr));
    GRef<WebKitWebContext> context(webkit_web_context_new_with_website_data_manager(storage.get()));

    if (!widgets.setup.web_extensions_dir.empty())
        webkit_web_context_set_web_extensions_directory(
            context.get(), widgets.setup.web_extensions_dir.c_str());
    webkit_web_context_register_uri_scheme(context.get(), "app", serve_app_request, &widgets, nullptr);
    auto* security = webkit_web_context_get_security_manager(context.get());
    // A secure scheme is treated like https: the page does not lose the features that browsers
    // keep for secure origins. CORS enabled lets cross-origin requests with CORS reach the scheme.
    webkit_security_manager_register_uri_scheme_as_secure(security, "app");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
    std::string images(remote_image_scheme);
    webkit_web_context_register_uri_scheme(
        context.get(), images.c_str(), serve_image_request, nullptr, nullptr);
    // Secure, so that an image does not count as mixed content inside the page. Unlike "app", this
    // scheme is not enabled for CORS.
    webkit_security_manager_register_uri_scheme_as_secure(security, images.c_str());

    if (widgets.setup.automation == Automation::On) {
        webkit_web_context_set_automation_allowed(context.get(), TRUE);
        g_signal_connect(context.get(), "automation-started", G_CALLBACK(on_automation_started), &widgets);
    }
    return context;
}

GRef<WebKitUserContentManager> make_content(Widgets& widgets)
{
    GRef<WebKitUserContentManager> content(webkit_user_content_manager_new());
    // WebKit runs these scripts in the order they are added: the configuration, then the bridge,
    // then the click script.
    add_top_frame_script(content.get(), widgets.setup.config_script);
    add_top_frame_script(content.get(), bridge_script(widgets.setup.bridge_secret.view()));
    add_top_frame_script(content.get(), std::string(opener_click_script));
    // Connect before registering, so no message can arrive unheard.
    g_signal_connect(
        content.get(), "script-message-received::tallowmere", G_CALLBACK(on_script_message), &widgets);
    webkit_user_content_manager_register_script_message_handler(content.get(), message_handler_name);
    return content;
}

WebKitSettings* make_settings(const MainWindowSetup& setup)
{
    bool hooks = setup.test_hooks == TestHooks::On;
    // Developer tools and console output follow the test hooks, while clipboard access is on in
    // either case. The caller owns the returned object.
    return webkit_settings_new_with_settings("enable-developer-extras", hooks,
        "enable-write-console-messages-to-stdout", hooks, "javascript-can-access-clipboard", TRUE, nullptr);
}

void set_icon(GtkWindow* window, std::span<const std::uint8_t> rgba)
{
    // 32 × 32 pixels of 4 bytes make 4096. The pixbuf reads the memory without knowing its length,
    // so data of another size is skipped and the window has no icon of its own.
    if (rgba.size() != icon_size * icon_size * 4)
        return;
    // The pixels are compiled in and live as long as the program, so the pixbuf may borrow them.
    GRef<GdkPixbuf> icon(gdk_pixbuf_new_from_data(
        rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon_size, icon_size, icon_size * 4, nullptr, nullptr));
    gtk_window_set_icon(window, icon.get());
}

} // namespace

// The widgets are complete on the heap before the first handler is connected, so every callback
// gets an address that stays valid.
MainWindow::MainWindow(MainWindowSetup setup, MainWindowHooks hooks)
    : m_widgets(std::make_unique<Widgets>(Widgets { std::move(setup), std::move(hooks), {}, {} }))
{
    auto& widgets = *m_widgets;
    widgets.context = make_context(widgets);
    widgets.content = make_content(widgets);

    GRef<WebKitSettings> settings(make_settings(widgets.setup));
    // Built with g_object_new because the context, the content manager and the automation flag can
    // be set only at construction.
    widgets.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", widgets.context.get(),
        "user-content-manager", widgets.content.get(), "settings", settings.get(),
        "is-controlled-by-automation", widgets.setup.automation == Automation::On, nullptr));
    g_signal_connect(widgets.view, "decide-policy", G_CALLBACK(on_decide_policy), &widgets);
    g_signal_connect(widgets.view, "create", G_CALLBACK(on_create), &widgets);
    g_signal_connect(widgets.view, "context-menu", G_CALLBACK(on_context_menu), &widgets);
    g_signal_connect(widgets.view, "load-changed", G_CALLBACK(on_load_changed), &widgets);
    g_signal_connect(widgets.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &widgets);
    widgets.downloads = std::make_unique<DownloadHandler>(widgets.hooks.on_event);
    // Follows the making of the view, because the handler compares the view of each download with
    // this pointer.
    widgets.downloads->watch(widgets.context.get(), widgets.view);

    const auto& config = widgets.setup.window;
    widgets.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(widgets.window), config.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(widgets.window), config.width, config.height);
    // GTK holds the window to the hints itself, with or without a window manager.
    GdkGeometry limits {};
    // The hint mask below makes GTK read only the two minimum fields; the zeros in the others set
    // no limit.
    limits.min_width = config.min_width;
    limits.min_height = config.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(widgets.window), nullptr, &limits, GDK_HINT_MIN_SIZE);
    gtk_widget_set_name(widgets.window, config.label.c_str());
    set_icon(GTK_WINDOW(widgets.window), widgets.setup.icon_rgba);
    g_signal_connect(widgets.window, "delete-event", G_CALLBACK(on_delete_event), &widgets);
    // The view starts with a floating reference, which the container takes over; from here the
    // view is destroyed with the window.
    gtk_container_add(GTK_CONTAINER(widgets.window), GTK_WIDGET(widgets.view));

    load_page(widgets);
}

MainWindow::~MainWindow()
{
    // A toplevel window belongs to GTK and would outlive this object. Destroying it in the body
    // means that handlers run by the destruction still find the widgets, which are freed only
    // afterwards.
    if (m_widgets->window)
        gtk_widget_destroy(m_widgets->window);
}

void MainWindow::show()
{
    // Shows the view inside the window too. The page has been loading since the constructor.
    gtk_widget_show_all(m_widgets->window);
}

void MainWindow::present()
{
    gtk_window_present(GTK_WINDOW(m_widgets->window));
}

// Starts the script in the page's default world and does not wait. With no callback, neither its
// result nor an error in it is reported.
void MainWindow::run_script(const std::string& script)
{
    webkit_web_view_evaluate_javascript(m_widgets->view, script.data(), static_cast<gssize>(script.size()),
        nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Asks the page to store its state and runs `done` once the script has ended. `done` also runs
// when the script failed, so a broken page cannot hold up the close. If the page does not define
// the function, the script yields false instead of throwing.
void MainWindow::store_page_then(std::function<void()> done)
{
    // The page's drafts are in its local storage, written as the call returns.
    static constexpr std::string_view script = "window.__tallowmereStoreBeforeClose?.() ?? false";
    auto on_done = [](GObject* view, GAsyncResult* result, gpointer data) {
        // Takes back the function allocated for the call below and frees it after it has run.
        std::unique_ptr<std::function<void()>> then(static_cast<std::function<void()>*>(data));
        GError* error = nullptr;
        if (JSCValue* value
            = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error))
            g_object_unref(value);
        if (error) {
            std::fprintf(
                stderr, "tallowmere: the page did not store its drafts before closing: %s\n", error->message);
            g_error_free(error);
        }
        (*then)();
    };
    // The call returns before the script has run, so `done` is moved to the heap to outlast this
    // function.
    webkit_web_view_evaluate_javascript(m_widgets->view, script.data(), static_cast<gssize>(script.size()),
        nullptr, nullptr, nullptr, on_done, new std::function<void()>(std::move(done)));
}
