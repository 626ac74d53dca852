#include "platform/time_limited_credential_store.hpp"

#include "platform/secret.hpp"
#include "platform/test_env.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace {

// One call handed to the threads. Its fields are guarded by the mutex of Workers.
struct Job {
    std::function<void(CredentialStore&)> run; // runs the call and keeps its answer
    std::string entry;
    bool changes = false; // a write or a removal
    std::optional<unsigned> runner; // the thread that took it
    bool given_up = false;
    bool done = false;
};

Error no_answer_error(std::chrono::milliseconds limit)
{
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit + std::chrono::milliseconds(999));
    return Error { "The credential store did not answer within " + std::to_string(seconds.count())
            + (seconds.count() == 1 ? " second" : " seconds"),
        ErrorKind::KeyringUnavailable };
}

} // namespace

// Shared by the store and its threads, so a thread still held by a hanging call outlives the store
// without reaching freed memory.
struct TimeLimitedCredentialStore::Workers : std::enable_shared_from_this<Workers> {
    StoreMaker make_store;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::shared_ptr<Job>> queue;
    std::map<unsigned, std::shared_ptr<Job>> running; // by the thread that runs it
    unsigned serving = 0; // the thread that takes queued calls; every other one is stuck or ending
    unsigned next_thread = 0;
    int stuck = 0;
    bool stopping = false;

    // Holding `mutex`.
    void start_serving_thread()
    {
        unsigned id = next_thread++;
        serving = id;
        std::thread([self = shared_from_this(), id, store = make_store()] {
            self->serve(id, *store);
        }).detach();
    }

    // Holding `mutex`. A change given up on a stuck thread may still land, so no later call on its
    // entry starts before it has come back: a newer write never lands first and is then overwritten.
    bool entry_changing(const std::string& entry) const
    {
        return std::ranges::any_of(
            running, [&](const auto& item) { return item.second->changes && item.second->entry == entry; });
    }

    // Holding `mutex`: the first queued call that may start now (calls given up before it dropped).
    std::shared_ptr<Job> take_next()
    {
        for (auto it = queue.begin(); it != queue.end();) {
            if ((*it)->given_up) {
                it = queue.erase(it);
            } else if (entry_changing((*it)->entry)) {
                ++it;
            } else {
                auto job = std::move(*it);
                queue.erase(it);
                return job;
            }
        }
        return nullptr;
    }

    void serve(unsigned id, CredentialStore& store)
    {
        std::unique_lock lock(mutex);
        while (true) {
            std::shared_ptr<Job> job;
            changed.wait(lock, [&] { return stopping || serving != id || (job = take_next()); });
            if (!job)
                break; // stopping, or left stuck and no longer serving
            job->runner = id;
            running[id] = job;
            lock.unlock();
            job->run(store);
            lock.lock();
            job->done = true;
            running.erase(id);
            changed.notify_all();
        }
        if (serving != id)
            --stuck;
    }

    template <typename T>
    Result<T> call(std::string_view entry, bool changes, std::function<Result<T>(CredentialStore&)> work,
        std::chrono::milliseconds limit)
    {
        auto answer = std::make_shared<std::optional<Result<T>>>();
        auto job = std::make_shared<Job>();
        job->run = [answer, work = std::move(work)](CredentialStore& store) { *answer = work(store); };
        job->entry = std::string(entry);
        job->changes = changes;
        std::unique_lock lock(mutex);
        unsigned queued_under = serving;
        queue.push_back(job);
        changed.notify_all();
        if (changed.wait_for(lock, limit, [&] { return job->done; }))
            return std::move(**answer);
        job->given_up = true;
        // The thread that held this call back is stuck: leave it, unless that was done already. A
        // call that only waited for its entry held no thread.
        bool held_by_serving = job->runner.value_or(queued_under) == serving && running.contains(serving);
        if (held_by_serving && stuck < max_stuck_threads) {
            ++stuck;
            start_serving_thread();
            changed.notify_all();
        }
        return no_answer_error(limit);
    }
};

TimeLimitedCredentialStore::TimeLimitedCredentialStore(StoreMaker make_store, std::chrono::milliseconds limit)
    : m_workers(std::make_shared<Workers>())
    , m_limit(limit)
{
    m_workers->make_store = std::move(make_store);
    std::lock_guard lock(m_workers->mutex);
    m_workers->start_serving_thread();
}

TimeLimitedCredentialStore::~TimeLimitedCredentialStore()
{
    std::lock_guard lock(m_workers->mutex);
    m_workers->stopping = true;
    m_workers->changed.notify_all();
}

Result<std::optional<std::string>> TimeLimitedCredentialStore::read(std::string_view entry)
{
    return m_workers->call<std::optional<std::string>>(
        entry, false, [name = std::string(entry)](CredentialStore& store) { return store.read(name); },
        m_limit);
}

Result<void> TimeLimitedCredentialStore::write(std::string_view entry, std::string_view secret)
{
    // The thread's copy of the secret is wiped with the call.
    return m_workers->call<void>(
        entry, true,
        [name = std::string(entry), value = Secret(std::string(secret))](
            CredentialStore& store) { return store.write(name, value.view()); },
        m_limit);
}

Result<CredentialStore::Removal> TimeLimitedCredentialStore::remove(std::string_view entry)
{
    return m_workers->call<Removal>(
        entry, true, [name = std::string(entry)](CredentialStore& store) { return store.remove(name); },
        m_limit);
}

std::chrono::milliseconds credential_store_time_limit()
{
    constexpr std::chrono::milliseconds limit { 10'000 };
    return TEST_TUNABLE_MILLIS("TALLOWMERE_TEST_CREDENTIAL_STORE_LIMIT_MS", limit);
}
