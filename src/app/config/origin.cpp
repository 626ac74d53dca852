#include "app/config/origin.hpp"

#include <boost/url/parse.hpp>

#include <algorithm>
#include <cctype>

namespace {

bool is_host_char(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.';
}

// A DNS name or dotted IPv4 address as written: Boost.URL's reg-name also admits percent escapes,
// '_', '~' and sub-delimiters, none of which names a service of ours.
bool is_plain_host(std::string_view host)
{
    return !host.empty() && host.front() != '.' && host.front() != '-' && host.back() != '.'
        && std::all_of(host.begin(), host.end(), is_host_char);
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
    // An absolute URI carries no fragment; the rest of an origin's shape is checked part by part.
    auto url = boost::urls::parse_absolute_uri(text);
    if (!url || !url->has_authority() || url->has_userinfo() || !url->encoded_path().empty()
        || url->has_query())
        return refuse();
    if (url->has_port() && !is_valid_port(url->port()))
        return refuse();
    std::string_view host = url->encoded_host();
    if (url->host_type() == boost::urls::host_type::ipv6) {
        if (host != "[::1]")
            return refuse(); // no other IPv6 literal (nor another spelling of this one) is a service of ours
    } else if (!is_plain_host(host)) {
        return refuse();
    }

    // Compared as written: the scheme's case is part of the exact origin we send to.
    std::string_view scheme = url->scheme();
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
