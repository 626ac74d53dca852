/*
 * Fills in the connect time-out, low-speed limit and address filter that mail-chosen fetches
 * share; the other options keep their defaults.
 */
#include "mail/mail_fetch.hpp"

#include "mail/net/net_guard.hpp"
#include "platform/settings.hpp"

HttpClientOptions mail_fetch_options(const Settings& settings)
{
    HttpClientOptions options;
    options.connect_timeout = mail_fetch_connect_timeout;
    options.low_speed = mail_fetch_low_speed;
    options.connect_filter = make_connect_filter(
        settings.test_allow_loopback ? LoopbackTargets::Allowed : LoopbackTargets::Refused);
    return options;
}
