#pragma once

#include "base/result.hpp"

#include <optional>
#include <string>
#include <string_view>

class LinkOpener;
struct GrantScope;

// Opens a link for the page, whichever way it came (its open_url call, or a link the user clicked
// that the window would not follow): only what the opener's scope admits, and a mailto: link only
// with the fields a mail program may take from a stranger (see safe_mailto_href). The scope's
// refusal, or the opener's error, otherwise.
Result<void> open_page_link(LinkOpener& opener, const GrantScope& scope, std::string_view url,
    std::optional<std::string_view> with_program);

// What a log line may say about a link: its scheme and host ("https://example.com", "mailto:").
// Links in mail carry tokens in their paths and queries, and logs are read by others.
std::string link_for_log(std::string_view url);
