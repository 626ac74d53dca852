#include "app/navigation_policy.hpp"

#include <array>

namespace {

bool starts_with_any(std::string_view uri, const auto& prefixes)
{
    for (std::string_view prefix : prefixes) {
        if (uri.starts_with(prefix))
            return true;
    }
    return false;
}

} // namespace

NavigationVerdict judge_navigation(std::string_view uri, UserGesture gesture)
{
    static constexpr std::array<std::string_view, 4> own_content
        = { "app://localhost/", "about:", "data:", "blob:app://localhost/" };
    static constexpr std::array<std::string_view, 3> external_links = { "http://", "https://", "mailto:" };

    if (starts_with_any(uri, own_content))
        return NavigationVerdict::Allow;
    if (gesture == UserGesture::Yes && starts_with_any(uri, external_links))
        return NavigationVerdict::OpenExternally;
    return NavigationVerdict::Ignore;
}
