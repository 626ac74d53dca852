#pragma once

#include "platform/link_opener.hpp"

// Opens links and folders with the desktop's handler: `xdg-open <url>` as an argument list, never a
// shell. Safe from any thread; returns once xdg-open has started and reaps it in the background.
class XdgLinkOpener final : public LinkOpener {
public:
    Result<void> open(const std::string& url_or_path) override;
};
