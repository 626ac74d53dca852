#pragma once

#include <string_view>

// What the web view may do with a navigation of the main frame or of a frame inside it.
enum class NavigationVerdict {
    Allow, // our own page, and what its frames show (about:blank, about:srcdoc, data:, our blob: URLs)
    OpenExternally, // a link the user clicked: http, https or mailto, through the opener's URL scope
    Ignore, // everything else stays where it is
};

enum class UserGesture { No, Yes };

// The page is the only thing the window ever shows: a plain link click or a dropped file must not
// navigate it away. WebKit does not say which frame a navigation is for, so this admits what any
// frame may show; may_show_in_main_frame() holds the main frame to our page.
NavigationVerdict judge_navigation(std::string_view uri, UserGesture gesture);

// Only our own page: a main frame on about:blank or a data: or blob: document would have no
// bridge and no way back until the program restarts.
bool may_show_in_main_frame(std::string_view uri);
