#pragma once

#include <string_view>

// What the web view may do with a navigation of the main frame or of a frame inside it.
enum class NavigationVerdict {
    Allow, // our own page and what its frames show (about:, data:, our blob: URLs)
    OpenExternally, // a link the user clicked: http, https or mailto, through the opener's URL scope
    Ignore, // everything else stays where it is
};

enum class UserGesture { No, Yes };

// The page is the only thing the window ever shows: a plain link click or a dropped file must not
// navigate it away.
NavigationVerdict judge_navigation(std::string_view uri, UserGesture gesture);
