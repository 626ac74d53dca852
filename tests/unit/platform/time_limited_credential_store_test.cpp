#include "platform/time_limited_credential_store.hpp"
#include "tests/support/memory_credential_store.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <mutex>

namespace {

using namespace std::chrono_literals;

// The keyring the stores made for the time-limited store's threads reach: one memory. Calls of the
// stores whose number `hangs` names wait while the gate is closed: a keyring daemon that was
// stopped, or an unlock prompt nobody answers.
class Keyring {
public:
    std::function<bool(int)> hangs = [](int) { return true; };
    MemoryCredentialStore memory;
    std::atomic<int> stores_made = 0;

    void open_gate()
    {
        std::lock_guard lock(m_mutex);
        m_opener.set_value();
    }
    // Only once opened.
    void close_gate()
    {
        std::lock_guard lock(m_mutex);
        m_opener = {};
        m_gate = m_opener.get_future().share();
    }
    void wait_at_gate()
    {
        std::unique_lock lock(m_mutex);
        auto gate = m_gate;
        lock.unlock();
        gate.wait();
    }

private:
    std::mutex m_mutex;
    std::promise<void> m_opener;
    std::shared_future<void> m_gate = m_opener.get_future().share();
};

class HangingStore final : public CredentialStore {
public:
    HangingStore(std::shared_ptr<Keyring> keyring, bool hangs)
        : m_keyring(std::move(keyring))
        , m_hangs(hangs)
    { }
    Result<std::optional<std::string>> read(std::string_view entry) override
    {
        wait();
        return m_keyring->memory.read(entry);
    }
    Result<void> write(std::string_view entry, std::string_view secret) override
    {
        wait();
        return m_keyring->memory.write(entry, secret);
    }
    Result<Removal> remove(std::string_view entry) override
    {
        wait();
        return m_keyring->memory.remove(entry);
    }

private:
    void wait()
    {
        if (m_hangs)
            m_keyring->wait_at_gate();
    }
    std::shared_ptr<Keyring> m_keyring;
    bool m_hangs;
};

TimeLimitedCredentialStore::StoreMaker stores_of(std::shared_ptr<Keyring> keyring)
{
    return [keyring] {
        int number = keyring->stores_made++;
        return std::make_unique<HangingStore>(keyring, keyring->hangs(number));
    };
}

std::string describe(const Result<std::optional<std::string>>& read)
{
    return !read ? "error: " + read.error().message : read.value() ? "value " + *read.value() : "missing";
}

std::string describe(const Result<void>& written)
{
    return written ? "written" : "error: " + written.error().message;
}

std::string describe(const Result<CredentialStore::Removal>& removed)
{
    return !removed                                            ? "error: " + removed.error().message
        : removed.value() == CredentialStore::Removal::Removed ? "removed"
                                                               : "missing";
}

TEST(TimeLimitedCredentialStore, AnswersWhatTheStoreAnswersWhileItAnswers)
{
    auto keyring = std::make_shared<Keyring>();
    keyring->hangs = [](int) { return false; };
    auto& memory = keyring->memory;
    TimeLimitedCredentialStore store(stores_of(keyring), 60s);
    EXPECT_EQ(describe(store.read("accounts")), "missing");
    EXPECT_EQ(describe(store.write("accounts", "[]")), "written");
    EXPECT_EQ(describe(store.read("accounts")), "value []");
    EXPECT_EQ(describe(store.remove("accounts")), "removed");
    EXPECT_EQ(describe(store.remove("accounts")), "missing");
    memory.fail_everything("The credential store is locked");
    EXPECT_EQ(describe(store.read("accounts")), "error: The credential store is locked");
    EXPECT_EQ(describe(store.write("accounts", "[]")), "error: The credential store is locked");
    EXPECT_EQ(describe(store.remove("accounts")), "error: The credential store is locked");
}

// Asks until the store answers: the threads it left come back one by one once the keyring does.
template <typename Ask> std::string once_answered(Ask ask)
{
    std::string answer;
    for (int attempt = 0; attempt < 200; ++attempt) {
        answer = describe(ask());
        if (answer.find("did not answer") == std::string::npos)
            break;
    }
    return answer;
}

TEST(TimeLimitedCredentialStore, GivesUpOnAStoreThatDoesNotAnswerAndSkipsWhatNobodyWaitsFor)
{
    auto keyring = std::make_shared<Keyring>();
    ASSERT_TRUE(keyring->memory.write("accounts", "old").has_value());
    TimeLimitedCredentialStore store(stores_of(keyring), 50ms);

    // Each call given up leaves its thread stuck and the next one gets a fresh thread, up to the
    // bound; past it, the write and the removal wait behind the stuck call and are given up while
    // still queued.
    for (int call = 0; call <= TimeLimitedCredentialStore::max_stuck_threads; ++call)
        EXPECT_EQ(
            describe(store.read("accounts")), "error: The credential store did not answer within 1 second");
    EXPECT_EQ(describe(store.write("accounts", "queued")),
        "error: The credential store did not answer within 1 second");
    auto removal = store.remove("accounts");
    EXPECT_EQ(describe(removal), "error: The credential store did not answer within 1 second");
    // The page tells a keyring trouble by this kind, not by the words.
    EXPECT_EQ(removal.error().kind, ErrorKind::KeyringUnavailable);
    EXPECT_EQ(keyring->stores_made, TimeLimitedCredentialStore::max_stuck_threads + 1);

    keyring->open_gate();
    EXPECT_EQ(once_answered([&] { return store.read("accounts"); }), "value old");
    EXPECT_EQ(keyring->memory.peek("accounts"), "old");
}

TEST(TimeLimitedCredentialStore, ACallStuckPastTheLimitHoldsBackNoCallAfterIt)
{
    // The first store's calls hang (a prompt nobody answers); the keyring answers every later one.
    auto keyring = std::make_shared<Keyring>();
    keyring->hangs = [](int number) { return number == 0; };
    ASSERT_TRUE(keyring->memory.write("accounts", "old").has_value());
    TimeLimitedCredentialStore store(stores_of(keyring), 2s);

    EXPECT_EQ(
        describe(store.read("accounts")), "error: The credential store did not answer within 2 seconds");
    EXPECT_EQ(describe(store.read("accounts")), "value old");
    EXPECT_EQ(describe(store.write("accounts", "new")), "written");
    EXPECT_EQ(describe(store.read("accounts")), "value new");
    EXPECT_EQ(describe(store.remove("accounts")), "removed");
    EXPECT_EQ(keyring->stores_made, 2);

    // The stuck read comes back at last; its answer is dropped and the store serves on.
    keyring->open_gate();
    EXPECT_EQ(describe(store.read("accounts")), "missing");
}

TEST(TimeLimitedCredentialStore, AThreadThatComesBackFreesItsPlaceForTheNextHang)
{
    // The stores of the first hang stay stuck until the gate opens; a store made after them answers.
    auto keyring = std::make_shared<Keyring>();
    constexpr int first_hang = TimeLimitedCredentialStore::max_stuck_threads + 1;
    keyring->hangs = [](int number) { return number < first_hang; };
    TimeLimitedCredentialStore store(stores_of(keyring), 50ms);
    for (int call = 0; call < first_hang; ++call)
        EXPECT_EQ(
            describe(store.read("accounts")), "error: The credential store did not answer within 1 second");
    keyring->open_gate();
    EXPECT_EQ(once_answered([&] { return store.read("accounts"); }), "missing");

    // The keyring hangs again on the thread that serves now; the threads left before have come
    // back, so it is left too and a fresh one answers.
    keyring->close_gate();
    EXPECT_EQ(once_answered([&] { return store.read("accounts"); }), "missing");
    EXPECT_EQ(keyring->stores_made, first_hang + 1);
    EXPECT_EQ(describe(store.write("accounts", "new")), "written");
    EXPECT_EQ(keyring->memory.peek("accounts"), "new");
    keyring->open_gate();
}

TEST(TimeLimitedCredentialStore, AChangeGivenUpNeverLandsOverANewerOne)
{
    // The first store's calls hang until the gate opens (a keyring that answers late); later stores
    // answer at once.
    auto keyring = std::make_shared<Keyring>();
    keyring->hangs = [](int number) { return number == 0; };
    TimeLimitedCredentialStore store(stores_of(keyring), 1s);
    const std::string late = "error: The credential store did not answer within 1 second";

    // One answered call first, so the first thread is up and waiting when the keyring goes silent.
    keyring->open_gate();
    EXPECT_EQ(once_answered([&] { return store.read("active_account"); }), "missing");
    keyring->close_gate();
    EXPECT_EQ(describe(store.write("active_account", "first")), late);
    // The first switch may still land, so the next one on the same entry waits for it, and is
    // given up in its turn while the keyring stays silent; other entries are served meanwhile.
    EXPECT_EQ(describe(store.write("active_account", "second")), late);
    EXPECT_EQ(describe(store.remove("active_account")), late);
    EXPECT_EQ(describe(store.read("active_account")), late);
    EXPECT_EQ(describe(store.write("accounts", "[]")), "written");
    EXPECT_EQ(keyring->stores_made, 2) << "waiting for an entry leaves no thread behind";

    // The late write lands; what was given up behind it never runs, and later calls go through.
    keyring->open_gate();
    EXPECT_EQ(once_answered([&] { return store.read("active_account"); }), "value first");
    EXPECT_EQ(describe(store.write("active_account", "third")), "written");
    EXPECT_EQ(keyring->memory.peek("active_account"), "third");
}

TEST(TimeLimitedCredentialStore, NamesTheLimitInWholeSeconds)
{
    struct Case {
        std::chrono::milliseconds limit;
        const char* expected;
    };
    const Case cases[] = {
        { 10'000ms, "error: The credential store did not answer within 10 seconds" },
        { 1'500ms, "error: The credential store did not answer within 2 seconds" },
        { 20ms, "error: The credential store did not answer within 1 second" },
    };
    auto keyring = std::make_shared<Keyring>();
    for (const auto& c : cases) {
        TimeLimitedCredentialStore store(stores_of(keyring), c.limit);
        EXPECT_EQ(describe(store.read("accounts")), c.expected);
    }
    // The stores are gone; their threads end once the calls they hold come back.
    keyring->open_gate();
}

} // namespace
