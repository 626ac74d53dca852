/*
 * Rebuilds a WebKit context menu from the items the app allows. Each item's stock action is mapped
 * to a fate, the survivors are collected in their order, and the menu is then emptied and refilled
 * from that collection. The collection holds a reference to each item, because emptying the menu
 * releases the menu's own.
 */
#include "app/context_menu.hpp"

#include "platform/linux/gobject_ref.hpp"

#include <vector>

namespace {

// The action's own copy of callback and URI, since the click can come after trim_context_menu has
// returned and its arguments are gone.
struct LinkToOpen {
    std::function<void(std::string)> open;
    std::string uri;
};

// Our "Open Link": an action of its own for this menu's link.
WebKitContextMenuItem* open_link_item(const char* uri, std::function<void(std::string)> open)
{
    GRef<GSimpleAction> action(g_simple_action_new("open-link", nullptr));
    // The connection owns the LinkToOpen: its destroy notify deletes it when the handler goes, at
    // the latest together with the action.
    g_signal_connect_data(
        action.get(), "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
            auto* link = static_cast<LinkToOpen*>(data);
            link->open(link->uri);
        }),
        new LinkToOpen { std::move(open), uri },
        [](gpointer data, GClosure*) { delete static_cast<LinkToOpen*>(data); }, GConnectFlags {});
    return webkit_context_menu_item_new_from_gaction(G_ACTION(action.get()), "_Open Link", nullptr);
}

} // namespace

// Works as an allow-list, so custom items, which carry no stock action of their own, fall to the
// default too.
ContextMenuItemFate context_menu_item_fate(WebKitContextMenuAction action)
{
    switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION: // a separator
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
    case WEBKIT_CONTEXT_MENU_ACTION_FONT_MENU:
    case WEBKIT_CONTEXT_MENU_ACTION_BOLD:
    case WEBKIT_CONTEXT_MENU_ACTION_ITALIC:
    case WEBKIT_CONTEXT_MENU_ACTION_UNDERLINE:
    case WEBKIT_CONTEXT_MENU_ACTION_OUTLINE:
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT: // only with the developer extras of test-hook builds
        return ContextMenuItemFate::Keep;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
        return ContextMenuItemFate::OpenThroughOpener;
    default:
        // Downloads and "open in new window" make the web process fetch by itself, past the
        // core's network rule; history, reload and media items act on what the page controls.
        // An action of a later WebKit is dropped until it is judged here.
        return ContextMenuItemFate::Drop;
    }
}

bool trim_context_menu(
    WebKitContextMenu* menu, const char* link_uri, std::function<void(std::string uri)> open_link)
{
    std::vector<WebKitContextMenuItem*> kept;
    for (GList* at = webkit_context_menu_get_items(menu); at; at = at->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(at->data);
        auto fate = context_menu_item_fate(webkit_context_menu_item_get_stock_action(item));
        bool separator = webkit_context_menu_item_is_separator(item);
        // Skips a separator at the top or right after another one. Copy, separator, download,
        // separator, Select All becomes Copy, separator, Select All, as the download between the
        // two is dropped.
        if (separator && (kept.empty() || webkit_context_menu_item_is_separator(kept.back())))
            continue;
        if (fate == ContextMenuItemFate::Keep) {
            kept.push_back(WEBKIT_CONTEXT_MENU_ITEM(g_object_ref(item)));
        } else if (fate == ContextMenuItemFate::OpenThroughOpener && link_uri && *link_uri) {
            // A new item starts with a floating reference; sinking it gives `kept` one real
            // reference, as for the items above. Without a link URI the item is simply left out.
            kept.push_back(WEBKIT_CONTEXT_MENU_ITEM(g_object_ref_sink(open_link_item(link_uri, open_link))));
        }
    }
    // The loop above cannot know whether an item will follow a separator, so one left at the end
    // goes here, with its reference.
    while (!kept.empty() && webkit_context_menu_item_is_separator(kept.back())) {
        g_object_unref(kept.back());
        kept.pop_back();
    }
    webkit_context_menu_remove_all(menu);
    for (auto* item : kept) {
        webkit_context_menu_append(menu, item);
        // The menu holds its own reference by now, so ours is given up.
        g_object_unref(item);
    }
    // Asks only for the count; the pointers in `kept` are no longer ours.
    return !kept.empty();
}
