/*
 * Checks which network addresses a mail fetch may connect to. One path classifies an address given
 * as text, the other builds the binary socket address and asks the connect filter, and the main
 * table holds both to the same verdict: with loopback refused, an address passes exactly when its
 * class is public. Further tests cover the loopback allowance and input that holds no address to
 * judge.
 */
#include "mail/net/net_guard.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <string>

namespace {

// Words instead of enumerators let the tables use plain text and make a failure readable. The
// switch has no default, so a compiler can warn when an enumerator is added but not handled; "?"
// matches no table entry.
const char* describe(AddressClass c)
{
    switch (c) {
    case AddressClass::Public:
        return "public";
    case AddressClass::Private:
        return "private";
    case AddressClass::Shared:
        return "shared";
    case AddressClass::UniqueLocal:
        return "unique-local";
    case AddressClass::SiteLocal:
        return "site-local";
    case AddressClass::Loopback:
        return "loopback";
    case AddressClass::LinkLocal:
        return "link-local";
    case AddressClass::Unspecified:
        return "unspecified";
    case AddressClass::Multicast:
        return "multicast";
    case AddressClass::Broadcast:
        return "broadcast";
    case AddressClass::SpecialUse:
        return "special-use";
    case AddressClass::Unknown:
        return "unknown";
    }
    return "?";
}

// Builds the sockaddr that libcurl hands to the connect hook for `text`.
bool filter_allows(const std::string& text, LoopbackTargets loopback)
{
    auto filter = make_connect_filter(loopback);
    sockaddr_in v4 {};
    sockaddr_in6 v6 {};
    if (inet_pton(AF_INET, text.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        return filter(reinterpret_cast<const sockaddr*>(&v4), sizeof v4);
    }
    // A typing error in a table shows up here; otherwise the zeroed address would be judged as if
    // it were ::.
    EXPECT_EQ(inet_pton(AF_INET6, text.c_str(), &v6.sin6_addr), 1) << text;
    v6.sin6_family = AF_INET6;
    return filter(reinterpret_cast<const sockaddr*>(&v6), sizeof v6);
}

} // namespace

TEST(AddressGuard, LetsOnlyPublicAddressesThroughAndJudgesEmbeddedIpv4ByTheAddressInside)
{
    struct Case {
        const char* address;
        const char* kind;
    };
    const Case cases[] = {
        { "127.0.0.1", "loopback" },
        { "127.255.255.254", "loopback" },
        { "0.0.0.0", "unspecified" },
        { "0.1.2.3", "unspecified" },
        { "::", "unspecified" },
        { "::1", "loopback" },
        { "169.254.169.254", "link-local" },
        { "fe80::1", "link-local" },
        { "febf::1", "link-local" },
        { "224.0.0.1", "multicast" },
        { "239.255.255.250", "multicast" },
        { "ff02::1", "multicast" },
        { "10.0.0.1", "private" },
        { "10.255.255.255", "private" },
        { "172.16.0.1", "private" },
        { "172.31.255.255", "private" },
        { "192.168.1.1", "private" },
        { "100.64.0.1", "shared" },
        { "100.100.100.200", "shared" },
        { "100.127.255.255", "shared" },
        { "fc00::1", "unique-local" },
        { "fd12::1", "unique-local" },
        { "fd00:ec2::254", "unique-local" },
        { "fec0::1", "site-local" },
        { "feff::1", "site-local" },
        { "192.0.0.1", "special-use" },
        { "192.0.0.170", "special-use" },
        { "192.0.2.1", "special-use" },
        { "198.18.0.1", "special-use" },
        { "198.19.255.255", "special-use" },
        { "198.51.100.7", "special-use" },
        { "203.0.113.9", "special-use" },
        { "240.0.0.1", "special-use" },
        { "255.255.255.254", "special-use" },
        { "255.255.255.255", "broadcast" },
        { "2001:db8::1", "special-use" },
        { "2001::1", "special-use" },
        { "100::1", "special-use" },
        { "64:ff9b:1::a00:1", "special-use" },
        // IPv4 inside IPv6: mapped, compatible, translated, NAT64 and 6to4.
        { "::ffff:127.0.0.1", "loopback" },
        { "::ffff:169.254.169.254", "link-local" },
        { "::ffff:0.0.0.0", "unspecified" },
        { "::ffff:10.0.0.1", "private" },
        { "::ffff:100.100.100.200", "shared" },
        { "::127.0.0.1", "loopback" },
        { "::10.1.2.3", "private" },
        { "::ffff:0:192.168.0.1", "private" },
        { "64:ff9b::127.0.0.1", "loopback" },
        { "64:ff9b::10.0.0.1", "private" },
        { "64:ff9b::169.254.169.254", "link-local" },
        { "2002:7f00:1::", "loopback" },
        { "2002:a9fe:a9fe::1", "link-local" },
        { "2002:c0a8:101::", "private" },
        // What a mail's images really live on.
        { "8.8.8.8", "public" },
        { "172.32.0.1", "public" },
        { "100.128.0.1", "public" },
        { "126.255.255.255", "public" },
        { "128.0.0.1", "public" },
        { "198.20.0.1", "public" },
        { "223.255.255.255", "public" },
        { "2606:4700::1111", "public" },
        { "2a00:1450:4001:80b::200e", "public" },
        { "::ffff:8.8.8.8", "public" },
        { "64:ff9b::8.8.8.8", "public" },
        { "2002:808:808::", "public" },
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(describe(classify_address_text(c.address)), c.kind) << c.address;
        // The expected filter answer is derived from the class, so a new row needs no second
        // value.
        bool is_public = std::string(c.kind) == "public";
        EXPECT_EQ(filter_allows(c.address, LoopbackTargets::Refused), is_public) << c.address;
    }
}

TEST(AddressGuard, TheLoopbackAllowanceOpensOnlyLoopbackNotUnspecifiedOrLinkLocal)
{
    struct Case {
        const char* address;
        bool allowed;
    };
    const Case cases[] = {
        { "127.0.0.1", true },
        { "127.8.9.10", true },
        { "::1", true },
        { "::ffff:127.0.0.1", true },
        { "::127.0.0.1", true },
        { "64:ff9b::127.0.0.1", true },
        { "0.0.0.0", false },
        { "::", false },
        { "169.254.169.254", false },
        { "ff02::1", false },
        { "10.0.0.1", false },
        { "100.100.100.200", false },
        { "fd00:ec2::254", false },
        { "8.8.8.8", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(filter_allows(c.address, LoopbackTargets::Allowed), c.allowed) << c.address;
}

TEST(AddressGuard, RefusesAddressFamiliesItCannotJudge)
{
    sockaddr unix_like {};
    unix_like.sa_family = AF_UNIX;
    // Loopback is allowed here, so the refusals don't depend on the stricter setting.
    auto filter = make_connect_filter(LoopbackTargets::Allowed);
    EXPECT_FALSE(filter(&unix_like, sizeof unix_like));
    sockaddr_in short_v4 {};
    short_v4.sin_family = AF_INET;
    // Four bytes hold the family and the port but end before the address.
    EXPECT_FALSE(filter(reinterpret_cast<const sockaddr*>(&short_v4), 4));
    // A host name is not an address, and classifying it does no lookup that would yield loopback.
    EXPECT_EQ(classify_address_text("localhost"), AddressClass::Unknown);
}
