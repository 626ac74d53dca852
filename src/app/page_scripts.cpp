#include "app/page_scripts.hpp"

#include "platform/settings.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <utility>

namespace {

// The bridge keeps the secret and its message handler in a closure captured before any page script
// runs, so replacing window.webkit later changes nothing. The built-ins it calls with the secret
// are captured then too, and its messages have no prototype: a page script that replaces
// JSON.stringify or puts a toJSON on Object.prototype never sees the secret. Answers carry the page
// load's number: an answer for a page that has since reloaded finds no caller and is dropped.
constexpr std::string_view bridge_script_before_secret = R"js((() => {
  'use strict';
  const secret = ')js";

constexpr std::string_view bridge_script_after_secret = R"js(';
  const handler = window.webkit.messageHandlers.tallowmere;
  const post = Function.prototype.call.bind(handler.postMessage, handler);
  const stringify = JSON.stringify;
  const assign = Object.assign;
  const create = Object.create;
  const message = (fields) => assign(create(null), fields);
  const words = crypto.getRandomValues(new Uint32Array(2));
  const page = (words[0] & 0x1fffff) * 0x100000000 + words[1];
  const pending = new Map();
  const callbacks = new Map();
  let nextCall = 1;
  let nextCallback = 1;
  const isBytes = (value) => value instanceof ArrayBuffer || ArrayBuffer.isView(value);
  const toBase64 = (value) => {
    const bytes = value instanceof ArrayBuffer
      ? new Uint8Array(value)
      : new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000)
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  };
  const invoke = (cmd, payload = {}) => new Promise((resolve, reject) => {
    const id = nextCall++;
    let text;
    try {
      text = isBytes(payload)
        ? stringify(message({ secret, page, id, cmd, payload: toBase64(payload), raw: true }))
        : stringify(message({ secret, page, id, cmd, payload }));
    } catch (error) {
      reject(Object.freeze({ message: String((error && error.message) || error), kind: null }));
      return;
    }
    pending.set(id, { resolve, reject });
    post(text);
  });
  const transformCallback = (fn, once = false) => {
    const id = nextCallback++;
    callbacks.set(id, { fn, once });
    return id;
  };
  const unregisterCallback = (id) => {
    callbacks.delete(id);
  };
  const reply = (from, id, ok, value, kind = null) => {
    if (from !== page) return;
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    if (ok) call.resolve(value);
    else call.reject(Object.freeze({ message: value, kind }));
  };
  const runCallback = (from, id, data) => {
    if (from !== page) return;
    const callback = callbacks.get(id);
    if (!callback) return;
    if (callback.once) callbacks.delete(id);
    try {
      callback.fn(data);
    } catch (error) {
      console.error(error);
    }
  };
  Object.defineProperty(window, '__TALLOWMERE__', {
    value: Object.freeze({ invoke, transformCallback, unregisterCallback, reply, runCallback }),
  });
})();
)js";

} // namespace

const std::string_view opener_click_script = R"js(window.addEventListener('click', (event) => {
  if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
  const link = event.composedPath().find((node) => node instanceof Node && node.nodeName.toUpperCase() === 'A');
  if (!link || !link.href) return;
  if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
  let url;
  try {
    url = new URL(link.href);
  } catch {
    return;
  }
  if (!['http:', 'https:', 'mailto:', 'tel:'].includes(url.protocol)) return;
  event.preventDefault();
  window.__TALLOWMERE__.invoke('plugin:opener|open_url', { url: url.href }).catch(() => {});
});
)js";

std::string config_script(const Settings& settings, TestHooks hooks)
{
    nlohmann::ordered_json origins = {
        { "googleAuth", settings.google_auth_origin },
        { "googleToken", settings.google_token_origin },
        { "googleApi", settings.google_api_origin },
        { "gmailApi", settings.gmail_api_origin },
        { "update", settings.update_origin },
        { "favicon", settings.favicon_origin },
        { "ollama", settings.ollama_origin },
    };
    // Test-hook builds may shorten the mailbox's poll (for the benchmark of a day's polls), the
    // limits of its Gmail requests (for tests of a Gmail that never answers) and the window in
    // which an unclear send is looked for in Sent.
    std::string tuned;
    const std::pair<const char*, std::chrono::milliseconds> tunables[] = {
        { "mailPollMs", settings.test_mail_poll },
        { "mailRequestMs", settings.test_mail_request },
        { "mailTransferMs", settings.test_mail_transfer },
        { "mailSentCheckMs", settings.test_mail_sent_check },
    };
    for (const auto& [name, millis] : tunables)
        if (hooks == TestHooks::On && millis.count() > 0)
            tuned += ", " + std::string(name) + ": " + std::to_string(millis.count());
    return "Object.defineProperty(window, '__TALLOWMERE_CONFIG__', { value: Object.freeze({ testHooks: "
        + std::string(hooks == TestHooks::On ? "true" : "false") + tuned + ", origins: Object.freeze("
        + origins.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ") }) });\n";
}

std::string bridge_script(std::string_view secret)
{
    std::string script;
    script.reserve(bridge_script_before_secret.size() + secret.size() + bridge_script_after_secret.size());
    script.append(bridge_script_before_secret).append(secret).append(bridge_script_after_secret);
    return script;
}

std::string reply_script(
    std::uint64_t page, std::uint64_t id, bool ok, std::string_view json, std::optional<ErrorKind> kind)
{
    std::string script = "window.__TALLOWMERE__.reply(";
    script.append(std::to_string(page)).push_back(',');
    script.append(std::to_string(id)).append(ok ? ",true," : ",false,");
    script.append(json);
    if (kind)
        script.append(",\"").append(name_of(error_kinds, *kind)).append("\"");
    script.append(");");
    return script;
}

std::string callback_script(std::uint64_t page, std::uint64_t callback, std::string_view data_json)
{
    std::string script = "window.__TALLOWMERE__.runCallback(";
    script.append(std::to_string(page)).push_back(',');
    script.append(std::to_string(callback)).push_back(',');
    script.append(data_json).append(");");
    return script;
}
