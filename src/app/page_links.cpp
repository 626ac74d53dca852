#include "app/page_links.hpp"

#include "app/config/permissions.hpp"
#include "mail/net/url.hpp"
#include "mail/unsubscribe_exec.hpp"
#include "platform/link_opener.hpp"

#include <algorithm>

namespace {

// xdg-open hands the link on as one argument to the next program, and Linux refuses a single
// argument of 128 KiB; a link that long is no link a person follows anyway.
constexpr std::size_t longest_link = 32 * 1024;

Result<void> check_length(std::size_t length)
{
    if (length <= longest_link)
        return {};
    return Error { "This link is too long to open: it has " + std::to_string(length)
        + " characters, and at most " + std::to_string(longest_link) + " can be handed on" };
}

} // namespace

Result<void> open_page_link(LinkOpener& opener, const GrantScope& scope, std::string_view url,
    std::optional<std::string_view> with_program)
{
    // A browser's parser would quietly drop these; the core opens only what it checked.
    auto blank_or_control = [](unsigned char c) { return c <= ' ' || c == 0x7f; };
    if (std::ranges::any_of(url, blank_or_control))
        return Error { "Not allowed to open a link with blanks or control characters in it" };
    if (auto fits = check_length(url.size()); !fits)
        return fits;
    if (auto admitted = check_open_url(scope, url, with_program); !admitted)
        return admitted;
    auto parsed = parse_url(url);
    if (!parsed)
        return Error { "Not allowed to open url " + std::string(url) };
    auto href = parsed->scheme == "mailto" ? safe_mailto_href(*parsed) : Result<std::string>(parsed->href());
    if (!href)
        return href.error();
    // Encoding can lengthen it.
    if (auto fits = check_length(href->size()); !fits)
        return fits;
    return opener.open(*href);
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
