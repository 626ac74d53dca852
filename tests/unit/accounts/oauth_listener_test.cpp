/*
 * Exercises OAuthCallbackListener over real loopback sockets: which requests hand over a code,
 * which are answered or dropped, and when the port closes. The fixture binds a listener before a
 * test, start_waiting runs the wait on its own thread, and the test body then plays the browsers
 * as RawClient or Trickler objects on the bound port. The future from start_waiting carries the
 * outcome back. Several tests shorten one limit and leave the others at a minute, so that an
 * ending within 30 s can be put down to the limit or request under test.
 */
#include "accounts/oauth_callback_listener.hpp"
#include "accounts/oauth_pages.hpp"
#include "platform/runtime.hpp"
#include "tests/support/run_task.hpp"
#include "tests/unit/accounts/raw_client.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The request targets below spell this value out, and the forged ones are near misses of it, so a
// change here must be made in them too.
constexpr const char* expected_state = "expected-state-0123456789";

// Another local program that opens a connection, sends one byte and then trickles one more every
// 50 ms, never finishing its request line.
class Trickler {
public:
    explicit Trickler(unsigned short port)
        : m_client(port)
    {
        m_client.send("G");
        // Started in the body, once the client and the stop flag exist, because the thread uses
        // both. Sending goes on after the listener has closed the connection; RawClient ignores
        // such failed sends.
        m_thread = std::thread([this] {
            while (!m_stop) {
                std::this_thread::sleep_for(50ms);
                m_client.send("E");
            }
        });
    }
    ~Trickler()
    {
        m_stop = true;
        // The join comes before the members are destroyed, so the thread can't write to a closed
        // descriptor. It takes up to about 50 ms, the sleep that may be under way.
        m_thread.join();
    }
    RawClient& client() { return m_client; }

private:
    RawClient m_client;
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

class OAuthListenerTest : public testing::Test {
protected:
    void SetUp() override
    {
        auto bound = OAuthCallbackListener::bind_loopback(runtime);
        ASSERT_TRUE(bound.has_value()) << bound.error().message;
        listener = std::move(*bound);
        port = listener->port();
    }

    // Deadlines of a minute: only what a test shortens can end a connection before the test's own
    // waits, however slow the machine.
    inline static const CallbackTiming patient = [] {
        CallbackTiming timing;
        timing.read_deadline = std::chrono::minutes(1);
        timing.silent_deadline = std::chrono::minutes(1);
        return timing;
    }();

    // Starts the wait; the future holds the code, or "" when the wait ended without one.
    std::future<std::string> start_waiting(CallbackTiming timing = {})
    {
        // The timing is captured by value because the thread outlives this call. Tests connect
        // without waiting for the thread to reach wait(), relying on the port that SetUp has
        // already bound.
        return std::async(std::launch::async, [this, timing] {
            auto callback = run_task(runtime, listener->wait(expected_state, timing));
            if (!callback)
                return std::string();
            auto code = callback->code;
            // Answering comes before the return, so once the future is ready the attempt to send
            // the page is over too.
            run_task(runtime, callback->browser->answer(200, sign_in_success_page()));
            return code;
        });
    }

    // Declared before the listener, so it is destroyed after it.
    Runtime runtime { 2, 2 };
    std::unique_ptr<OAuthCallbackListener> listener;
    unsigned short port = 0;
};

TEST_F(OAuthListenerTest, TakesTheFirstDecodedCodeOfTheRedirect)
{
    struct Case {
        const char* target;
        const char* code;
    };
    const Case cases[] = {
        { "/?code=a&state=expected-state-0123456789", "a" },
        { "/?state=expected-state-0123456789&code=a&code=b", "a" },
        { "/?code=a%2Bb+c&state=expected-state-0123456789&scope=x", "a+b c" },
        { "/callback?code=%E2%9C%93&state=expected-state-0123456789", "\xE2\x9C\x93" },
    };
    for (const auto& c : cases) {
        // A wait ends with the first code it takes, so each case needs a new listener and port.
        // The previous case's code.get() has returned by then, so no wait still uses the listener
        // being replaced.
        SetUp();
        auto code = start_waiting();
        RawClient browser(port);
        browser.send(get_request(c.target));
        auto answer = browser.read_until_closed();
        ASSERT_TRUE(answer.has_value()) << c.target;
        EXPECT_EQ(*answer, callback_http_answer(200, sign_in_success_page())) << c.target;
        EXPECT_EQ(code.get(), c.code) << c.target;
    }
}

TEST_F(OAuthListenerTest, ClosesAFaviconRequestUnansweredAndKeepsWaiting)
{
    auto code = start_waiting();
    RawClient icon(port);
    icon.send(get_request("/favicon.ico"));
    // An empty optional is not equal to "", so this fails on a timeout as well as on any byte of
    // an answer.
    EXPECT_EQ(icon.read_until_closed(), "");
    RawClient browser(port);
    browser.send(get_request("/?code=a&state=expected-state-0123456789"));
    EXPECT_EQ(code.get(), "a");
    // The listener object still exists here; it is the end of the wait that closes the port.
    EXPECT_FALSE(RawClient(port).connected()) << "the port stays open after the wait";
}

TEST_F(OAuthListenerTest, RefusesAWrongOrMissingStateAtOnceAndKeepsWaiting)
{
    auto code = start_waiting(patient);
    // In order: no state, an empty one, one character short, one character long, the wrong case,
    // and a refusal with a foreign state. A comparison by prefix or without regard to case would
    // let some of them through.
    const char* forged[] = {
        "/?code=injected",
        "/?code=injected&state=",
        "/?code=injected&state=expected-state-012345678",
        "/?code=injected&state=expected-state-0123456789x",
        "/?code=injected&state=EXPECTED-STATE-0123456789",
        "/?error=access_denied&state=other",
    };
    for (const char* target : forged) {
        RawClient attacker(port);
        attacker.send(get_request(target));
        auto started = std::chrono::steady_clock::now();
        auto answer = attacker.read_until_closed(40s);
        ASSERT_TRUE(answer.has_value()) << target;
        EXPECT_EQ(*answer, callback_http_answer(400, sign_in_failure_page())) << target;
        // With deadlines of a minute, a connection that was merely kept until it expired would
        // take longer than this.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 30s) << target << ": answered, not kept";
    }
    RawClient browser(port);
    browser.send(get_request("/?code=real&state=expected-state-0123456789"));
    EXPECT_EQ(code.get(), "real");
}

TEST_F(OAuthListenerTest, AnswersADeclinedConsentAtOnceAndEndsWithoutACode)
{
    auto code = start_waiting();
    RawClient browser(port);
    // The same error with a wrong state gets a 400 and the wait goes on; with the right state it
    // gets a 200 with the failure page and ends the wait.
    browser.send(get_request("/?error=access_denied&state=expected-state-0123456789"));
    auto answer = browser.read_until_closed(20s);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, callback_http_answer(200, sign_in_failure_page()));
    ASSERT_EQ(code.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(code.get(), "");
}

TEST_F(OAuthListenerTest, ServesAValidRequestWhileAnotherConnectionSitsIdle)
{
    auto code = start_waiting(patient);
    RawClient idle(port); // a browser's pre-connect that never sends
    RawClient half(port);
    // A request line without its end: the listener must hold this connection open without letting
    // it block the next one.
    half.send("GET /?code=late");
    RawClient browser(port);
    auto started = std::chrono::steady_clock::now();
    browser.send(get_request("/?code=a&state=expected-state-0123456789"));
    ASSERT_EQ(code.wait_for(40s), std::future_status::ready);
    EXPECT_EQ(code.get(), "a");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s) << "waited for the idle connections";
    EXPECT_EQ(idle.read_until_closed(1s), "") << "idle connections are dropped when the wait ends";
}

TEST_F(OAuthListenerTest, ReadsARequestLineSplitOverTwoWrites)
{
    auto code = start_waiting();
    RawClient browser(port);
    // The cut falls inside the code's value, so "sp" and "lit" must be joined before the target is
    // parsed.
    browser.send("GET /?code=sp");
    std::this_thread::sleep_for(100ms);
    browser.send("lit&state=expected-state-0123456789 HTTP/1.1\r\n\r\n");
    EXPECT_EQ(code.get(), "split");
}

TEST_F(OAuthListenerTest, IgnoresRequestsItCannotRead)
{
    auto code = start_waiting();
    // A method without a target, an empty line, and a target whose bracket is never closed. Unlike
    // a wrong state, which gets a 400 page, these are closed without a byte.
    const char* unreadable[] = { "GET\r\n\r\n", "\r\n", "GET http://[::1 HTTP/1.1\r\n\r\n" };
    for (const char* request : unreadable) {
        RawClient junk(port);
        junk.send(request);
        EXPECT_EQ(junk.read_until_closed(2s), "") << request;
    }
    RawClient browser(port);
    browser.send(get_request("/?code=a&state=expected-state-0123456789"));
    EXPECT_EQ(code.get(), "a");
}

TEST_F(OAuthListenerTest, DropsASilentConnectionAtItsReadDeadline)
{
    CallbackTiming timing = patient;
    // The silent deadline stays at a minute, so this shows that the read deadline also covers a
    // connection that has sent nothing.
    timing.read_deadline = 200ms;
    auto code = start_waiting(timing);
    RawClient silent(port);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(silent.read_until_closed(40s), "");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s) << "only the read deadline is short";
    RawClient browser(port);
    browser.send(get_request("/?code=a&state=expected-state-0123456789"));
    EXPECT_EQ(code.get(), "a");
}

// Browsers open idle connections ahead of need; sixteen of them must not shut out the redirect.
TEST_F(OAuthListenerTest, SixteenIdleConnectionsDoNotKeepTheRedirectOut)
{
    auto code = start_waiting();
    // Held by pointer because RawClient can be neither copied nor moved.
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int n = 0; n < 16; ++n)
        idle.push_back(std::make_unique<RawClient>(port));
    // Gives the listener time to take the idle connections first, so that the redirect arrives
    // last.
    std::this_thread::sleep_for(100ms);
    RawClient browser(port);
    browser.send(get_request("/?code=a&state=expected-state-0123456789"));
    ASSERT_EQ(code.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(code.get(), "a");
    EXPECT_EQ(idle.front()->read_until_closed(1s), "") << "the oldest idle connection was not dropped";
}

TEST_F(OAuthListenerTest, ASilentConnectionGoesAtTheShortDeadlineAndASlowSenderMayFinish)
{
    CallbackTiming timing = patient;
    // This limit is for connections that have sent nothing. The slow sender has sent part of its
    // line, so it has the read deadline of a minute instead.
    timing.silent_deadline = 300ms;
    auto code = start_waiting(timing);
    RawClient silent(port);
    RawClient slow(port);
    slow.send("GET /?code=slow&st");
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(silent.read_until_closed(40s), "");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s) << "only the silent deadline is short";
    // The silent connection took about 300 ms to go, so the slow one is some 700 ms old when it
    // sends the rest.
    std::this_thread::sleep_for(400ms); // past the short deadline: the slow sender is still heard
    slow.send("ate=expected-state-0123456789 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_EQ(code.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(code.get(), "slow");
}

TEST_F(OAuthListenerTest, SixteenTricklingConnectionsDoNotKeepTheRedirectOut)
{
    auto code = start_waiting();
    std::vector<std::unique_ptr<Trickler>> tricklers;
    // These have all sent something and keep sending, so a rule that drops only silent connections
    // would not make room.
    for (int n = 0; n < 16; ++n)
        tricklers.push_back(std::make_unique<Trickler>(port));
    std::this_thread::sleep_for(200ms); // every one has sent and is trickling
    RawClient browser(port);
    browser.send(get_request("/?code=a&state=expected-state-0123456789"));
    ASSERT_EQ(code.wait_for(5s), std::future_status::ready) << "the redirect waited for the tricklers";
    EXPECT_EQ(code.get(), "a");
    EXPECT_EQ(browser.read_until_closed(), callback_http_answer(200, sign_in_success_page()));
}

TEST_F(OAuthListenerTest, WhenFullTheOldestUnfinishedConnectionMakesRoom)
{
    CallbackTiming timing;
    // The oldest, the younger and the idle connection fill the three places, so the browser's
    // needs one of them. The pauses fix the order in which they arrive.
    timing.max_connections = 3;
    auto code = start_waiting(timing);
    Trickler oldest(port);
    std::this_thread::sleep_for(100ms);
    Trickler younger(port);
    RawClient idle(port);
    std::this_thread::sleep_for(100ms);
    RawClient browser(port);
    browser.send(get_request("/?code=a&state=expected-state-0123456789"));
    ASSERT_EQ(code.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(code.get(), "a");
    EXPECT_EQ(oldest.client().read_until_closed(1s), "") << "the oldest, though sending, goes first";
}

TEST_F(OAuthListenerTest, ATricklingConnectionGoesAtTheReadDeadline)
{
    CallbackTiming timing;
    // The trickler sends about six more bytes in this time. If each byte restarted the deadline,
    // the connection would outlast the 5 s allowed below.
    timing.read_deadline = 300ms;
    auto code = start_waiting(timing);
    Trickler trickler(port);
    EXPECT_EQ(trickler.client().read_until_closed(5s), "") << "still open after the deadline";
    RawClient browser(port);
    browser.send(get_request("/?code=a&state=expected-state-0123456789"));
    EXPECT_EQ(code.get(), "a");
}

TEST_F(OAuthListenerTest, AnswersOnlyOnceTheHeadersHaveArrived)
{
    auto code = start_waiting();
    RawClient browser(port);
    // The request line is complete, code and state included, but the blank line that ends the
    // headers is still to come.
    browser.send("GET /?code=a&state=expected-state-0123456789 HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    EXPECT_EQ(code.wait_for(300ms), std::future_status::timeout) << "taken before the headers ended";
    browser.send("Cookie: x=1\r\n\r\n");
    ASSERT_EQ(code.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(code.get(), "a");
}

TEST_F(OAuthListenerTest, EndsAtTheOverallLimitWithoutAPageAndClosesThePort)
{
    CallbackTiming timing;
    timing.overall = 300ms;
    auto code = start_waiting(timing);
    RawClient waiting(port);
    ASSERT_EQ(code.wait_for(3s), std::future_status::ready);
    EXPECT_EQ(code.get(), "");
    // The connection is closed without a page, since it never sent a request to answer.
    EXPECT_EQ(waiting.read_until_closed(1s), "");
    EXPECT_FALSE(RawClient(port).connected());
}

} // namespace
