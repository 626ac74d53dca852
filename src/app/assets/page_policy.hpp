#pragma once

#include "app/assets/embedded_assets.hpp"

#include <span>
#include <string>
#include <string_view>

// The shell's nonce placeholders: each occurrence in an HTML page becomes a fresh random number,
// admitted by the response's policy. Our own page carries none.
inline constexpr std::string_view script_nonce_placeholder = "__TALLOWMERE_SCRIPT_NONCE__";
inline constexpr std::string_view style_nonce_placeholder = "__TALLOWMERE_STYLE_NONCE__";

struct PolicedPage {
    std::string content_security_policy;
    std::string html;
};

// The policy header of one HTML response: the configured policy with the page's nonces and
// recorded hashes added to script-src and style-src, and the HTML with its placeholders filled.
PolicedPage apply_page_policy(
    std::string_view configured_policy, std::span<const RecordedHash> hashes, std::string html);
