// The floor the memory benchmark measures the program against: one GTK window holding one
// WebKitGTK web view with its own context and data folder, as the program makes them, that
// WebKitWebDriver can start and drive (`--automation`). It loads a one-line page, or the URI given
// as an argument (a benchmark's own page that starts work as it loads); the benchmark navigates it
// where it likes.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string.h>

static WebKitWebView* on_create_web_view(WebKitAutomationSession* session, gpointer view)
{
    (void)session;
    return WEBKIT_WEB_VIEW(view);
}

static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session, gpointer view)
{
    (void)context;
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "bare-window");
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), view);
}

int main(int argc, char** argv)
{
    gboolean automation = FALSE;
    const char* uri = NULL;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--automation") == 0)
            automation = TRUE;
        else if (strncmp(argv[i], "--", 2) != 0)
            uri = argv[i];
    }
    gtk_init(&argc, &argv);

    gchar* data = g_build_filename(g_get_user_data_dir(), "bare-window", NULL);
    gchar* cache = g_build_filename(data, "cache", NULL);
    WebKitWebsiteDataManager* storage
        = webkit_website_data_manager_new("base-data-directory", data, "base-cache-directory", cache, NULL);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(storage);
    g_object_unref(storage);
    g_free(cache);
    g_free(data);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
    GtkWidget* view = GTK_WIDGET(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", context, "is-controlled-by-automation", automation, NULL));
    if (automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), view);
    }
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    if (uri)
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
    else
        webkit_web_view_load_html(
            WEBKIT_WEB_VIEW(view), "<!doctype html><title>bare</title><p>bare window</p>", NULL);
    gtk_widget_show_all(window);
    gtk_main();
    g_object_unref(context);
    return 0;
}
