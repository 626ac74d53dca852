#include "platform/time_limited_credential_store.hpp"
#include "tests/support/memory_credential_store.hpp"

#include <gtest/gtest.h>

#include <future>

namespace {

using namespace std::chrono_literals;

// A memory store whose calls wait, once `hold` is set, until the test opens the gate: a keyring
// daemon that was stopped.
struct Gate {
    std::promise<void> opened;
    std::shared_future<void> open_event = opened.get_future().share();
};

class HangingStore final : public CredentialStore {
public:
    explicit HangingStore(std::shared_ptr<Gate> gate)
        : m_gate(std::move(gate))
    { }
    Result<std::optional<std::string>> read(std::string_view entry) override
    {
        m_gate->open_event.wait();
        return memory.read(entry);
    }
    Result<void> write(std::string_view entry, std::string_view secret) override
    {
        m_gate->open_event.wait();
        return memory.write(entry, secret);
    }
    Result<Removal> remove(std::string_view entry) override
    {
        m_gate->open_event.wait();
        return memory.remove(entry);
    }
    MemoryCredentialStore memory;

private:
    std::shared_ptr<Gate> m_gate;
};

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
    auto inner = std::make_unique<MemoryCredentialStore>();
    auto& memory = *inner;
    TimeLimitedCredentialStore store(std::move(inner), 60s);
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

TEST(TimeLimitedCredentialStore, GivesUpOnAStoreThatDoesNotAnswerAndSkipsWhatNobodyWaitsFor)
{
    auto gate = std::make_shared<Gate>();
    auto inner = std::make_unique<HangingStore>(gate);
    auto& hanging = *inner;
    ASSERT_TRUE(hanging.memory.write("accounts", "old").has_value());
    TimeLimitedCredentialStore store(std::move(inner), 50ms);

    // The first call holds the store's thread; the write behind it is given up while still queued.
    EXPECT_EQ(describe(store.read("accounts")), "error: The credential store did not answer within 1 second");
    EXPECT_EQ(describe(store.write("accounts", "queued")),
        "error: The credential store did not answer within 1 second");
    EXPECT_EQ(
        describe(store.remove("accounts")), "error: The credential store did not answer within 1 second");

    gate->opened.set_value();
    EXPECT_EQ(describe(store.read("accounts")), "value old");
    EXPECT_EQ(hanging.memory.peek("accounts"), "old");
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
    auto gate = std::make_shared<Gate>();
    for (const auto& c : cases) {
        TimeLimitedCredentialStore store(std::make_unique<HangingStore>(gate), c.limit);
        EXPECT_EQ(describe(store.read("accounts")), c.expected);
    }
    // The stores are gone; their threads end once the calls they hold come back.
    gate->opened.set_value();
}

} // namespace
