#include "app/config/permissions.hpp"

#include "app/config/granted_keys.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace {

// Every grant applies to this window label alone, and only to our own embedded page.
constexpr std::string_view granted_window_pattern = "main";

} // namespace

std::span<const std::string_view> granted_plugin_commands()
{
    return granted_keys;
}

Result<void> check_plugin_grant(std::string_view name, std::string_view window_label, PageOrigin origin)
{
    if (!is_granted_key(name) || origin != PageOrigin::Local
        || !glob_matches(granted_window_pattern, window_label))
        return Error { "Command " + std::string(name) + " not allowed by ACL" };
    return {};
}

Result<void> check_open_url(
    const GrantScope& scope, std::string_view url, std::optional<std::string_view> with_program)
{
    auto matches = [&](std::string_view pattern) { return glob_matches(pattern, url); };
    // The scope's patterns name no program, so a call that asks for one is never admitted.
    bool admitted = !with_program && std::ranges::any_of(scope.allow, matches)
        && std::ranges::none_of(scope.deny, matches);
    if (admitted)
        return {};
    std::string message = "Not allowed to open url " + std::string(url);
    if (with_program)
        message += " with " + std::string(*with_program);
    return Error { message };
}

bool glob_matches(std::string_view pattern, std::string_view text)
{
    // Greedy match with one backtrack point: the last "*" seen and where its run began.
    std::size_t p = 0, t = 0;
    std::size_t star = std::string_view::npos, star_text = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_text = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++star_text;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}
