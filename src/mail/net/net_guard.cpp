#include "mail/net/net_guard.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

AddressClass classify_ipv4(std::uint32_t address)
{
    auto in = [address](std::uint32_t network, int prefix) {
        std::uint32_t mask = prefix == 0 ? 0 : ~0u << (32 - prefix);
        return (address & mask) == network;
    };
    if (in(0x7F000000, 8))
        return AddressClass::Loopback;
    if (in(0xA9FE0000, 16))
        return AddressClass::LinkLocal;
    // On Linux a connect() to 0.0.0.0 reaches a listener on 127.0.0.1, so 0/8 is never a target.
    if (in(0x00000000, 8))
        return AddressClass::Unspecified;
    if (in(0xE0000000, 4))
        return AddressClass::Multicast;
    if (in(0x0A000000, 8) || in(0xAC100000, 12) || in(0xC0A80000, 16) || in(0x64400000, 10))
        return AddressClass::Private;
    return AddressClass::Public;
}

AddressClass classify_ipv6(const in6_addr& address)
{
    const std::uint8_t* b = address.s6_addr;
    static const std::uint8_t mapped_prefix[12] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF };
    if (std::memcmp(b, mapped_prefix, 12) == 0)
        return classify_ipv4((std::uint32_t(b[12]) << 24) | (b[13] << 16) | (b[14] << 8) | b[15]);
    static const std::uint8_t zero[16] = {};
    if (std::memcmp(b, zero, 15) == 0 && b[15] == 0)
        return AddressClass::Unspecified;
    if (std::memcmp(b, zero, 15) == 0 && b[15] == 1)
        return AddressClass::Loopback;
    if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80)
        return AddressClass::LinkLocal;
    if (b[0] == 0xFF)
        return AddressClass::Multicast;
    if ((b[0] & 0xFE) == 0xFC)
        return AddressClass::Private;
    return AddressClass::Public;
}

} // namespace

AddressClass classify_address(const sockaddr* address, socklen_t length)
{
    if (address == nullptr)
        return AddressClass::Unknown;
    if (address->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
        sockaddr_in ipv4;
        std::memcpy(&ipv4, address, sizeof ipv4);
        return classify_ipv4(ntohl(ipv4.sin_addr.s_addr));
    }
    if (address->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
        sockaddr_in6 ipv6;
        std::memcpy(&ipv6, address, sizeof ipv6);
        return classify_ipv6(ipv6.sin6_addr);
    }
    return AddressClass::Unknown;
}

AddressClass classify_address_text(std::string_view text)
{
    std::string copy(text);
    in_addr ipv4;
    if (inet_pton(AF_INET, copy.c_str(), &ipv4) == 1)
        return classify_ipv4(ntohl(ipv4.s_addr));
    in6_addr ipv6;
    if (inet_pton(AF_INET6, copy.c_str(), &ipv6) == 1)
        return classify_ipv6(ipv6);
    return AddressClass::Unknown;
}

bool is_connect_allowed(AddressClass address_class, LoopbackTargets loopback)
{
    switch (address_class) {
    case AddressClass::Public:
    case AddressClass::Private:
        return true;
    case AddressClass::Loopback:
        return loopback == LoopbackTargets::Allowed;
    case AddressClass::LinkLocal:
    case AddressClass::Unspecified:
    case AddressClass::Multicast:
    case AddressClass::Unknown:
        return false;
    }
    return false;
}

std::function<bool(const sockaddr*, socklen_t)> make_connect_filter(LoopbackTargets loopback)
{
    return [loopback](const sockaddr* address, socklen_t length) {
        return is_connect_allowed(classify_address(address, length), loopback);
    };
}
