#pragma once

#include "platform/link_opener.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

// A link opener for tests: remembers what it was asked to open instead of opening it, and can be
// told to fail. Safe from any thread.
class RecordingLinkOpener final : public LinkOpener {
public:
    Result<void> open(const std::string& url_or_path) override;

    // Every later open() fails with `message` (and records nothing) until it is called with none.
    void fail_with(std::optional<std::string> message);
    std::vector<std::string> opened() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_opened;
    std::optional<std::string> m_failure;
};
