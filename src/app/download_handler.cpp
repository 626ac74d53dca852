/*
 * Takes charge of WebKit's downloads from start to end, so that an admitted one gets a checked
 * destination and ends in one emitted event. The context's "download-started" either cancels a
 * download or attaches a Download record to it, and the per-download callbacks find that record
 * again under state_key. "decide-destination" claims a path in m_in_flight; "failed" or "finished"
 * gives it back before emitting. A refusal is stored in the record and the download cancelled,
 * which makes WebKit emit "failed", and the report is made there.
 */
#include "app/download_handler.hpp"

#include "app/base_directories.hpp"
#include "app/downloads.hpp"
#include "commands/reply.hpp"
#include "platform/files.hpp"
#include "platform/linux/gobject_ref.hpp"

#include <glib/gstdio.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

constexpr const char* own_blob_prefix = "blob:app://localhost/";
constexpr const char* state_key = "tallowmere-download";

template <typename Payload> std::string compact(const Payload& payload)
{
    // A path or an error text may hold bytes that are not UTF-8. The replace handler turns them
    // into U+FFFD, where the default one would throw from inside a signal callback.
    return reply_json(payload).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace

// What the handler knows of one download, attached to its WebKitDownload.
struct DownloadHandler::Download {
    DownloadHandler* owner;
    std::string url;
    std::filesystem::path destination; // empty until chosen
    std::string refusal; // why the handler cancelled it, when it did
    bool failed = false;

    void release()
    {
        // The path is still empty when the download was refused before one was claimed.
        if (!destination.empty())
            owner->m_in_flight.erase(destination);
    }

    void report_failure(const std::string& error)
    {
        // on_finished reads this flag to stay silent, since WebKit emits "finished" after "failed"
        // too.
        failed = true;
        release();
        owner->m_emit(std::string(download_failed_event), compact(DownloadFailed { error, url }));
    }

    static Download* of(WebKitDownload* download)
    {
        return static_cast<Download*>(g_object_get_data(G_OBJECT(download), state_key));
    }

    static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer)
    {
        auto* state = of(download);
        auto folder = user_download_dir();
        // Also returns 0 when the folder is already there.
        if (g_mkdir_with_parents(folder.c_str(), 0755) != 0) {
            state->refusal = "Could not create the download folder " + shown_name(folder);
            webkit_download_cancel(download);
            // TRUE ends the signal's emission, so no default handler picks a destination instead.
            return TRUE;
        }
        auto destination = unique_destination(
            folder, clean_download_name(suggested ? suggested : ""), state->owner->m_in_flight);
        if (!destination) {
            state->refusal = destination.error().message;
            webkit_download_cancel(download);
            return TRUE;
        }
        state->destination = *destination;
        // The file may not be on disk yet, so the claim is what keeps a second "a.pdf" started
        // meanwhile off this path; it gets "a (1).pdf".
        state->owner->m_in_flight.insert(*destination);
        webkit_download_set_allow_overwrite(download, FALSE);
        GCharPtr uri(g_filename_to_uri(destination->c_str(), nullptr, nullptr));
        webkit_download_set_destination(download, uri ? uri.get() : destination->c_str());
        return TRUE;
    }

    // WebKit names a write that found no room only "Load request cancelled": a folder left with no
    // room says why. What the download had written is removed either way; nothing else was there,
    // since the destination was free and may not be overwritten.
    static void on_failed(WebKitDownload* download, GError* error, gpointer)
    {
        auto* state = of(download);
        // The order of preference is our own refusal, then a lack of room, then WebKit's message.
        std::string reason = state->refusal;
        if (!state->destination.empty()) {
            if (auto room = check_room_for(state->destination.parent_path(), 1); !room && reason.empty())
                reason = room.error().message;
            // The file may never have been created, so an error from the removal is dropped.
            std::error_code ignored;
            std::filesystem::remove(state->destination, ignored);
        }
        if (reason.empty())
            reason = error ? error->message : "Download failed";
        state->report_failure(reason);
    }

    // Also emitted after "failed".
    static void on_finished(WebKitDownload* download, gpointer)
    {
        auto* state = of(download);
        if (state->failed)
            return;
        state->release();
        state->owner->m_emit(std::string(download_saved_event),
            compact(DownloadSaved { state->destination.string(), state->url }));
    }
};

DownloadHandler::DownloadHandler(Emit emit)
    : m_emit(std::move(emit))
{ }

void DownloadHandler::on_started(WebKitWebContext*, WebKitDownload* download, void* data)
{
    auto* handler = static_cast<DownloadHandler*>(data);
    const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
    bool ours = uri && g_str_has_prefix(uri, own_blob_prefix)
        && webkit_download_get_web_view(download) == handler->m_view;
    if (!ours) {
        std::fputs("tallowmere: cancelled a download that our page did not start\n", stderr);
        // No callback is connected at this point, so the page hears nothing of this cancellation.
        webkit_download_cancel(download);
        return;
    }
    auto* state = new Download { handler, uri, {}, {}, false };
    // The download object owns the record from here and deletes it when it is itself finalized.
    g_object_set_data_full(
        G_OBJECT(download), state_key, state, [](gpointer owned) { delete static_cast<Download*>(owned); });
    g_signal_connect(download, "decide-destination", G_CALLBACK(Download::on_decide_destination), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(Download::on_failed), nullptr);
    g_signal_connect(download, "finished", G_CALLBACK(Download::on_finished), nullptr);
}

void DownloadHandler::watch(WebKitWebContext* context, WebKitWebView* main_view)
{
    m_view = main_view;
    g_signal_connect(context, "download-started", G_CALLBACK(on_started), this);
}
