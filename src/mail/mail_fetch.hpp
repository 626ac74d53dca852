#pragma once

#include "platform/http_client.hpp"

#include <chrono>

struct Settings;

// What every fetch that a mail chose (its remote images, its one-click unsubscribe) starts from:
// only public addresses (test-hook builds admit loopback too, for the fakes), five seconds to
// connect, and an end to a transfer that moves less than 1 KB a second for five seconds. A sender
// can point these at a server that accepts and never answers; without the limits each such fetch
// would hold a network thread for its whole time-out. The caller adds the rest.
inline constexpr std::chrono::milliseconds mail_fetch_connect_timeout { 5'000 };
inline constexpr HttpClientOptions::LowSpeedLimit mail_fetch_low_speed { 1024, std::chrono::seconds(5) };

HttpClientOptions mail_fetch_options(const Settings& settings);
