/*
 * Answers requests for the page's files from the embedded table. The URI is cut down to a path,
 * the path is tried under several names, and the first one found becomes the response body. HTML
 * passes through the page policy on the way, which also yields the policy header; other files go
 * out as stored.
 */
#include "app/assets/app_protocol.hpp"

#include "app/assets/content_type.hpp"
#include "app/assets/page_policy.hpp"
#include "base/percent.hpp"
#include "base/utf8.hpp"

#include <array>

namespace {

// A candidate as a table key: "/" and "\" both separate segments; empty and "." segments drop out.
// ".." stays a segment of its own and simply names nothing: the table is in memory, not a folder.
std::string table_key(std::string_view candidate)
{
    // For example, "assets//./a.js" becomes "/assets/a.js".
    std::string key;
    size_t start = 0;
    while (start <= candidate.size()) {
        // The min turns "no separator left" into the end of the text; `start` then becomes size +
        // 1, which ends the loop.
        auto end = std::min(candidate.find_first_of("/\\", start), candidate.size());
        auto segment = candidate.substr(start, end - start);
        start = end + 1;
        if (segment.empty() || segment == ".")
            continue;
        key += '/';
        key += segment;
    }
    return key.empty() ? "/" : key;
}

} // namespace

Result<ResolvedAsset> resolve_app_asset(const EmbeddedAssets& assets, std::string_view request_path)
{
    if (request_path.ends_with('/'))
        request_path.remove_suffix(1);
    // Sanitizing follows decoding because decoding can itself produce bytes that are not valid
    // UTF-8.
    auto path = utf8_sanitize(percent_decode(request_path));
    if (path.empty())
        path = "index.html";
    else if (path.front() == '/')
        path.erase(0, 1);

    // The first name with readable data wins: "settings" is tried as itself, as "settings.html",
    // as "settings/index.html", and last as the start page.
    const std::array candidates { path, path + ".html", path + "/index.html", std::string("index.html") };
    for (const auto& candidate : candidates) {
        auto key = table_key(candidate);
        auto bytes = lookup_embedded_asset(assets, key);
        if (!bytes)
            continue;
        ResolvedAsset asset;
        // Must come before the bytes are moved out below.
        asset.content_type = content_type_for(path, *bytes);
        if (key.ends_with(".html")) {
            // Looked up by the key that was found, so a request that fell back to the start page
            // gets the hashes of "/index.html".
            auto hashes = recorded_hashes_for_page(assets, key);
            auto page = apply_page_policy(assets.content_security_policy, hashes, utf8_sanitize(*bytes));
            asset.bytes = std::move(page.html);
            asset.content_security_policy = std::move(page.content_security_policy);
        } else {
            asset.bytes = std::move(*bytes);
        }
        return asset;
    }
    return Error { "Asset not found: " + path };
}

AppProtocolResponse serve_app_protocol_request(const EmbeddedAssets& assets, std::string_view uri)
{
    // The cut comes before percent-decoding, so an encoded "%3F" stays part of the path.
    uri = uri.substr(0, uri.find_first_of("?#"));
    std::string_view path = uri.starts_with(app_origin) ? uri.substr(app_origin.size()) : std::string_view {};

    AppProtocolResponse response;
    auto asset = resolve_app_asset(assets, path);
    if (!asset) {
        response.status = 500;
        response.headers = { { "Content-Type", "text/plain" },
            { "Access-Control-Allow-Origin", std::string(app_origin) } };
        response.body = asset.error().message;
        return response;
    }
    response.headers = { { "Access-Control-Allow-Origin", std::string(app_origin) },
        { "Content-Type", asset->content_type } };
    if (asset->content_security_policy)
        response.headers.emplace_back("Content-Security-Policy", std::move(*asset->content_security_policy));
    response.body = std::move(asset->bytes);
    return response;
}
