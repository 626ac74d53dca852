#pragma once

#include <sys/socket.h>

#include <functional>
#include <string_view>

// Which addresses a fetch that a stranger's mail chose may connect to. Judged on the address
// actually connected, because host names, numeric forms ("0x7f.1", "2130706433") and redirects
// all end up there.
enum class AddressClass {
    Public,
    Private, // 10/8, 172.16/12, 192.168/16
    Shared, // 100.64/10, carrier-grade NAT; cloud metadata services live there too
    UniqueLocal, // fc00::/7
    SiteLocal, // fec0::/10
    Loopback,
    LinkLocal,
    Unspecified,
    Multicast,
    Broadcast,
    SpecialUse, // reserved, benchmarking, documentation and protocol blocks: never a mail's server
    Unknown,
};

// IPv6 forms that carry an IPv4 address (mapped, compatible, translated, NAT64, 6to4) are judged
// as the IPv4 address they carry: that is where the packets end up.
AddressClass classify_address(const sockaddr* address, socklen_t length);

// Parses dotted IPv4 or textual IPv6; Unknown when it is neither.
AddressClass classify_address_text(std::string_view text);

enum class LoopbackTargets { Refused, Allowed };

// Only public addresses pass. LoopbackTargets::Allowed also lets 127/8 and ::1 (and the IPv6
// forms carrying 127/8) through, for the test fakes (test-hook builds only).
bool is_connect_allowed(AddressClass address_class, LoopbackTargets loopback);

// The hook for HttpClientOptions::connect_filter.
std::function<bool(const sockaddr*, socklen_t)> make_connect_filter(LoopbackTargets loopback);
