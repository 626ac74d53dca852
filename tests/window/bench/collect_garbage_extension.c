// A web process extension for the memory benchmark, loaded only by test-hook builds that are given
// its folder: it adds window.__tallowmereTestCollectGarbage() to the top frame, which runs a full,
// synchronous collection of the page's JavaScript heap. WebKitGTK offers no call for this in the
// UI process, and a figure "after a garbage collection" needs one.
#include <webkit2/webkit-web-extension.h>

// JavaScriptCore exports it for debugging tools; it has no public header.
extern void JSSynchronousGarbageCollectForDebugging(JSContextRef context);

static void collect_garbage(gpointer frame)
{
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    JSSynchronousGarbageCollectForDebugging(webkit_frame_get_javascript_global_context(WEBKIT_FRAME(frame)));
    G_GNUC_END_IGNORE_DEPRECATIONS
}

static void on_window_object_cleared(
    WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer data)
{
    (void)page;
    (void)data;
    if (!webkit_frame_is_main_frame(frame))
        return;
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    JSCValue* function = jsc_value_new_function(
        context, "__tallowmereTestCollectGarbage", G_CALLBACK(collect_garbage), frame, NULL, G_TYPE_NONE, 0);
    jsc_context_set_value(context, "__tallowmereTestCollectGarbage", function);
    g_object_unref(function);
    g_object_unref(context);
}

G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension)
{
    (void)extension;
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
        G_CALLBACK(on_window_object_cleared), NULL);
}
