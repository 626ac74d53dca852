#pragma once

#include "commands/reply_shape.hpp"

#include <filesystem>
#include <functional>
#include <set>
#include <string>

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitDownload WebKitDownload;

inline constexpr std::string_view download_saved_event = "download-saved";
inline constexpr std::string_view download_failed_event = "download-failed";

// The payloads of the two events, keys in ascending order.
struct DownloadSaved {
    std::string path;
    std::string url;
};
constexpr auto reply_fields(const DownloadSaved*)
{
    return reply_record<DownloadSaved>(
        "DownloadSaved", field("path", &DownloadSaved::path), field("url", &DownloadSaved::url));
}
struct DownloadFailed {
    std::string error;
    std::string url;
};
constexpr auto reply_fields(const DownloadFailed*)
{
    return reply_record<DownloadFailed>(
        "DownloadFailed", field("error", &DownloadFailed::error), field("url", &DownloadFailed::url));
}

// The shell's own handling of the web view's downloads. Only a blob: URL that our page made in the
// main view may download (the page saves attachments that way); the file goes into the user's
// download folder under a cleaned name that nothing holds yet, never over an existing file, and
// the page hears "download-saved" {url, path} with the path really written, or "download-failed"
// {url, error}. Lives on the GTK thread, as long as the context it watches.
class DownloadHandler {
public:
    using Emit = std::function<void(std::string name, std::string payload_json)>;

    explicit DownloadHandler(Emit emit);
    DownloadHandler(const DownloadHandler&) = delete;
    DownloadHandler& operator=(const DownloadHandler&) = delete;

    void watch(WebKitWebContext* context, WebKitWebView* main_view);

    struct Download;

private:
    friend struct Download;
    static void on_started(WebKitWebContext* context, WebKitDownload* download, void* data);
    Emit m_emit;
    WebKitWebView* m_view = nullptr;
    std::set<std::filesystem::path> m_in_flight; // destinations chosen, not yet finished
};
