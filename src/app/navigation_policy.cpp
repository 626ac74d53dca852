/*
 * Sorts a URI by its literal prefix, without parsing it: the page's own content is tested first
 * and needs no gesture, web and mail links count only with one, and the rest is ignored.
 */
#include "app/navigation_policy.hpp"

#include <array>

namespace {

constexpr std::string_view own_page = "app://localhost/";

bool starts_with_any(std::string_view uri, const auto& prefixes)
{
    for (std::string_view prefix : prefixes) {
        if (uri.starts_with(prefix))
            return true;
    }
    return false;
}

// about:blank and about:srcdoc, with or without a query or fragment, and no other about: page.
bool is_empty_frame_document(std::string_view uri)
{
    for (std::string_view document : { "about:blank", "about:srcdoc" }) {
        if (!uri.starts_with(document))
            continue;
        // What follows the name decides: about:blank#top leaves "#top" and passes, about:blankets
        // leaves "ets" and does not.
        auto rest = uri.substr(document.size());
        if (rest.empty() || rest.front() == '?' || rest.front() == '#')
            return true;
    }
    return false;
}

} // namespace

NavigationVerdict judge_navigation(std::string_view uri, UserGesture gesture)
{
    static constexpr std::array<std::string_view, 3> own_content
        = { own_page, "data:", "blob:app://localhost/" };
    static constexpr std::array<std::string_view, 3> external_links = { "http://", "https://", "mailto:" };

    if (starts_with_any(uri, own_content) || is_empty_frame_document(uri))
        return NavigationVerdict::Allow;
    if (gesture == UserGesture::Yes && starts_with_any(uri, external_links))
        return NavigationVerdict::OpenExternally;
    return NavigationVerdict::Ignore;
}

bool may_show_in_main_frame(std::string_view uri)
{
    // Narrower than judge_navigation(): a data: URI is allowed there but refused here.
    return uri.starts_with(own_page);
}
