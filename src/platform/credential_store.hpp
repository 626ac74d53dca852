#pragma once

#include "base/result.hpp"

#include <optional>
#include <string>
#include <string_view>

// One secret text per entry name (the "user" of the service com.brambleworks.inbox).
// A read tells a missing entry apart from a store that cannot be read: only Missing means "none".
// Implementations are safe to call from any thread except the GTK main thread (they may block on D-Bus).
class CredentialStore {
public:
    enum class Removal { Removed, Missing };

    virtual ~CredentialStore() = default;

    // The stored text, std::nullopt when the entry is missing, or the store's error
    // ("The credential store is locked", D-Bus failures).
    virtual Result<std::optional<std::string>> read(std::string_view entry) = 0;
    virtual Result<void> write(std::string_view entry, std::string_view secret) = 0;
    virtual Result<Removal> remove(std::string_view entry) = 0;
};
