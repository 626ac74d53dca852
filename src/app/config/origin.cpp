#include "app/config/origin.hpp"

#include <algorithm>
#include <cctype>

namespace {

bool is_host_char(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.';
}

bool is_loopback(std::string_view host)
{
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

bool is_valid_port(std::string_view port)
{
    if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), ::isdigit))
        return false;
    int value = std::stoi(std::string(port));
    return value >= 1 && value <= 65535;
}

std::string_view rule_text(OriginRule rule)
{
    switch (rule) {
    case OriginRule::Https:
        return "an https origin (https://host or https://host:port)";
    case OriginRule::HttpsOrLoopbackHttp:
        return "an https origin, or an http origin on 127.0.0.1, localhost or [::1]";
    case OriginRule::Loopback:
        return "an http or https origin on 127.0.0.1, localhost or [::1]";
    }
    return {};
}

} // namespace

Result<std::string> check_origin(std::string_view what, std::string_view text, OriginRule rule)
{
    auto refuse = [&] {
        return Error { "The " + std::string(what) + " must be " + std::string(rule_text(rule)) + ", not \""
            + std::string(text) + "\"" };
    };
    auto separator = text.find("://");
    if (separator == std::string_view::npos)
        return refuse();
    auto scheme = text.substr(0, separator);
    auto authority = text.substr(separator + 3);

    std::string_view host = authority;
    std::string_view port;
    if (authority.starts_with('[')) {
        auto close = authority.find(']');
        if (close == std::string_view::npos)
            return refuse();
        host = authority.substr(0, close + 1);
        auto rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (!rest.starts_with(':'))
                return refuse();
            port = rest.substr(1);
            if (!is_valid_port(port))
                return refuse();
        }
        if (host != "[::1]")
            return refuse(); // no other IPv6 literal is a service of ours
    } else {
        auto colon = authority.find(':');
        if (colon != std::string_view::npos) {
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
            if (!is_valid_port(port))
                return refuse();
        }
        if (host.empty() || host.front() == '.' || host.front() == '-' || host.back() == '.'
            || !std::all_of(host.begin(), host.end(), is_host_char))
            return refuse();
    }

    bool https = scheme == "https";
    bool http = scheme == "http";
    bool admitted = false;
    switch (rule) {
    case OriginRule::Https:
        admitted = https;
        break;
    case OriginRule::HttpsOrLoopbackHttp:
        admitted = https || (http && is_loopback(host));
        break;
    case OriginRule::Loopback:
        admitted = (https || http) && is_loopback(host);
        break;
    }
    if (!admitted)
        return refuse();
    return std::string(text);
}
