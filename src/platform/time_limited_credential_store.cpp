#include "platform/time_limited_credential_store.hpp"

#include "platform/secret.hpp"
#include "platform/test_env.hpp"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace {

// One call handed to the worker, and what it answered.
template <typename T> struct Call {
    std::function<Result<T>(CredentialStore&)> work;
    std::optional<Result<T>> answer;
    bool abandoned = false;
};

Error no_answer_error(std::chrono::milliseconds limit)
{
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit + std::chrono::milliseconds(999));
    return Error { "The credential store did not answer within " + std::to_string(seconds.count())
        + (seconds.count() == 1 ? " second" : " seconds") };
}

} // namespace

// Shared by the store and its thread, so a thread still held by a hanging call outlives the store
// without reaching freed memory.
struct TimeLimitedCredentialStore::Worker {
    std::unique_ptr<CredentialStore> inner;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> queue;
    bool stopping = false;

    void run()
    {
        std::unique_lock lock(mutex);
        while (true) {
            changed.wait(lock, [&] { return stopping || !queue.empty(); });
            if (stopping)
                return;
            auto job = std::move(queue.front());
            queue.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
    }

    template <typename T>
    Result<T> call(std::function<Result<T>(CredentialStore&)> work, std::chrono::milliseconds limit)
    {
        auto pending = std::make_shared<Call<T>>();
        pending->work = std::move(work);
        std::unique_lock lock(mutex);
        queue.push_back([this, pending] {
            {
                std::lock_guard skip_check(mutex);
                if (pending->abandoned)
                    return;
            }
            auto answer = pending->work(*inner);
            std::lock_guard done(mutex);
            pending->answer = std::move(answer);
            changed.notify_all();
        });
        changed.notify_all();
        if (!changed.wait_for(lock, limit, [&] { return pending->answer.has_value(); })) {
            pending->abandoned = true;
            return no_answer_error(limit);
        }
        return std::move(*pending->answer);
    }
};

TimeLimitedCredentialStore::TimeLimitedCredentialStore(
    std::unique_ptr<CredentialStore> inner, std::chrono::milliseconds limit)
    : m_worker(std::make_shared<Worker>())
    , m_limit(limit)
{
    m_worker->inner = std::move(inner);
    std::thread([worker = m_worker] { worker->run(); }).detach();
}

TimeLimitedCredentialStore::~TimeLimitedCredentialStore()
{
    std::lock_guard lock(m_worker->mutex);
    m_worker->stopping = true;
    m_worker->changed.notify_all();
}

Result<std::optional<std::string>> TimeLimitedCredentialStore::read(std::string_view entry)
{
    return m_worker->call<std::optional<std::string>>(
        [name = std::string(entry)](CredentialStore& store) { return store.read(name); }, m_limit);
}

Result<void> TimeLimitedCredentialStore::write(std::string_view entry, std::string_view secret)
{
    // The worker's copy of the secret is wiped with the call.
    return m_worker->call<void>([name = std::string(entry), value = Secret(std::string(secret))](
                                    CredentialStore& store) { return store.write(name, value.view()); },
        m_limit);
}

Result<CredentialStore::Removal> TimeLimitedCredentialStore::remove(std::string_view entry)
{
    return m_worker->call<Removal>(
        [name = std::string(entry)](CredentialStore& store) { return store.remove(name); }, m_limit);
}

std::chrono::milliseconds credential_store_time_limit()
{
    constexpr std::chrono::milliseconds limit { 10'000 };
#ifdef TALLOWMERE_TEST_HOOKS
    return test_env_millis("TALLOWMERE_TEST_CREDENTIAL_STORE_LIMIT_MS", limit);
#else
    return limit;
#endif
}
