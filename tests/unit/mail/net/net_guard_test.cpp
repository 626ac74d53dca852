#include "mail/net/net_guard.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <string>

namespace {

const char* describe(AddressClass c)
{
    switch (c) {
    case AddressClass::Public:
        return "public";
    case AddressClass::Private:
        return "private";
    case AddressClass::Loopback:
        return "loopback";
    case AddressClass::LinkLocal:
        return "link-local";
    case AddressClass::Unspecified:
        return "unspecified";
    case AddressClass::Multicast:
        return "multicast";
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
    EXPECT_EQ(inet_pton(AF_INET6, text.c_str(), &v6.sin6_addr), 1) << text;
    v6.sin6_family = AF_INET6;
    return filter(reinterpret_cast<const sockaddr*>(&v6), sizeof v6);
}

} // namespace

TEST(AddressGuard, RefusesLoopbackLinkLocalUnspecifiedAndMulticastButLetsLanAndPublicThrough)
{
    struct Case {
        const char* address;
        const char* kind;
        bool allowed;
    };
    const Case cases[] = {
        { "127.0.0.1", "loopback", false },
        { "127.255.255.254", "loopback", false },
        { "0.0.0.0", "unspecified", false },
        { "0.1.2.3", "unspecified", false },
        { "::", "unspecified", false },
        { "::1", "loopback", false },
        { "169.254.169.254", "link-local", false },
        { "fe80::1", "link-local", false },
        { "febf::1", "link-local", false },
        { "224.0.0.1", "multicast", false },
        { "239.255.255.250", "multicast", false },
        { "ff02::1", "multicast", false },
        { "::ffff:127.0.0.1", "loopback", false },
        { "::ffff:169.254.169.254", "link-local", false },
        { "::ffff:0.0.0.0", "unspecified", false },
        { "10.0.0.1", "private", true },
        { "172.16.0.1", "private", true },
        { "172.31.255.255", "private", true },
        { "192.168.1.1", "private", true },
        { "100.64.0.1", "private", true },
        { "fc00::1", "private", true },
        { "fd12::1", "private", true },
        { "::ffff:10.0.0.1", "private", true },
        { "8.8.8.8", "public", true },
        { "172.32.0.1", "public", true },
        { "126.255.255.255", "public", true },
        { "128.0.0.1", "public", true },
        { "223.255.255.255", "public", true },
        { "fec0::1", "public", true },
        { "2001:db8::1", "public", true },
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(describe(classify_address_text(c.address)), c.kind) << c.address;
        EXPECT_EQ(filter_allows(c.address, LoopbackTargets::Refused), c.allowed) << c.address;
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
        { "0.0.0.0", false },
        { "::", false },
        { "169.254.169.254", false },
        { "ff02::1", false },
        { "8.8.8.8", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(filter_allows(c.address, LoopbackTargets::Allowed), c.allowed) << c.address;
}

TEST(AddressGuard, RefusesAddressFamiliesItCannotJudge)
{
    sockaddr unix_like {};
    unix_like.sa_family = AF_UNIX;
    auto filter = make_connect_filter(LoopbackTargets::Allowed);
    EXPECT_FALSE(filter(&unix_like, sizeof unix_like));
    sockaddr_in short_v4 {};
    short_v4.sin_family = AF_INET;
    EXPECT_FALSE(filter(reinterpret_cast<const sockaddr*>(&short_v4), 4));
    EXPECT_EQ(classify_address_text("localhost"), AddressClass::Unknown);
}
