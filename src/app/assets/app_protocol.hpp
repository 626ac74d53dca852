#pragma once

#include "app/assets/embedded_assets.hpp"
#include "base/result.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The scheme and host the window's page is loaded under. Fixed: the web view keys local storage by
// it, so changing it would lose what the page stored.
inline constexpr std::string_view app_origin = "app://localhost";

// One answer of the app:// scheme, independent of the web view that carries it.
struct AppProtocolResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers; // in the order they are sent
    std::string body;
};

// A resolved page file: its bytes, its content type and, for HTML, the policy of this response.
struct ResolvedAsset {
    std::string bytes;
    std::string content_type;
    std::optional<std::string> content_security_policy;
};

// Resolves a request path ("/", "/settings", "/assets/index-abc.js") to an embedded file, falling
// back to "/index.html"; an Error only when not even that is there.
Result<ResolvedAsset> resolve_app_asset(const EmbeddedAssets& assets, std::string_view path);

// Answers one request of the app:// scheme from memory. Thread-safe; never touches the disk.
AppProtocolResponse serve_app_protocol_request(const EmbeddedAssets& assets, std::string_view uri);
