#pragma once

#include <sys/socket.h>

#include <functional>
#include <string_view>

// Which addresses a fetch that a stranger's mail chose may connect to. Judged on the address
// actually connected, because host names, numeric forms ("0x7f.1", "2130706433") and redirects
// all end up there.
enum class AddressClass { Public, Private, Loopback, LinkLocal, Unspecified, Multicast, Unknown };

// An IPv4-mapped IPv6 address (::ffff:a.b.c.d) is judged as the IPv4 address.
AddressClass classify_address(const sockaddr* address, socklen_t length);

// Parses dotted IPv4 or textual IPv6; Unknown when it is neither.
AddressClass classify_address_text(std::string_view text);

enum class LoopbackTargets { Refused, Allowed };

// Public and private (LAN) addresses pass; loopback, link-local, unspecified and multicast do not.
// LoopbackTargets::Allowed lets 127/8 and ::1 through, for the test fakes (test-hook builds only).
bool is_connect_allowed(AddressClass address_class, LoopbackTargets loopback);

// The hook for HttpClientOptions::connect_filter.
std::function<bool(const sockaddr*, socklen_t)> make_connect_filter(LoopbackTargets loopback);
