#pragma once

#include "base/result.hpp"

#include <string>
#include <string_view>

// Which origins a setting admits.
enum class OriginRule {
    Https, // https://host[:port]
    HttpsOrLoopbackHttp, // also http:// to 127.0.0.1, localhost or [::1] (test-hook builds: the fakes)
    Loopback, // http or https, to the loopback interface only (the local Ollama server)
};

// `text` when it is exactly scheme://host[:port] (no path, no trailing slash, no user, no query) and
// `rule` admits it; otherwise an Error naming the setting (`what`, e.g. "Gmail API origin").
Result<std::string> check_origin(std::string_view what, std::string_view text, OriginRule rule);
