#include "platform/time_limited_credential_store.hpp"
#include "tests/support/memory_credential_store.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>

namespace {

using namespace std::chrono_literals;

// The keyring the stores made for the time-limited store's threads reach: one memory. Calls of the
// stores whose number `hangs` names wait until the test opens the gate: a keyring daemon that was
// stopped, or an unlock prompt nobody answers.
struct Keyring {
    std::function<bool(int)> hangs = [](int) { return true; };
    MemoryCredentialStore memory;
    std::promise<void> opened;
    std::shared_future<void> open_event = opened.get_future().share();
    std::atomic<int> stores_made = 0;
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
            m_keyring->open_event.wait();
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
    EXPECT_EQ(
        describe(store.remove("accounts")), "error: The credential store did not answer within 1 second");
    EXPECT_EQ(keyring->stores_made, TimeLimitedCredentialStore::max_stuck_threads + 1);

    keyring->opened.set_value();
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
    keyring->opened.set_value();
    EXPECT_EQ(describe(store.read("accounts")), "missing");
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
    keyring->opened.set_value();
}

} // namespace
