#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

// What becomes of one item of WebKit's own context menu.
enum class ContextMenuItemFate {
    Keep, // copying, editing, spelling: the engine does it in place
    OpenThroughOpener, // "Open Link": WebKit's would navigate the frame, which the window refuses
    Drop, // anything that loads, downloads, opens a window or drives media past the core's rules
};

ContextMenuItemFate context_menu_item_fate(WebKitContextMenuAction action);

// Trims `menu` in place to the items the app carries out: dropped items go, "Open Link" becomes
// an item that hands the link's URI to `open_link`, and separators are left only between items.
// Returns false when nothing is left, so no menu is shown.
bool trim_context_menu(
    WebKitContextMenu* menu, const char* link_uri, std::function<void(std::string uri)> open_link);
