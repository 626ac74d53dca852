#pragma once

#include "base/result.hpp"
#include "platform/settings.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct EmbeddedAssets;

struct SemanticVersion {
    unsigned major = 0;
    unsigned minor = 0;
    unsigned patch = 0;
    std::string pre_release; // after "-", without build metadata
    std::string text; // as configured, "0.1.24"
};

// "1.2.3", "1.2.3-beta.1", "1.2.3+build": numbers without leading zeros; Error otherwise.
Result<SemanticVersion> parse_semantic_version(std::string_view text);

// SemVer 2.0.0 precedence: negative when `a` is older than `b`, 0 when equal, positive when newer.
// A pre-release is older than its release; build metadata does not count.
int compare_precedence(const SemanticVersion& a, const SemanticVersion& b);

// The one window; every setting not listed keeps the shell's default.
struct WindowConfig {
    std::string label;
    std::string title;
    std::string url; // a page of the embedded assets
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
};

struct UpdaterConfig {
    // URL templates; the updater fills {{target}}, {{arch}} and {{current_version}}.
    std::vector<std::string> endpoints;
    std::string pubkey; // base64 of a minisign public-key file; empty when the build set none
};

struct PackageInfo {
    std::string name;
    SemanticVersion version;
    std::string authors;
    std::string description;
    std::string package_name;
};

// The compiled-in configuration, built once at start-up and read-only afterwards (any thread).
struct AppContext {
    std::string product_name;
    std::string version;
    std::string identifier; // also the credential store's service name
    WindowConfig window;
    std::string content_security_policy;
    std::string dev_server_url; // `npm run dev` only; the released program never loads it
    std::string dist_dir;
    std::vector<std::string> bundle_icons;
    UpdaterConfig updater;
    PackageInfo package;
    std::span<const std::uint8_t> default_window_icon; // 32 × 32 RGBA, 4,096 bytes
    const EmbeddedAssets* assets = nullptr;
};

// Assembles the context from the build's constants, the loaded settings (the update origin) and
// the embedded page. Fails only if a compiled-in constant does not parse.
Result<AppContext> generate_app_context(const EmbeddedAssets& assets, const Settings& settings);
