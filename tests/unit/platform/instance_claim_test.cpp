/*
 * Checks how two claims on the same data folder meet: the first holds it, and a later one hands
 * over, waits for the holder to end, or reports that nobody answered. Both claims are made in one
 * process, with a thread playing the part that runs beside the blocked claim_data_folder call.
 * Timeouts are chosen so that the expected outcome arrives well inside them, except where running
 * out is the point.
 */
#include "platform/instance_claim.hpp"

#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <poll.h>

#include <thread>

using namespace std::chrono_literals;

namespace {

using Claimed = Result<std::variant<InstanceClaim, HandedOver>>;

bool holds_claim(const Claimed& claimed)
{
    return claimed && std::holds_alternative<InstanceClaim>(*claimed);
}

// What the running copy does on its main loop: wait for a call, then answer it.
std::thread answer_one_call(InstanceClaim& claim)
{
    return std::thread([&claim] {
        // Waits at most 10 s for a caller, so that join() returns even if none comes.
        pollfd wait { claim.listener_fd(), POLLIN, 0 };
        if (::poll(&wait, 1, 10'000) == 1)
            claim.answer_waiting();
    });
}

} // namespace

TEST(InstanceClaim, ALaterStartOnTheSameFolderHandsOverToTheRunningCopy)
{
    TempDir folder;
    auto running = claim_data_folder(folder.path(), 5s);
    ASSERT_TRUE(holds_claim(running)) << (running ? "handed over" : running.error().message);
    auto& claim = std::get<InstanceClaim>(*running);
    ASSERT_GE(claim.listener_fd(), 0);

    // Must start before the second claim, which blocks this thread until it is answered.
    auto answering = answer_one_call(claim);
    auto later = claim_data_folder(folder.path(), 5s);
    answering.join();
    ASSERT_TRUE(later) << later.error().message;
    EXPECT_TRUE(std::holds_alternative<HandedOver>(*later));
}

TEST(InstanceClaim, CopiesOnDifferentFoldersEachHoldTheirOwn)
{
    TempDir one, other;
    auto first = claim_data_folder(one.path(), 1s);
    auto second = claim_data_folder(other.path(), 1s);
    EXPECT_TRUE(holds_claim(first));
    EXPECT_TRUE(holds_claim(second));
}

TEST(InstanceClaim, AStartWhileTheRunningCopyEndsWaitsAndThenHoldsTheFolder)
{
    TempDir folder;
    auto running = claim_data_folder(folder.path(), 5s);
    ASSERT_TRUE(holds_claim(running));
    // The folder stays held but calls go unanswered, so the later start can only wait.
    std::get<InstanceClaim>(*running).stop_answering();
    std::thread ending([&] {
        std::this_thread::sleep_for(300ms);
        // Assigning an error destroys the InstanceClaim inside, which frees the folder after 300
        // ms, well within the later start's 10 s.
        running = Error { "ended" }; // the claim goes with its lock
    });
    auto later = claim_data_folder(folder.path(), 10s);
    ending.join();
    EXPECT_TRUE(holds_claim(later)) << (later ? "handed over to a copy that was ending"
                                              : later.error().message);
}

TEST(InstanceClaim, SaysSoWhenTheHolderNeverAnswers)
{
    TempDir folder;
    auto running = claim_data_folder(folder.path(), 5s);
    ASSERT_TRUE(holds_claim(running));
    // Nothing polls the listener here, so the 300 ms run out.
    auto later = claim_data_folder(folder.path(), 300ms);
    ASSERT_FALSE(later);
    EXPECT_EQ(later.error().message,
        "another copy is running on " + folder.path().string() + " and did not answer");
}
