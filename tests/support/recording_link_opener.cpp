/*
 * One mutex guards the failure and the list, so fail_with() may be called while other threads open
 * links, and opened() answers a copy.
 */
#include "tests/support/recording_link_opener.hpp"

Result<void> RecordingLinkOpener::open(const std::string& url_or_path)
{
    std::lock_guard lock(m_mutex);
    if (m_failure)
        return Error { *m_failure };
    m_opened.push_back(url_or_path);
    return {};
}

void RecordingLinkOpener::fail_with(std::optional<std::string> message)
{
    std::lock_guard lock(m_mutex);
    m_failure = std::move(message);
}

std::vector<std::string> RecordingLinkOpener::opened() const
{
    std::lock_guard lock(m_mutex);
    return m_opened;
}
