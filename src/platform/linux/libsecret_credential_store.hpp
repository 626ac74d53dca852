#pragma once

#include "platform/credential_store.hpp"

#include <memory>

// The credential store of the desktop: the Secret Service (gnome-keyring, KWallet) over D-Bus,
// through libsecret. Each entry is one item of the schema com.brambleworks.inbox.Credential with
// service "com.brambleworks.inbox" and username = the entry name. Every call reads afresh and may
// block on D-Bus: call it from the command thread or the blocking pool, never the GTK main thread.
// There is no plain-text fallback: when the service cannot be reached, every call is an error.
//
// Each store keeps a connection of its own, so a call stuck on one (an unlock prompt) holds back no
// other store, and opens it afresh after a failure: a connection outlives the daemon it was made
// with, and a daemon started after it is reached only through a new one.
class LibsecretCredentialStore final : public CredentialStore {
public:
    LibsecretCredentialStore();
    ~LibsecretCredentialStore() override;
    LibsecretCredentialStore(const LibsecretCredentialStore&) = delete;
    LibsecretCredentialStore& operator=(const LibsecretCredentialStore&) = delete;

    Result<std::optional<std::string>> read(std::string_view entry) override;
    Result<void> write(std::string_view entry, std::string_view secret) override;
    Result<Removal> remove(std::string_view entry) override;

    struct Connection;

private:
    std::unique_ptr<Connection> m_connection;
};
