#pragma once

#include "platform/credential_store.hpp"

// The credential store of the desktop: the Secret Service (gnome-keyring, KWallet) over D-Bus,
// through libsecret. Each entry is one item of the schema com.brambleworks.inbox.Credential with
// service "com.brambleworks.inbox" and username = the entry name. Every call reads afresh and may
// block on D-Bus: call it from the command thread or the blocking pool, never the GTK main thread.
// There is no plain-text fallback: when the service cannot be reached, every call is an error.
class LibsecretCredentialStore final : public CredentialStore {
public:
    Result<std::optional<std::string>> read(std::string_view entry) override;
    Result<void> write(std::string_view entry, std::string_view secret) override;
    Result<Removal> remove(std::string_view entry) override;
};
