#pragma once

#include "base/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// An absolute URL read the way browsers read it (the WHATWG URL rules, for absolute input only).
// Mail carries links that a browser or the desktop handler will read this way, so checking them
// with any other parser would check a different URL from the one that gets opened.
// This parser serves mail links and fetches; Boost.URL reads the configured origin
// (app/config/origin.cpp) and the sign-in callback (accounts/oauth_callback_listener.cpp).
struct Url {
    std::string scheme; // lower case, without ":"
    std::string username; // percent-encoded as serialised
    std::string password;
    std::optional<std::string> host; // serialised: lower-case ASCII domain, dotted IPv4, "[v6]"
    std::optional<std::uint16_t> port; // none for the scheme's default port
    std::string path; // serialised path ("/a/b"), or the opaque path of mailto: etc.
    bool has_opaque_path = false;
    std::optional<std::string> query; // without "?"
    std::optional<std::string> fragment; // without "#"

    bool is_special() const;
    // The URL serialised, as `URL.href` gives it.
    std::string href() const;
};

// Parses `text` as an absolute URL; the error names no detail ("Invalid URL"), as browsers do.
Result<Url> parse_url(std::string_view text);
