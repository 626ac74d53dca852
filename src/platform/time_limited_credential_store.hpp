#pragma once

#include "platform/credential_store.hpp"

#include <chrono>
#include <functional>
#include <memory>

// A credential store whose calls answer within a time limit. A keyring daemon that is stopped
// leaves D-Bus calls hanging for half a minute, and an unlock prompt nobody answers forever; the
// window must say so long before that, and work again as soon as the keyring answers.
//
// Safe from any thread. Calls run in order on a thread of this store's own, with a store of that
// thread's own from `make_store`; a caller waits at most `limit` and then fails with "The
// credential store did not answer within N seconds". The thread stuck on the call given up is left
// to it (an unlock prompt the user is answering stays up; a write may still land; the answer is
// dropped) and a fresh thread with a fresh store serves the calls after it. Calls on one entry
// keep their order: while a write or removal given up is still out, later calls on its entry wait
// for it to come back (and are given up in their turn), so it never lands over a newer one. At most
// `max_stuck_threads` are left so; past that, calls wait behind the stuck one, and those given up
// before they start are skipped.
class TimeLimitedCredentialStore final : public CredentialStore {
public:
    using StoreMaker = std::function<std::unique_ptr<CredentialStore>()>;
    static constexpr int max_stuck_threads = 4;

    TimeLimitedCredentialStore(StoreMaker make_store, std::chrono::milliseconds limit);
    ~TimeLimitedCredentialStore() override;
    TimeLimitedCredentialStore(const TimeLimitedCredentialStore&) = delete;
    TimeLimitedCredentialStore& operator=(const TimeLimitedCredentialStore&) = delete;

    Result<std::optional<std::string>> read(std::string_view entry) override;
    Result<void> write(std::string_view entry, std::string_view secret) override;
    Result<Removal> remove(std::string_view entry) override;

    struct Workers;

private:
    std::shared_ptr<Workers> m_workers;
    std::chrono::milliseconds m_limit;
};

// The limit of the program's credential-store calls (test-hook builds may shorten it).
std::chrono::milliseconds credential_store_time_limit();
