// The output reader over a pipe this test writes: which lines become values, which are refused for
// their depth or size, in which order, and that a full queue (by count or by bytes) holds the reader
// back without losing anything.
#include "agent/providers/codex/app_server.hpp"

#include "tests/unit/agent/turns/turns_test_app.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <numeric>
#include <thread>

namespace {

namespace asio = boost::asio;
using nlohmann::json;

// A pipe whose read end the reader task owns; the test writes the other end.
class ReaderPipe {
public:
    explicit ReaderPipe(TurnsTestApp& app)
        : queue(std::make_shared<AppServerQueue>(app.runtime.io().get_executor()))
    {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        m_write = fds[1];
        auto output = std::make_shared<asio::posix::stream_descriptor>(app.runtime.io(), fds[0]);
        app.runtime.spawn(read_child_json_lines(std::move(output), queue, make_cancel_signal().sender));
    }
    ~ReaderPipe() { close(); }

    void write(std::string_view bytes)
    {
        while (!bytes.empty()) {
            auto written = ::write(m_write, bytes.data(), bytes.size());
            ASSERT_GT(written, 0);
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
    }
    void close()
    {
        if (m_write >= 0)
            ::close(std::exchange(m_write, -1));
    }

    // Every value up to the end marker, dumped; a refused line as "refused".
    static Task<std::vector<std::string>> drain(std::shared_ptr<AppServerQueue> queue)
    {
        std::vector<std::string> values;
        for (;;) {
            auto line = co_await queue->pop();
            if (line.kind == AppServerLine::Kind::Ended)
                break;
            values.push_back(line.kind == AppServerLine::Kind::Refused ? "refused" : line.value.dump());
        }
        co_return values;
    }

    std::shared_ptr<AppServerQueue> queue;

private:
    int m_write = -1;
};

TEST(CodexOutputLines, OnlyWholeJsonValuesArriveInOrderThenTheEnd)
{
    TurnsTestApp app;
    ReaderPipe pipe(app);
    std::string long_value(20'000, 'v');
    std::string long_line = R"({"long":")" + long_value + "\"}\n";
    std::string runaway(17u << 20, 'x');

    pipe.write("\n   \t \n");
    pipe.write("not json\n");
    pipe.write("{\"id\":1} x\n");
    pipe.write("{\"crlf\":true}\r\n");
    pipe.write("{\"bad\":\"\xff\xfe\"}\n");
    pipe.write("5\n[1]\n");
    pipe.write(long_line.substr(0, 7'000));
    pipe.write(long_line.substr(7'000, 7'000));
    pipe.write(long_line.substr(14'000));
    auto drained = start_task(app.runtime, ReaderPipe::drain(pipe.queue));
    pipe.write(runaway);
    pipe.write("\n{\"after\":\"runaway\"}\n");
    pipe.write("  {\"last\":true}  ");
    pipe.close();

    EXPECT_EQ(drained.get(),
        (std::vector<std::string> { R"({"crlf":true})", "5", "[1]", json { { "long", long_value } }.dump(),
            "refused", R"({"after":"runaway"})", R"({"last":true})" }));
}

// `levels` nested arrays around a number: "[[1]]" is two levels.
std::string nested(std::size_t levels)
{
    return std::string(levels, '[') + "1" + std::string(levels, ']');
}

TEST(CodexOutputLines, ALinePastTheBridgesDepthIsRefusedUnbuiltAndTheNextStillArrives)
{
    TurnsTestApp app;
    ReaderPipe pipe(app);
    auto drained = start_task(app.runtime, ReaderPipe::drain(pipe.queue));
    pipe.write(nested(64) + "\n");
    pipe.write(nested(65) + "\n");
    pipe.write(R"({"jsonrpc":"2.0","method":"item/agentMessage/delta","params":)" + nested(200'000) + "}\n");
    pipe.write("{\"next\":1}\n");
    pipe.close();

    EXPECT_EQ(drained.get(),
        (std::vector<std::string> { json::parse(nested(64)).dump(), "refused", "refused", R"({"next":1})" }));
}

TEST(CodexOutputLines, AFullQueueHoldsTheReaderBackWithoutLosingLines)
{
    TurnsTestApp app;
    ReaderPipe pipe(app);
    std::vector<std::string> expected;
    for (int i = 0; i < 1'000; ++i) {
        expected.push_back("{\"n\":" + std::to_string(i) + "}");
        pipe.write(expected.back() + "\n");
    }
    pipe.close();
    // Nothing was taken while all of them were written; they wait in the pipe and the queue.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(run_task(app.runtime, ReaderPipe::drain(pipe.queue)), expected);
}

TEST(CodexOutputLines, UnreadLinesHoldAtMost32MiBAndAllArriveOnceRead)
{
    TurnsTestApp app;
    ReaderPipe pipe(app);
    // 36 lines of 1 MiB: far below the count bound, past the byte bound.
    constexpr int count = 36;
    const std::string pad((1u << 20) - 20, 'p');
    std::thread writer([&] {
        for (int i = 0; i < count; ++i)
            pipe.write(json { { "n", i }, { "pad", pad } }.dump() + "\n");
        pipe.close();
    });
    // Reading 31 lines of 1 MiB takes well under a second on an idle machine; a debug build on a
    // loaded one has taken over 20 s, so the wait gives it room (it ends as soon as they are in).
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (pipe.queue->queued_bytes() < (31u << 20) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_GE(pipe.queue->queued_bytes(), 31u << 20);
    EXPECT_LE(pipe.queue->queued_bytes(), app_server_queue_byte_limit);

    auto drain = [](std::shared_ptr<AppServerQueue> queue, std::string pad) -> Task<std::vector<int>> {
        std::vector<int> numbers;
        for (auto line = co_await queue->pop(); line.kind == AppServerLine::Kind::Value;
             line = co_await queue->pop())
            numbers.push_back(line.value["pad"] == pad ? line.value["n"].get<int>() : -1);
        co_return numbers;
    };
    std::vector<int> expected(count);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(run_task(app.runtime, drain(pipe.queue, pad)), expected);
    writer.join();
    EXPECT_EQ(pipe.queue->queued_bytes(), 0u);
}

}
