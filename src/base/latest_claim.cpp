/*
 * Stops the previous claim's token and installs a fresh stop source under one lock.
 */
#include "base/latest_claim.hpp"

std::stop_token LatestClaim::claim()
{
    std::lock_guard lock(m_mutex);
    m_newest.request_stop();
    m_newest = std::stop_source();
    return m_newest.get_token();
}
