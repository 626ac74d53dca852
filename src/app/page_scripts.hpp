#pragma once

#include "base/error_kind.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct Settings;

// The scripts the shell puts into the page: two user scripts that run in our top frame before the
// page's own (the configuration and the bridge), the link-click script, and the small scripts by
// which answers and events reach the bridge. The global names are described in ui/shell/bridge.ts.

enum class TestHooks { Off, On };

// Defines window.__TALLOWMERE_CONFIG__: the service origins and whether test hooks are built in.
std::string config_script(const Settings& settings, TestHooks hooks);

// Defines window.__TALLOWMERE__, holding `secret` in its closure (32 hex digits).
std::string bridge_script(std::string_view secret);

// Hands link clicks that would open a new window (target=_blank, Ctrl or Shift held) to
// "plugin:opener|open_url" for http, https, mailto and tel links.
extern const std::string_view opener_click_script;

// Answers call `id` of page load `page`; `json` is the reply as JSON text, or a failure's message as
// a JSON string with its kind (by name) after it when it has one. The page rejects with
// {message, kind}, kind null when none.
std::string reply_script(
    std::uint64_t page, std::uint64_t id, bool ok, std::string_view json, std::optional<ErrorKind> kind = {});

// Runs the page's registered callback `callback` with `data_json`.
std::string callback_script(std::uint64_t page, std::uint64_t callback, std::string_view data_json);
