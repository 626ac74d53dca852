/*
 * Builds WebKit context menus from lists of stock actions, lets trim_context_menu edit them, and
 * reads the result back as short strings. menu_of makes the input and items_of the output, where
 * an own "Open Link" shows the link it passes on. That link travels through the callback open into
 * the shared variable opened, so items_of has to activate an item before it can name it. The first
 * test checks the verdict on single actions, the other two the edited menu as a whole.
 */
#include "app/context_menu.hpp"
#include "platform/linux/gobject_ref.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string opened; // what the last "Open Link" handed on
void open(std::string uri)
{
    opened = std::move(uri);
}

// A menu of WebKit's own items, as the engine builds one.
WebKitContextMenu* menu_of(std::initializer_list<WebKitContextMenuAction> actions)
{
    // WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION in the list stands for a separator. The caller owns the
    // returned menu, which is why the tests put it straight into a GRef.
    auto* menu = webkit_context_menu_new();
    for (auto action : actions)
        webkit_context_menu_append(menu,
            action == WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION
                ? webkit_context_menu_item_new_separator()
                : webkit_context_menu_item_new_from_stock_action(action));
    return menu;
}

// Each item as its stock action, and our own "Open Link" as "open:<the link it hands on>", once
// activated as a click on it would.
std::vector<std::string> items_of(WebKitContextMenu* menu)
{
    std::vector<std::string> out;
    // The list belongs to the menu, so it is walked but not freed.
    for (GList* at = webkit_context_menu_get_items(menu); at; at = at->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(at->data);
        auto action = webkit_context_menu_item_get_stock_action(item);
        if (webkit_context_menu_item_is_separator(item)) {
            out.emplace_back("-");
        } else if (action == WEBKIT_CONTEXT_MENU_ACTION_CUSTOM) {
            // Cleared first, so an item whose activation hands on nothing reads "open:" and not
            // the link of an earlier item.
            opened.clear();
            // The next line reads opened at once, so this counts on the activation calling open
            // before it returns.
            g_action_activate(webkit_context_menu_item_get_gaction(item), nullptr);
            out.push_back("open:" + opened);
        } else {
            out.push_back(std::to_string(action));
        }
    }
    return out;
}

std::string stock(WebKitContextMenuAction action)
{
    return std::to_string(action);
}

} // namespace

TEST(ContextMenu, NothingThatFetchesOrOpensAWindowByItselfIsKept)
{
    // WEBKIT_CONTEXT_MENU_ACTION_CUSTOM is in this list too: an item that is already custom when
    // the menu comes in is dropped.
    for (auto action : { WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
             WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
             WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
             WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
             WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW,
             WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW,
             WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW,
             WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK,
             WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_GO_BACK,
             WEBKIT_CONTEXT_MENU_ACTION_RELOAD, WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PLAY,
             WEBKIT_CONTEXT_MENU_ACTION_CUSTOM })
        EXPECT_EQ(context_menu_item_fate(action), ContextMenuItemFate::Drop) << action;
    for (auto action : { WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, WEBKIT_CONTEXT_MENU_ACTION_COPY,
             WEBKIT_CONTEXT_MENU_ACTION_PASTE, WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS })
        EXPECT_EQ(context_menu_item_fate(action), ContextMenuItemFate::Keep) << action;
    EXPECT_EQ(
        context_menu_item_fate(WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK), ContextMenuItemFate::OpenThroughOpener);
}

TEST(ContextMenu, ALinksMenuOpensThroughTheOpenerAndCopies)
{
    // Eight items go in and six come out: the new window and download items go, while both
    // separators stay because each still has an item on either side.
    GRef<WebKitContextMenu> menu(menu_of({ WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
        WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION,
        WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION,
        WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT }));
    ASSERT_TRUE(trim_context_menu(menu.get(), "https://example.com/a?b=1", open));
    EXPECT_EQ(items_of(menu.get()),
        (std::vector<std::string> { "open:https://example.com/a?b=1",
            stock(WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD), "-",
            stock(WEBKIT_CONTEXT_MENU_ACTION_COPY), "-",
            stock(WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT) }));
}

TEST(ContextMenu, SeparatorsStayOnlyBetweenItemsAndAnEmptyMenuIsNotShown)
{
    // Seven items shrink to one. With the open and download items gone, the four separators would
    // stand at the ends or side by side, so none is left around the copy item.
    GRef<WebKitContextMenu> images(menu_of({ WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION,
        WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD, WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION }));
    ASSERT_TRUE(trim_context_menu(images.get(), nullptr, open));
    EXPECT_EQ(items_of(images.get()),
        (std::vector<std::string> { stock(WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD) }));

    // The page's background: history and reload only. An "Open Link" without a link goes too.
    GRef<WebKitContextMenu> page(menu_of({ WEBKIT_CONTEXT_MENU_ACTION_GO_BACK,
        WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION,
        WEBKIT_CONTEXT_MENU_ACTION_RELOAD, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK }));
    // False tells the caller not to show the menu. The empty link makes "Open Link" go as well,
    // and the separator has nothing left to divide.
    EXPECT_FALSE(trim_context_menu(page.get(), "", open));
    EXPECT_TRUE(items_of(page.get()).empty());
}
