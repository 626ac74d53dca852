#pragma once

#include "base/result.hpp"

#include <string>

// Hands a URL or a folder to the desktop's handler (xdg-open), as one argument, never through a shell.
class LinkOpener {
public:
    virtual ~LinkOpener() = default;
    // Returns once the handler has been started; its error text when it could not be.
    virtual Result<void> open(const std::string& url_or_path) = 0;
};
