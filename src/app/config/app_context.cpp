#include "app/config/app_context.hpp"

#include "app/assets/embedded_assets.hpp"
#include "app/config/window_icon.hpp"
#include "app/config/build_settings.hpp"

#include <boost/url/parse.hpp>

#include <charconv>

namespace {

constexpr char product_name[] = "Tallowmere";
constexpr char identifier[] = "com.brambleworks.inbox";
constexpr char dev_server[] = "http://localhost:1422/";
constexpr char update_query[]
    = "/api/update?target={{target}}&arch={{arch}}&current_version={{current_version}}";

Result<unsigned> parse_number(std::string_view text)
{
    unsigned value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc {} || end != text.data() + text.size()
        || (text.size() > 1 && text[0] == '0'))
        return Error { "not a version number: \"" + std::string(text) + "\"" };
    return value;
}

} // namespace

Result<SemanticVersion> parse_semantic_version(std::string_view text)
{
    SemanticVersion version;
    version.text = std::string(text);
    auto core = text.substr(0, text.find('+'));
    auto dash = core.find('-');
    if (dash != std::string_view::npos) {
        version.pre_release = std::string(core.substr(dash + 1));
        if (version.pre_release.empty())
            return Error { "Invalid version \"" + std::string(text) + "\"" };
        core = core.substr(0, dash);
    }
    unsigned* parts[] = { &version.major, &version.minor, &version.patch };
    for (size_t i = 0; i < 3; ++i) {
        auto dot = i < 2 ? core.find('.') : core.size();
        if (dot == std::string_view::npos)
            return Error { "Invalid version \"" + std::string(text) + "\"" };
        auto number = parse_number(core.substr(0, dot));
        if (!number)
            return Error { "Invalid version \"" + std::string(text) + "\": " + number.error().message };
        *parts[i] = *number;
        core = i < 2 ? core.substr(dot + 1) : std::string_view {};
    }
    return version;
}

Result<AppContext> generate_app_context(const EmbeddedAssets& assets, const Settings& settings)
{
    AppContext context;
    context.product_name = product_name;
    context.version = build_settings::version;
    context.identifier = identifier;

    context.window = WindowConfig {
        .label = "main",
        .title = product_name,
        .url = "index.html",
        .width = 1200,
        .height = 800,
        .min_width = 800,
        .min_height = 600,
    };
    context.content_security_policy = std::string(assets.content_security_policy);

    if (auto url = boost::urls::parse_absolute_uri(dev_server); !url)
        return Error { "Invalid development server URL: " + url.error().message() };
    context.dev_server_url = dev_server;
    context.dist_dir = "../dist";
    context.bundle_icons = { "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
        "icons/icon.icns", "icons/icon.ico" };

    context.updater.endpoints = { settings.update_origin + update_query };
    context.updater.pubkey = build_settings::update_pubkey;

    auto version = parse_semantic_version(context.version);
    if (!version)
        return version.error();
    context.package = PackageInfo {
        .name = product_name,
        .version = std::move(*version),
        .authors = "you",
        .description = "A fast, keyboard-driven email client",
        .package_name = "tallowmere",
    };

    context.default_window_icon = default_window_icon();
    context.assets = &assets;
    return context;
}
