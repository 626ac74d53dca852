#include "app/config/permissions.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace {

// The grant of the window "main": the core's nine default sets, the opener's open_url (with its own
// URL scope) and reveal_item_in_dir, process restart and the updater's default set. Kept in byte
// order so that a check is one binary search; nothing of it is read or parsed at run time.
constexpr std::array<std::string_view, 95> granted_keys {
    "plugin:app|bundle_type",
    "plugin:app|identifier",
    "plugin:app|name",
    "plugin:app|register_listener",
    "plugin:app|remove_listener",
    "plugin:app|shell_version",
    "plugin:app|version",
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:image|from_bytes",
    "plugin:image|from_path",
    "plugin:image|new",
    "plugin:image|rgba",
    "plugin:image|size",
    "plugin:menu|append",
    "plugin:menu|create_default",
    "plugin:menu|get",
    "plugin:menu|insert",
    "plugin:menu|is_checked",
    "plugin:menu|is_enabled",
    "plugin:menu|items",
    "plugin:menu|new",
    "plugin:menu|popup",
    "plugin:menu|prepend",
    "plugin:menu|remove",
    "plugin:menu|remove_at",
    "plugin:menu|set_accelerator",
    "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_help_menu_for_nsapp",
    "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp",
    "plugin:menu|set_checked",
    "plugin:menu|set_enabled",
    "plugin:menu|set_icon",
    "plugin:menu|set_text",
    "plugin:menu|text",
    "plugin:opener|open_url",
    "plugin:opener|reveal_item_in_dir",
    "plugin:path|basename",
    "plugin:path|dirname",
    "plugin:path|extname",
    "plugin:path|is_absolute",
    "plugin:path|join",
    "plugin:path|normalize",
    "plugin:path|resolve",
    "plugin:path|resolve_directory",
    "plugin:process|restart",
    "plugin:resources|close",
    "plugin:tray|get_by_id",
    "plugin:tray|new",
    "plugin:tray|remove_by_id",
    "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template",
    "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click",
    "plugin:tray|set_temp_dir_path",
    "plugin:tray|set_title",
    "plugin:tray|set_tooltip",
    "plugin:tray|set_visible",
    "plugin:updater|check",
    "plugin:updater|download",
    "plugin:updater|download_and_install",
    "plugin:updater|install",
    "plugin:webview|get_all_webviews",
    "plugin:webview|internal_toggle_devtools",
    "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    "plugin:window|available_monitors",
    "plugin:window|current_monitor",
    "plugin:window|cursor_position",
    "plugin:window|get_all_windows",
    "plugin:window|inner_position",
    "plugin:window|inner_size",
    "plugin:window|internal_toggle_maximize",
    "plugin:window|is_always_on_top",
    "plugin:window|is_closable",
    "plugin:window|is_decorated",
    "plugin:window|is_enabled",
    "plugin:window|is_focused",
    "plugin:window|is_fullscreen",
    "plugin:window|is_maximizable",
    "plugin:window|is_maximized",
    "plugin:window|is_minimizable",
    "plugin:window|is_minimized",
    "plugin:window|is_resizable",
    "plugin:window|is_visible",
    "plugin:window|monitor_from_point",
    "plugin:window|outer_position",
    "plugin:window|outer_size",
    "plugin:window|primary_monitor",
    "plugin:window|scale_factor",
    "plugin:window|theme",
    "plugin:window|title",
};
static_assert(std::ranges::adjacent_find(granted_keys, std::ranges::greater_equal {}) == granted_keys.end(),
    "granted keys must be unique and in byte order");

// Every grant applies to this window label alone, and only to our own embedded page.
constexpr std::string_view granted_window_pattern = "main";

// Scope 1, the only command scope: what open_url may hand to the desktop's handler. "tel:*" of the
// opener's default URL set is deliberately not granted.
constexpr std::array<std::string_view, 3> open_url_allow { "https://*", "http://*", "mailto:*" };
constexpr std::string_view open_url_key = "plugin:opener|open_url";

} // namespace

std::span<const std::string_view> granted_plugin_commands()
{
    return granted_keys;
}

Result<GrantScope> check_plugin_command(
    std::string_view name, std::string_view window_label, PageOrigin origin)
{
    bool granted = std::ranges::binary_search(granted_keys, name);
    if (!granted || origin != PageOrigin::Local || !glob_matches(granted_window_pattern, window_label))
        return Error { "Command " + std::string(name) + " not allowed by ACL" };
    if (name == open_url_key)
        return GrantScope { .allow = open_url_allow, .deny = {} };
    return GrantScope {};
}

Result<void> check_open_url(
    const GrantScope& scope, std::string_view url, std::optional<std::string_view> with_program)
{
    auto matches = [&](std::string_view pattern) { return glob_matches(pattern, url); };
    // The scope's patterns name no program, so a call that asks for one is never admitted.
    bool admitted = !with_program && std::ranges::any_of(scope.allow, matches)
        && std::ranges::none_of(scope.deny, matches);
    if (admitted)
        return {};
    std::string message = "Not allowed to open url " + std::string(url);
    if (with_program)
        message += " with " + std::string(*with_program);
    return Error { message };
}

bool glob_matches(std::string_view pattern, std::string_view text)
{
    // Greedy match with one backtrack point: the last "*" seen and where its run began.
    std::size_t p = 0, t = 0;
    std::size_t star = std::string_view::npos, star_text = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_text = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++star_text;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}
