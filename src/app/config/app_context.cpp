/*
 * Assembles the application's context from fixed names, build settings, runtime settings and the
 * embedded assets, and holds the semantic version code it needs for that. Parsing enforces the
 * version grammar, including the ban on leading zeros, and comparison relies on that: it orders
 * numeric identifiers by length and digits without converting them. Building the context fails
 * when the development server's URL or the built-in version does not parse.
 */
#include "app/config/app_context.hpp"

#include "app/assets/embedded_assets.hpp"
#include "app/config/build_settings.hpp"
#include "app/config/window_icon.hpp"

#include <boost/url/parse.hpp>

#include <charconv>

namespace {

constexpr char product_name[] = "Tallowmere";
constexpr char identifier[] = "com.brambleworks.inbox";
constexpr char dev_server[] = "http://localhost:1422/";
// The marks in double braces stay in the endpoint as they are; generate_app_context() only puts
// the origin in front of them.
constexpr char update_query[]
    = "/api/update?target={{target}}&arch={{arch}}&current_version={{current_version}}";

// The whole text must be one decimal number that fits an unsigned: "0" passes, while "", "01",
// "-1", "12a" and a number too large are refused.
Result<unsigned> parse_number(std::string_view text)
{
    unsigned value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc {} || end != text.data() + text.size()
        || (text.size() > 1 && text[0] == '0'))
        return Error { "not a version number: \"" + std::string(text) + "\"" };
    return value;
}

bool is_numeric_identifier(std::string_view identifier)
{
    // Empty text would count as numeric too, so is_valid_identifiers() rejects empty identifiers
    // before asking.
    return identifier.find_first_not_of("0123456789") == std::string_view::npos;
}

// A pre-release or build part: dot-separated identifiers of [0-9A-Za-z-], none empty; numeric
// identifiers of a pre-release without leading zeros.
bool is_valid_identifiers(std::string_view text, bool numbers_checked)
{
    while (true) {
        auto dot = text.find('.');
        // Without a dot, substr() takes all that is left. A trailing dot, as in "rc.", leaves an
        // empty last identifier, which is refused.
        auto identifier = text.substr(0, dot);
        if (identifier.empty()
            || identifier.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-")
                != std::string_view::npos)
            return false;
        if (numbers_checked && is_numeric_identifier(identifier) && identifier.size() > 1
            && identifier[0] == '0')
            return false;
        if (dot == std::string_view::npos)
            return true;
        text = text.substr(dot + 1);
    }
}

// Only the sign of the result has meaning. "9" sorts before "10" because it is shorter, and
// identifiers with more digits than an integer holds still compare correctly.
int compare_identifier(std::string_view a, std::string_view b)
{
    bool a_numeric = is_numeric_identifier(a);
    bool b_numeric = is_numeric_identifier(b);
    if (a_numeric && b_numeric) {
        // Without leading zeros, the longer number is the larger one.
        if (a.size() != b.size())
            return a.size() < b.size() ? -1 : 1;
        return a.compare(b);
    }
    if (a_numeric != b_numeric)
        return a_numeric ? -1 : 1; // numbers sort before words
    return a.compare(b);
}

} // namespace

// Gives -1, 0 or 1. For 1.0.0-rc.2 and 1.0.0-rc.10 the three numbers and "rc" are equal, then 2
// against 10 decides for -1. The build part is not looked at, so versions that differ only there
// are equal.
int compare_precedence(const SemanticVersion& a, const SemanticVersion& b)
{
    const unsigned left[] = { a.major, a.minor, a.patch };
    const unsigned right[] = { b.major, b.minor, b.patch };
    for (std::size_t i = 0; i < 3; ++i) {
        if (left[i] != right[i])
            return left[i] < right[i] ? -1 : 1;
    }
    // A release ranks above its own pre-releases: 1.0.0 comes after 1.0.0-rc.1.
    if (a.pre_release.empty() || b.pre_release.empty())
        return a.pre_release.empty() == b.pre_release.empty() ? 0 : (a.pre_release.empty() ? 1 : -1);
    std::string_view x = a.pre_release;
    std::string_view y = b.pre_release;
    while (true) {
        auto x_dot = x.find('.');
        auto y_dot = y.find('.');
        int order = compare_identifier(x.substr(0, x_dot), y.substr(0, y_dot));
        if (order != 0)
            return order < 0 ? -1 : 1;
        // When all identifiers so far are equal, the side that runs out first is the lower one:
        // "rc" sorts before "rc.1".
        if (x_dot == std::string_view::npos || y_dot == std::string_view::npos)
            return x_dot == y_dot ? 0 : (x_dot == std::string_view::npos ? -1 : 1);
        x = x.substr(x_dot + 1);
        y = y.substr(y_dot + 1);
    }
}

Result<SemanticVersion> parse_semantic_version(std::string_view text)
{
    SemanticVersion version;
    version.text = std::string(text);
    // The build part is cut off first because it may contain dashes itself: in "1.2.3+a-b" the
    // dash must not start a pre-release. "1.4.0-rc.1+7" splits into build 7, pre-release rc.1 and
    // core 1.4.0.
    auto plus = text.find('+');
    if (plus != std::string_view::npos && !is_valid_identifiers(text.substr(plus + 1), false))
        return Error { "Invalid version \"" + std::string(text) + "\"" };
    auto core = text.substr(0, plus);
    auto dash = core.find('-');
    if (dash != std::string_view::npos) {
        version.pre_release = std::string(core.substr(dash + 1));
        if (!is_valid_identifiers(version.pre_release, true))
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

    // The parse is just a check; the context keeps the address as text.
    if (auto url = boost::urls::parse_absolute_uri(dev_server); !url)
        return Error { "Invalid development server URL: " + url.error().message() };
    context.dev_server_url = dev_server;
    context.dist_dir = "../dist";
    context.bundle_icons = { "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
        "icons/icon.icns", "icons/icon.ico" };

    // The query starts with a slash, so the origin is expected without one at its end.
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
    // The context keeps a pointer, not a copy, so the assets must outlive it.
    context.assets = &assets;
    return context;
}
