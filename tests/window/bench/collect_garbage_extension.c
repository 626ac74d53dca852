// A web process extension for the memory benchmark, loaded only by test-hook builds that are given
// its folder. It adds two calls to the top frame, for which WebKitGTK has no API in the UI process:
// window.__tallowmereTestCollectGarbage() runs a full, synchronous collection of the page's
// JavaScript heap, for a figure "after a garbage collection"; window.__tallowmereTestReleaseMemory()
// runs the web process's critical memory-pressure handling, which WebKitGTK otherwise starts only
// when its own poll finds the process over a limit; window.__tallowmereTestHeapStatistics() gives
// JavaScriptCore's own account of its heap as JSON (its size and capacity, the memory its cells
// hold outside it, and how many objects of each class are alive), to tell the page's JavaScript
// from WebKit's native memory.
#include <JavaScriptCore/JavaScript.h>
#include <stdbool.h>
#include <webkit2/webkit-web-extension.h>

// JavaScriptCore exports these for debugging tools; they have no public header. The last two are
// WTF's memory-pressure handler: its singleton and its releaseMemory(Critical, Synchronous).
extern void JSSynchronousGarbageCollectForDebugging(JSContextRef context);
extern JSObjectRef JSGetMemoryUsageStatistics(JSContextRef context);
extern void* _ZN3WTF21MemoryPressureHandler9singletonEv(void);
extern void _ZN3WTF21MemoryPressureHandler13releaseMemoryENS_8CriticalENS_11SynchronousE(
    void* handler, bool critical, bool synchronous);

static void collect_garbage(gpointer frame)
{
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    JSSynchronousGarbageCollectForDebugging(webkit_frame_get_javascript_global_context(WEBKIT_FRAME(frame)));
    G_GNUC_END_IGNORE_DEPRECATIONS
}

static char* heap_statistics(gpointer frame)
{
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    JSGlobalContextRef context = webkit_frame_get_javascript_global_context(WEBKIT_FRAME(frame));
    G_GNUC_END_IGNORE_DEPRECATIONS
    JSStringRef json = JSValueCreateJSONString(context, JSGetMemoryUsageStatistics(context), 0, NULL);
    if (!json)
        return g_strdup("null");
    size_t size = JSStringGetMaximumUTF8CStringSize(json);
    char* text = g_malloc(size);
    JSStringGetUTF8CString(json, text, size);
    JSStringRelease(json);
    return text;
}

static void release_memory(void)
{
    _ZN3WTF21MemoryPressureHandler13releaseMemoryENS_8CriticalENS_11SynchronousE(
        _ZN3WTF21MemoryPressureHandler9singletonEv(), true, true);
}

static void add_function(
    JSCContext* context, const char* name, GCallback callback, gpointer data, GType returned)
{
    JSCValue* function = jsc_value_new_function(context, name, callback, data, NULL, returned, 0);
    jsc_context_set_value(context, name, function);
    g_object_unref(function);
}

static void on_window_object_cleared(
    WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer data)
{
    (void)page;
    (void)data;
    if (!webkit_frame_is_main_frame(frame))
        return;
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    add_function(context, "__tallowmereTestCollectGarbage", G_CALLBACK(collect_garbage), frame, G_TYPE_NONE);
    add_function(context, "__tallowmereTestReleaseMemory", G_CALLBACK(release_memory), NULL, G_TYPE_NONE);
    add_function(
        context, "__tallowmereTestHeapStatistics", G_CALLBACK(heap_statistics), frame, G_TYPE_STRING);
    g_object_unref(context);
}

G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension)
{
    (void)extension;
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
        G_CALLBACK(on_window_object_cleared), NULL);
}
