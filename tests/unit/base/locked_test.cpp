/*
 * Puts Locked under contention and checks that work passed to with() runs alone, that its result
 * comes back as a copy, and that an exception releases the lock. The threaded tests put a yield in
 * the middle of a step, where the data is briefly inconsistent, and count how often another thread
 * notices. The counts are compared after the threads are joined. Locked<void> gets the same
 * treatment with data kept outside it.
 */
#include "base/locked.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

// Two counts that the work keeps equal; a reader that ever sees them differ saw a half-done step.
struct Pair {
    long first = 0;
    long second = 0;
};

}

TEST(Locked, NoThreadSeesAnotherHalfWayThroughItsWork)
{
    Locked<Pair> shared;
    constexpr int writers = 4;
    constexpr int steps = 20'000;
    std::vector<std::thread> threads;
    // A plain long is enough: the reader thread alone writes it, and this thread looks at it after
    // joining the reader.
    long torn = 0;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([&] {
            for (int i = 0; i < steps; ++i) {
                shared.with([](Pair& pair) {
                    ++pair.first;
                    // Gives other threads a chance to run while first is one ahead of second, so a
                    // missing lock would be likely to show up as a torn read.
                    std::this_thread::yield();
                    ++pair.second;
                });
            }
        });
    }
    std::thread reader([&] {
        for (int i = 0; i < steps; ++i)
            torn += shared.with([](const Pair& pair) { return pair.first != pair.second ? 1 : 0; });
    });
    // The threads use shared and torn by reference, so they have to end before the totals are read
    // and the locals go away.
    for (auto& thread : threads)
        thread.join();
    reader.join();

    EXPECT_EQ(torn, 0);
    // Both counts are taken in one locked call. Each should be 4 * 20'000 = 80'000; less would
    // mean a lost increment.
    auto [first, second] = shared.with([](const Pair& pair) { return std::pair(pair.first, pair.second); });
    EXPECT_EQ(first, writers * steps);
    EXPECT_EQ(second, writers * steps);
}

TEST(Locked, HandsBackACopyOfWhatTheWorkReturnsAndReleasesTheLockWhenItThrows)
{
    Locked<std::string> text(std::in_place, "kept");
    // The work returns a reference to the guarded string, yet changing copy afterwards must not
    // reach that string, which still reads "kept" below.
    auto copy = text.with([](std::string& value) -> std::string& { return value; });
    static_assert(std::is_same_v<decltype(copy), std::string>);
    copy = "changed outside";
    EXPECT_EQ(text.with([](const std::string& value) { return value; }), "kept");

    // The exception has to reach the caller and also leave the lock free for the next call.
    EXPECT_THROW(
        text.with([](std::string&) -> int { throw std::runtime_error("failed"); }), std::runtime_error);
    text.with([](std::string& value) { value += " after a failure"; }); // would block if still locked
    const auto& read_only = text;
    EXPECT_EQ(read_only.with([](const std::string& value) { return value; }), "kept after a failure");
}

TEST(LockedVoid, RunsOneCallersStepsAtATimeAndHandsBackWhatTheyReturn)
{
    // A plain counter, guarded only by the section: a step that overlapped another would see
    // someone else inside or lose an increment.
    Locked<void> section;
    // Nonzero only while a caller is between the first and the last line of its step.
    long inside = 0;
    long overlaps = 0;
    long total = 0;
    constexpr int callers = 4;
    constexpr int steps = 20'000;
    std::vector<std::thread> threads;
    for (int c = 0; c < callers; ++c) {
        threads.emplace_back([&] {
            for (int i = 0; i < steps; ++i) {
                section.with([&] {
                    // The postfix increment yields the old value: 0 for a caller that is alone, 1
                    // or more when another has not left yet, which counts as an overlap.
                    overlaps += inside++ != 0 ? 1 : 0;
                    std::this_thread::yield();
                    ++total;
                    --inside;
                });
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(total, callers * steps);

    std::string text = "kept";
    auto copy = section.with([&]() -> std::string& { return text; });
    static_assert(std::is_same_v<decltype(copy), std::string>);
    EXPECT_THROW(section.with([]() -> int { throw std::runtime_error("failed"); }), std::runtime_error);
    // Runs the section again after the throw, which could not finish if the lock were still held.
    // It reads copy, taken from text before the failure.
    EXPECT_EQ(section.with([&] { return copy + " after a failure"; }), "kept after a failure");
}
