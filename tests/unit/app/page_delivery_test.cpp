/*
 * Follows scripts on their way to the page, and checks the thread that runs commands. EventHub
 * turns an emitted event into one script for each listener of its name and pushes it to a
 * PageScriptQueue, which collects scripts until take_pending empties it. The tests take that batch
 * and parse it back with read_batch, so they compare data and not script text. CommandThread is
 * tested by itself, through jobs that record their order and any overlap.
 */
#include "app/command_thread.hpp"
#include "app/event_hub.hpp"
#include "app/page_script_queue.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <future>
#include <map>
#include <sstream>
#include <thread>

namespace {

// One delivery as the page would run it: runCallback(page, handler, data) or reply(page, id, ok, value).
struct Delivery {
    std::string function;
    std::uint64_t page;
    std::uint64_t target;
    // The last argument of the call, in both shapes. The ok flag of a reply is not kept.
    nlohmann::json data;
};

// Reads back the scripts of a batch, one per line, by the shapes the page's bridge accepts.
std::vector<Delivery> read_batch(const std::string& batch)
{
    std::vector<Delivery> deliveries;
    std::istringstream lines(batch);
    for (std::string line; std::getline(lines, line);) {
        const std::string prefix = "window.__TALLOWMERE__.";
        EXPECT_TRUE(line.starts_with(prefix) && line.ends_with(");")) << line;
        auto open = line.find('(');
        Delivery delivery;
        delivery.function = line.substr(prefix.size(), open - prefix.size());
        // Cuts off the bracket and the closing ");" and parses the rest as a JSON array. For
        // f(7,11,1); the bracket is at 1 and the size is 10, so 10 - 1 - 3 = 6 characters remain:
        // 7,11,1. An argument that is not JSON makes the parse throw, which fails the test.
        auto arguments = nlohmann::json::parse("[" + line.substr(open + 1, line.size() - open - 3) + "]");
        delivery.page = arguments[0].get<std::uint64_t>();
        delivery.target = arguments[1].get<std::uint64_t>();
        delivery.data = arguments.back();
        deliveries.push_back(std::move(delivery));
    }
    return deliveries;
}

TEST(PageScriptQueue, WakesOncePerBatchAndHandsOutEverythingInOrder)
{
    int wakes = 0;
    PageScriptQueue queue([&] { ++wakes; });
    queue.push("a();");
    // The first script still waits, so this one joins its batch without a second wake. Only after
    // take_pending does a push wake again.
    queue.push("b();");
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(queue.take_pending(), "a();\nb();\n");
    EXPECT_EQ(queue.take_pending(), "");
    queue.push("c();");
    EXPECT_EQ(wakes, 2);
    EXPECT_EQ(queue.take_pending(), "c();\n");
}

TEST(EventHub, DeliversAnEventOnlyToTheListenersOfItsNameUntilTheyGo)
{
    PageScriptQueue queue([] {});
    EventHub hub(queue);
    auto first = hub.listen(7, "auth-complete", 11);
    hub.listen(7, "agent-runtime-event", 12);
    auto second = hub.listen(8, "auth-complete", 13);

    hub.emit("auth-complete", R"({"id":"a"})");
    auto delivered = read_batch(queue.take_pending());
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[0].function, "runCallback");
    EXPECT_EQ(delivered[0].page, 7u);
    EXPECT_EQ(delivered[0].target, 11u);
    // The payload arrives as a JSON object within the event, not as a string, and the id is the
    // one listen returned.
    EXPECT_EQ(delivered[0].data,
        nlohmann::json::parse(
            R"({"event":"auth-complete","id":)" + std::to_string(first) + R"(,"payload":{"id":"a"}})"));
    EXPECT_EQ(delivered[1].page, 8u);
    EXPECT_EQ(delivered[1].target, 13u);

    hub.unlisten("auth-complete", first);
    hub.unlisten("agent-runtime-event", second); // the wrong name removes nothing
    // Page 8 still gets this event, since removing a listener takes both its name and its id. A
    // payload of null is valid JSON and is delivered.
    hub.emit("auth-complete", "null");
    delivered = read_batch(queue.take_pending());
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].target, 13u);
    EXPECT_EQ(delivered[0].data["payload"], nullptr);

    // Drops the listeners of both names at once, so neither of the following emits queues a
    // script.
    hub.forget_listeners();
    hub.emit("auth-complete", "1");
    hub.emit("agent-runtime-event", "1");
    EXPECT_EQ(queue.take_pending(), "");
}

TEST(EventHub, DropsAPayloadThatIsNotJsonWithoutHarmingTheRest)
{
    PageScriptQueue queue([] {});
    EventHub hub(queue);
    hub.listen(1, "e", 2);
    // Each payload would become part of a script, so text that is no complete JSON value must
    // queue nothing: empty, cut off, followed by more text, or plain script.
    for (const char* payload : { "", "{", "{\"a\":1} x", "undefined", "alert(1)" })
        hub.emit("e", payload);
    EXPECT_EQ(queue.take_pending(), "");
    hub.emit("e", "[1,\"x\"]");
    auto delivered = read_batch(queue.take_pending());
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].data["payload"], nlohmann::json::parse("[1,\"x\"]"));
}

TEST(EventHub, WritesAnEventNameThatHoldsQuotesAsData)
{
    PageScriptQueue queue([] {});
    EventHub hub(queue);
    // Pasted in unescaped, this name would end its string and add a call of its own. Reading back
    // exactly the same name shows that it stayed inside the string.
    const std::string name = "say \"hi\");alert(1);(\"</script>";
    hub.listen(1, name, 2);
    hub.emit(name, "true");
    auto delivered = read_batch(queue.take_pending());
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].data["event"], name);
}

TEST(EventHub, KeepsTheOrderOfEachThreadsEmitsAmongConcurrentEmitters)
{
    PageScriptQueue queue([] {});
    EventHub hub(queue);
    hub.listen(1, "tick", 5);
    constexpr int threads = 4;
    constexpr int per_thread = 250;
    std::vector<std::thread> emitters;
    for (int t = 0; t < threads; ++t) {
        // The thread number is captured by value, because the loop changes t while the threads
        // run.
        emitters.emplace_back([&hub, t] {
            for (int i = 0; i < per_thread; ++i)
                hub.emit("tick", nlohmann::json { { "thread", t }, { "n", i } }.dump());
        });
    }
    for (auto& emitter : emitters)
        emitter.join();

    // Holds the number expected next from each thread, starting at 0. Threads may interleave
    // freely, but each one's own numbers must count up without a gap.
    std::map<int, int> next;
    auto delivered = read_batch(queue.take_pending());
    ASSERT_EQ(delivered.size(), static_cast<std::size_t>(threads * per_thread));
    for (const auto& delivery : delivered) {
        int thread = delivery.data["payload"]["thread"];
        EXPECT_EQ(delivery.data["payload"]["n"].get<int>(), next[thread]++) << "thread " << thread;
    }
}

TEST(CommandThread, RunsJobsOneAtATimeInPostingOrderOffTheCallersThread)
{
    // A plain vector is enough: the jobs run one after another, and it is read only once the
    // thread is joined. These variables are declared before the inner block so that they outlive
    // the jobs that refer to them.
    std::vector<int> order;
    std::atomic<int> running = 0;
    std::atomic<bool> overlapped = false;
    std::promise<std::thread::id> worker;
    {
        CommandThread commands;
        commands.post([&] { worker.set_value(std::this_thread::get_id()); });
        for (int i = 0; i < 100; ++i) {
            commands.post([&, i] {
                // fetch_add returns the count before the addition, so anything but 0 means another
                // job was still running.
                if (running.fetch_add(1) != 0)
                    overlapped = true;
                order.push_back(i);
                running.fetch_sub(1);
            });
        }
    } // the destructor finishes every queued job before it joins
    EXPECT_NE(worker.get_future().get(), std::this_thread::get_id());
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

} // namespace
