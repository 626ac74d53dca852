#include "app/page_links.hpp"

#include "app/config/permissions.hpp"
#include "mail/net/url.hpp"
#include "mail/unsubscribe_exec.hpp"
#include "platform/link_opener.hpp"

Result<void> open_page_link(LinkOpener& opener, const GrantScope& scope, std::string_view url,
    std::optional<std::string_view> with_program)
{
    if (auto admitted = check_open_url(scope, url, with_program); !admitted)
        return admitted;
    auto parsed = parse_url(url);
    // The scope admits mailto: by its prefix; one the URL rules cannot read cannot be cleaned either.
    if (!parsed && url.starts_with("mailto:"))
        return Error { "Not allowed to open url " + std::string(url) };
    if (parsed && parsed->scheme == "mailto")
        return opener.open(safe_mailto_href(*parsed));
    return opener.open(std::string(url));
}

std::string link_for_log(std::string_view url)
{
    auto parsed = parse_url(url);
    if (!parsed)
        return "(a link that is not a URL)";
    if (!parsed->host)
        return parsed->scheme + ":";
    return parsed->scheme + "://" + *parsed->host;
}
