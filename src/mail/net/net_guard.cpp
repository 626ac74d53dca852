/*
 * Sorts a socket address into an AddressClass and decides from that class whether a connection may
 * be made. The sockaddr and the text entry points end in the same IPv4 table and IPv6 checks, and
 * the IPv6 side passes embedded IPv4 addresses on to the table. Input that fits neither family
 * becomes Unknown, which is refused. make_connect_filter joins classifying and deciding into one
 * callback.
 */
#include "mail/net/net_guard.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

namespace {

// `network` is in host byte order with the bits beyond `prefix` zero; a stray bit there would keep
// the block from ever matching.
struct Ipv4Block {
    std::uint32_t network;
    int prefix;
    AddressClass address_class;
};

// The first block that holds the address decides. 255.255.255.255 comes before 240/4, which
// holds it.
constexpr Ipv4Block ipv4_blocks[] = {
    // On Linux a connect() to 0.0.0.0 reaches a listener on 127.0.0.1, so 0/8 is never a target.
    { 0x00000000, 8, AddressClass::Unspecified }, { 0x7F000000, 8, AddressClass::Loopback },
    { 0xA9FE0000, 16, AddressClass::LinkLocal }, { 0x0A000000, 8, AddressClass::Private },
    { 0xAC100000, 12, AddressClass::Private }, { 0xC0A80000, 16, AddressClass::Private },
    { 0x64400000, 10, AddressClass::Shared }, { 0xE0000000, 4, AddressClass::Multicast },
    { 0xFFFFFFFF, 32, AddressClass::Broadcast }, { 0xF0000000, 4, AddressClass::SpecialUse }, // reserved
    { 0xC0000000, 24, AddressClass::SpecialUse }, // protocol assignments
    { 0xC0000200, 24, AddressClass::SpecialUse }, // documentation
    { 0xC0586300, 24, AddressClass::SpecialUse }, // the old 6to4 relay
    { 0xC6120000, 15, AddressClass::SpecialUse }, // benchmarking
    { 0xC6336400, 24, AddressClass::SpecialUse }, // documentation
    { 0xCB007100, 24, AddressClass::SpecialUse }, // documentation
};

AddressClass classify_ipv4(std::uint32_t address)
{
    for (const auto& block : ipv4_blocks) {
        std::uint32_t mask = block.prefix == 0 ? 0 : ~0u << (32 - block.prefix);
        if ((address & mask) == block.network)
            return block.address_class;
    }
    return AddressClass::Public;
}

// Turns four bytes in network order into the host-order number the table uses. The casts come
// first because shifting a promoted signed int by 24 could reach its sign bit.
std::uint32_t ipv4_at(const std::uint8_t* bytes)
{
    return (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) | (std::uint32_t(bytes[2]) << 8)
        | bytes[3];
}

// Compares without a length check, so the prefix must not be longer than the 16 bytes of the
// address.
bool starts_with_bytes(const std::uint8_t* address, std::initializer_list<std::uint8_t> prefix)
{
    return std::memcmp(address, prefix.begin(), prefix.size()) == 0;
}

AddressClass classify_ipv6(const in6_addr& address)
{
    const std::uint8_t* b = address.s6_addr;
    static const std::uint8_t zero[16] = {};
    if (std::memcmp(b, zero, 15) == 0 && b[15] == 0)
        return AddressClass::Unspecified;
    if (std::memcmp(b, zero, 15) == 0 && b[15] == 1)
        return AddressClass::Loopback;
    // ::a.b.c.d (compatible), ::ffff:a.b.c.d (mapped), ::ffff:0:a.b.c.d (translated),
    // 64:ff9b::a.b.c.d (NAT64) and 2002:aabb:ccdd::/48 (6to4) all reach the IPv4 address inside.
    if (std::memcmp(b, zero, 12) == 0)
        return classify_ipv4(ipv4_at(b + 12));
    if (starts_with_bytes(b, { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF }))
        return classify_ipv4(ipv4_at(b + 12));
    if (starts_with_bytes(b, { 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0 }))
        return classify_ipv4(ipv4_at(b + 12));
    if (starts_with_bytes(b, { 0x00, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0 }))
        return classify_ipv4(ipv4_at(b + 12));
    if (starts_with_bytes(b, { 0x20, 0x02 }))
        return classify_ipv4(ipv4_at(b + 2));
    // A /10 prefix covers the first byte and the top two bits of the second, so fe80 to febf match
    // here and fec0 to feff match the next test.
    if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80)
        return AddressClass::LinkLocal;
    if (b[0] == 0xFE && (b[1] & 0xC0) == 0xC0)
        return AddressClass::SiteLocal;
    // The mask drops the lowest bit, so both fc and fd match the /7.
    if ((b[0] & 0xFE) == 0xFC)
        return AddressClass::UniqueLocal;
    if (b[0] == 0xFF)
        return AddressClass::Multicast;
    // Local NAT64 (64:ff9b:1::/48), discard (100::/64), protocol assignments with Teredo
    // (2001::/23) and documentation (2001:db8::/32, 3fff::/20).
    bool special = starts_with_bytes(b, { 0x00, 0x64, 0xFF, 0x9B, 0x00, 0x01 })
        || starts_with_bytes(b, { 0x01, 0x00, 0, 0, 0, 0, 0, 0 })
        || (b[0] == 0x20 && b[1] == 0x01 && b[2] <= 0x01) || starts_with_bytes(b, { 0x20, 0x01, 0x0D, 0xB8 })
        || (b[0] == 0x3F && b[1] == 0xFF && (b[2] & 0xF0) == 0);
    if (special)
        return AddressClass::SpecialUse;
    return AddressClass::Public;
}

} // namespace

AddressClass classify_address(const sockaddr* address, socklen_t length)
{
    if (address == nullptr)
        return AddressClass::Unknown;
    if (address->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
        // Copied into a local of the right type once the length is known to cover it, which avoids
        // reading the caller's buffer through a mismatched pointer type.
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

// Copies the text because inet_pton needs a terminated string. It takes only four-part dotted
// decimal for IPv4, so "0x7f.1" yields Unknown here.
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

// Names the classes that pass rather than those that fail, so Unknown, or a class added later, is
// refused by default.
bool is_connect_allowed(AddressClass address_class, LoopbackTargets loopback)
{
    if (address_class == AddressClass::Public)
        return true;
    return address_class == AddressClass::Loopback && loopback == LoopbackTargets::Allowed;
}

std::function<bool(const sockaddr*, socklen_t)> make_connect_filter(LoopbackTargets loopback)
{
    // The choice is captured by value, so the callback can outlive this call.
    return [loopback](const sockaddr* address, socklen_t length) {
        return is_connect_allowed(classify_address(address, length), loopback);
    };
}
