/*
 * Resolves a path the page names, admits it only if it lies below one given folder, and asks the
 * desktop to show it. The functions are two steps of one job: reveal_item_in_file_manager checks
 * nothing itself, so it must be given the path item_inside_folder returned.
 */
#include "app/reveal_item.hpp"

#include "platform/link_opener.hpp"
#include "platform/linux/gobject_ref.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <system_error>

Result<std::filesystem::path> item_inside_folder(std::string_view item, const std::filesystem::path& folder)
{
    std::error_code error;
    // canonical needs the file to exist, so a deleted download ends here with the system's
    // message.
    auto real_item = std::filesystem::canonical(std::filesystem::path(item), error);
    if (error)
        return Error { "Cannot reveal " + std::string(item) + ": " + error.message() };
    auto real_folder = std::filesystem::canonical(folder, error);
    if (error)
        return Error { "Not allowed to reveal " + std::string(item) };
    // Component by component, so /home/u/Downloads-old is not inside /home/u/Downloads.
    auto [folder_end, item_at]
        = std::mismatch(real_folder.begin(), real_folder.end(), real_item.begin(), real_item.end());
    // For /home/u/Downloads and /home/u/Downloads/a.pdf the folder runs out while the item still
    // has "a.pdf", which passes. The folder itself leaves nothing over and is refused.
    if (folder_end != real_folder.end() || item_at == real_item.end())
        return Error { "Not allowed to reveal " + std::string(item) };
    return real_item;
}

Result<void> reveal_item_in_file_manager(const std::filesystem::path& item, LinkOpener& opener)
{
    GError* error = nullptr;
    // When this fails the D-Bus call is skipped, so `error` is set at most once before it is
    // cleared below.
    GRef<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (bus) {
        GCharPtr uri(g_filename_to_uri(item.c_str(), nullptr, nullptr));
        const char* uris[] = { uri.get(), nullptr };
        GVariantRef answer(g_dbus_connection_call_sync(bus.get(), "org.freedesktop.FileManager1",
            "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", "ShowItems",
            g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error));
        if (answer)
            return {};
    }
    // No file manager on the bus (or no bus): the folder itself is the next best thing.
    g_clear_error(&error);
    return opener.open(item.parent_path().string());
}
