#pragma once

#include "base/result.hpp"

#include <optional>
#include <span>
#include <string_view>

// The page's permissions for the shell's own commands ("plugin:<plugin>|<command>"): a fixed
// allow-list of keys granted to the window "main" while it shows our own embedded page.
// Compiled in, read-only, safe to consult from any thread.

// The URL patterns a grant hands to its command (globs where "*" matches any run of characters).
struct GrantScope {
    std::span<const std::string_view> allow;
    std::span<const std::string_view> deny;
};

// Every granted key, in byte order.
std::span<const std::string_view> granted_plugin_commands();

// Where the calling page came from: our own embedded page, or anything else.
enum class PageOrigin { Local, Remote };

// Whether the page call `name` is granted to the calling window: its key among the granted ones,
// the window "main", our own page. Refused: "Command {name} not allowed by ACL". The URL scope a
// granted command gets is its plugin row's (check_plugin_command, app/plugin_table.hpp).
Result<void> check_plugin_grant(std::string_view name, std::string_view window_label, PageOrigin origin);

// The opener's URL test with the scope lists it was handed. Refused: "Not allowed to open url {url}",
// followed by " with {program}" when the call named a program (no pattern admits a program).
Result<void> check_open_url(
    const GrantScope& scope, std::string_view url, std::optional<std::string_view> with_program);

// A glob over the whole text, case-sensitive; "*" stands for any run of characters, "/" included.
bool glob_matches(std::string_view pattern, std::string_view text);
