#pragma once

#include "platform/credential_store.hpp"

#include <chrono>
#include <memory>

// A credential store whose calls answer within a time limit. A keyring daemon that is stopped
// leaves D-Bus calls hanging for half a minute; the window must say so long before that.
//
// Safe from any thread. The wrapped store runs on one thread of this store's own, one call at a
// time; a caller waits at most `limit` and then fails with "The credential store did not answer
// within N seconds". The call it gave up on runs on (an unlock prompt the user is answering stays
// up) and its result is dropped; calls queued behind it that nobody waits for any more are skipped.
class TimeLimitedCredentialStore final : public CredentialStore {
public:
    TimeLimitedCredentialStore(std::unique_ptr<CredentialStore> inner, std::chrono::milliseconds limit);
    ~TimeLimitedCredentialStore() override;
    TimeLimitedCredentialStore(const TimeLimitedCredentialStore&) = delete;
    TimeLimitedCredentialStore& operator=(const TimeLimitedCredentialStore&) = delete;

    Result<std::optional<std::string>> read(std::string_view entry) override;
    Result<void> write(std::string_view entry, std::string_view secret) override;
    Result<Removal> remove(std::string_view entry) override;

    struct Worker;

private:
    std::shared_ptr<Worker> m_worker;
    std::chrono::milliseconds m_limit;
};

// The limit of the program's credential-store calls (test-hook builds may shorten it).
std::chrono::milliseconds credential_store_time_limit();
