#pragma once

#include "app/config/permissions.hpp"
#include "commands/arg_list.hpp"
#include "commands/reply_shape.hpp"

#include <span>
#include <string_view>

struct PluginCall;
struct PluginContext;

using PluginRun = void (*)(const PluginContext&, PluginCall&);

// One shell command the page may call as "plugin:<plugin>|<command>". The grant it needs is its
// name among the page's granted keys; `scope` is what that grant hands the command (the URL lists of
// open_url, empty for every other). `args` are what `run` reads, from the ArgList it reads them with;
// `reply` the shape of its answer, for the bridge's description.
struct PluginRow {
    std::string_view name;
    GrantScope scope {};
    std::span<const ArgSpec> args {};
    PluginRun run = nullptr;
    ShapeOf reply = nullptr;
};

// Every row, in table order (for the page's check of its command map).
std::span<const PluginRow> plugin_rows();

// The row of a whole name ("plugin:app|version"), or nullptr: a granted key without a row is one the
// page may name but this desktop has no body for.
const PluginRow* find_plugin_row(std::string_view name);

// The permission check of a page call "plugin:…" (check_plugin_grant), then the scope of its row:
// empty for a granted key without a row. Refused: "Command {name} not allowed by ACL".
Result<GrantScope> check_plugin_command(
    std::string_view name, std::string_view window_label, PageOrigin origin);
