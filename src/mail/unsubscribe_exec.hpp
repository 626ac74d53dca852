#pragma once

#include "base/result.hpp"
#include "commands/reply_shape.hpp"
#include "mail/net/url.hpp"
#include "platform/task.hpp"

#include <string>
#include <string_view>

struct AppHandle;

// Checks an unsubscribe link from a mail: an https URL with a host and no credentials, or a
// mailto: URL whose address holds "@". Returns the URL as parsed; callers hand on its href(),
// never the raw text, so curl and the desktop handler act on exactly what was checked.
Result<Url> validate_unsubscribe_url(std::string_view text);

// The mailto: URL to hand to the mail program: the address with only its subject and body
// fields. Other fields (attach=, cc=, bcc= ...) and the fragment are dropped, since the sender
// wrote them and the mail program may act on them. An address that, once decoded, holds "?", "#",
// "%" or blanks is refused.
Result<std::string> safe_mailto_href(const Url& mailto);

// The actions an unsubscribe request may name.
inline constexpr std::array<std::string_view, 2> unsubscribe_action_names { "one_click_post", "open_url" };
inline constexpr BridgeEnum unsubscribe_actions { "UnsubscribeAction", unsubscribe_action_names };

// Carries out one unsubscribe request: action "one_click_post" sends the RFC 8058 one-click POST
// (https only, guarded addresses, no redirects followed, ~30 s), "open_url" opens the link with
// the desktop's handler. Shared by the reader's button and the agent's approved suggestions.
Task<Result<void>> execute_unsubscribe(const AppHandle& app, const Url& url, std::string_view action);
