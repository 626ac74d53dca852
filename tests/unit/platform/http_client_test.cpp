/*
 * Runs HttpClient against servers on the loopback address and checks what reaches the wire, what
 * comes back and which error text each refusal gives. A test starts a fake server with a handler,
 * adjusts a set of options, and goes through the fixture's send, which builds a client and blocks
 * until the result is there. Handlers and callbacks capture the test's locals by reference, so
 * those locals must outlive the server and the transfer. Time limits are checked against answers
 * held back far longer than the limit, which keeps slow machines from upsetting them. For HTTPS,
 * an openssl child process serves a certificate made on the spot.
 */
#include "platform/http_client.hpp"
#include "platform/settings.hpp"
#include "tests/fakes/loopback_http_server.hpp"
#include "tests/support/run_task.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

// Declared outside the unnamed namespace so that it names the C library's variable; inside, it
// would be a different one. The openssl child is started with it.
extern char** environ;

namespace {

using namespace std::chrono_literals;

// Loopback fakes speak plain HTTP, so every client here allows it.
HttpClientOptions loopback_options()
{
    // Starts from the defaults and widens only the protocols, so tests that use a plain
    // HttpClientOptions still see the default refusal of http.
    HttpClientOptions options;
    options.protocols = "http,https";
    return options;
}

// Shares one runtime and one settings object between the calls of a test, while every send gets a
// new client. That is why a test can change options or settings between two sends and see the
// change take effect.
class HttpClientTest : public testing::Test {
protected:
    // Runs once before the first test of this suite, so the global set-up is done before any
    // client is built.
    static void SetUpTestSuite() { http_client_global_init(); }

    Result<HttpResponse> send(
        HttpRequest request, HttpClientOptions options = loopback_options(), std::stop_token cancel = {})
    {
        // The client is a local of this function and stays alive while run_task waits for the
        // transfer to finish.
        HttpClient client(runtime, settings, std::move(options));
        return run_task(runtime, client.send(std::move(request), cancel));
    }

    Runtime runtime { 2, 2 };
    Settings settings;
};

// Remembers the requests a fake saw.
struct Seen {
    // The fake answers while the test is blocked in send, so the handler runs on another thread
    // than the one that reads the list.
    std::mutex mutex;
    std::vector<FakeRequest> requests;
    void add(const FakeRequest& request)
    {
        std::lock_guard lock(mutex);
        requests.push_back(request);
    }
    // Returns a copy, so the result stays valid after the lock is released. At least one request
    // must have been recorded, because back() on an empty vector is undefined; tests check the
    // response first.
    FakeRequest last()
    {
        std::lock_guard lock(mutex);
        return requests.back();
    }
};

// Finds a port that refuses connections: binding with port 0 lets the kernel pick a free one,
// getsockname reads back which, and closing the socket without ever listening leaves nobody there.
unsigned short closed_port()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // Passed by pointer because getsockname takes the buffer size in it and writes the real
    // address length back.
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd); // nothing listens there now
    return ntohs(address.sin_port);
}

TEST_F(HttpClientTest, SendsMethodHeadersAndBodyAndReadsTheFinalAnswer)
{
    // Declared before the server, so it is destroyed after it and the handler's reference cannot
    // dangle.
    Seen seen;
    LoopbackHttpServer server([&](const FakeRequest& request) {
        seen.add(request);
        return FakeResponse { 201, { { "X-Answer", "yes" } }, "created" };
    });
    auto response = send({ "POST", server.origin() + "/token",
        { { "Content-Type", "application/x-www-form-urlencoded" } }, "a=1&b=2" });
    ASSERT_TRUE(response.has_value()) << response.error().message;
    EXPECT_EQ(response->status, 201);
    EXPECT_EQ(response->body, "created");
    // The server sent "X-Answer" and the lookup asks for "x-answer", so header names must match
    // without regard to case. A header that is absent reads as an empty string, not as an error.
    EXPECT_EQ(response->header("x-answer"), "yes");
    EXPECT_EQ(response->header("X-Missing"), "");
    auto request = seen.last();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/token");
    EXPECT_EQ(request.body, "a=1&b=2");
    EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_FALSE(request.has_header("Expect"));
}

TEST_F(HttpClientTest, SendsNoUserAgentUnlessTheClientNamesOne)
{
    Seen seen;
    LoopbackHttpServer server([&](const FakeRequest& request) {
        seen.add(request);
        return FakeResponse {};
    });
    ASSERT_TRUE(send({ "GET", server.origin() + "/" }).has_value());
    EXPECT_FALSE(seen.last().has_header("User-Agent"));

    auto named = loopback_options();
    named.user_agent = "Tallowmere/1";
    ASSERT_TRUE(send({ "GET", server.origin() + "/" }, named).has_value());
    EXPECT_EQ(seen.last().header("User-Agent"), "Tallowmere/1");
}

TEST_F(HttpClientTest, ReachesLoopbackWhateverTheProxyVariablesSay)
{
    LoopbackHttpServer server([](const FakeRequest&) { return FakeResponse { 200, {}, "direct" }; });
    // Both spellings of each variable are tried, one at a time, each pointing at a proxy on port 9
    // instead of the fake server. The variable is removed before the assertions, because a failing
    // ASSERT returns at once and would leave it set for later tests.
    for (const char* variable :
        { "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY" }) {
        ::setenv(variable, "http://127.0.0.1:9", 1);
        auto response = send({ "GET", server.origin() + "/" });
        ::unsetenv(variable);
        ASSERT_TRUE(response.has_value()) << variable << ": " << response.error().message;
        EXPECT_EQ(response->body, "direct") << variable;
    }
}

TEST_F(HttpClientTest, RefusesBodiesPastTheCapWithTheClientsMessage)
{
    struct Case {
        const char* name;
        bool chunked; // no announced length: only the counting in the write path can stop it
    };
    const Case cases[] = { { "announced length", false }, { "chunked", true } };
    for (const auto& c : cases) {
        // The same 5000-byte body is sent with or without an announced length, so both ways of
        // noticing an oversized body are covered.
        LoopbackHttpServer server([&](const FakeRequest&) {
            FakeResponse response { 200, {}, std::string(5000, 'x') };
            response.chunked = c.chunked;
            return response;
        });
        auto options = loopback_options();
        // 4096 is below the 5000 bytes served, so the request must fail, and with the text given
        // here instead of a general one.
        options.max_body_bytes = 4096;
        options.too_large_message = "image too large";
        auto response = send({ "GET", server.origin() + "/big" }, options);
        ASSERT_FALSE(response.has_value()) << c.name;
        EXPECT_EQ(response.error().message, "image too large") << c.name;

        // The cap is inclusive: a body of exactly 5000 bytes passes a cap of 5000.
        options.max_body_bytes = 5000;
        auto exact = send({ "GET", server.origin() + "/big" }, options);
        ASSERT_TRUE(exact.has_value()) << c.name << ": " << exact.error().message;
        EXPECT_EQ(exact->body.size(), 5000u) << c.name;
    }
}

TEST_F(HttpClientTest, KeepsSecretsOutOfTransportErrors)
{
    const std::string secret = "refresh-secret-7f3a9c";
    // The secret travels in both a header and the body, while the closed port makes the connection
    // fail before any answer exists. The error must therefore come from the transport and may
    // quote neither place.
    auto response = send({ "POST", "http://127.0.0.1:" + std::to_string(closed_port()) + "/token",
        { { "Authorization", "Bearer " + secret } }, "refresh_token=" + secret });
    ASSERT_FALSE(response.has_value());
    // Without this check an empty message would pass the search for the secret below.
    EXPECT_FALSE(response.error().message.empty());
    EXPECT_EQ(response.error().message.find(secret), std::string::npos) << response.error().message;
}

TEST_F(HttpClientTest, GivesUpAtTheTotalTimeOutAndOnCancel)
{
    LoopbackHttpServer server([](const FakeRequest&) {
        FakeResponse response { 200, {}, "late" };
        response.hold = 60s;
        return response;
    });
    // The server answers after a minute: ending well before it is ending on the limit or the stop,
    // however slow the machine.
    auto started = std::chrono::steady_clock::now();
    HttpRequest stalled { "GET", server.origin() + "/stall" };
    stalled.total_timeout = 300ms;
    // Passing stalled by value copies it. The only limit changed here is the request's total of
    // 300 ms, against an answer held for 60 s.
    auto timed_out = send(stalled);
    EXPECT_FALSE(timed_out.has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);

    std::stop_source stop;
    // Waits 200 ms so that the stop normally arrives while the request is already under way. The
    // jthread joins when it is destroyed, which happens before stop goes, as it is declared later.
    std::jthread canceller([&] {
        std::this_thread::sleep_for(200ms);
        stop.request_stop();
    });
    // The clock is restarted, so the time spent on the first request does not count against the
    // cancelled one.
    started = std::chrono::steady_clock::now();
    auto cancelled = send({ "GET", server.origin() + "/stall" }, loopback_options(), stop.get_token());
    ASSERT_FALSE(cancelled.has_value());
    EXPECT_EQ(cancelled.error().message, "request cancelled");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
}

TEST_F(HttpClientTest, TheLowSpeedLimitEndsAServerThatAcceptsAndStaysSilent)
{
    LoopbackHttpServer server([](const FakeRequest&) {
        FakeResponse response { 200, {}, "late" };
        response.hold = 60s;
        return response;
    });
    HttpClientOptions options = loopback_options();
    // The server accepts and then sends nothing, so its speed is 0, below the limit of 1024, and
    // one second of that is enough to end the request.
    options.low_speed = HttpClientOptions::LowSpeedLimit { 1024, 1s };
    auto started = std::chrono::steady_clock::now();
    auto silent = send({ "GET", server.origin() + "/silent" }, options);
    auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(silent.has_value());
    EXPECT_NE(silent.error().message.find("too slow"), std::string::npos) << silent.error().message;
    // The lower bound shows that the one-second window really elapsed and the request was not
    // refused at once; 900 ms leaves a little slack for timing.
    EXPECT_GE(took, 900ms);
    EXPECT_LT(took, 30s) << "well before the server's answer";
}

// The url is taken by value because the coroutine's frame outlives the call that starts it. The
// runtime, the settings and done are references, so the caller must keep them alive until the
// coroutine ends. done becomes true whether the transfer succeeds or fails, since the result is
// dropped.
Task<void> fetch_and_note(
    Runtime& runtime, const Settings& settings, std::string url, std::atomic<bool>& done)
{
    HttpClient client(runtime, settings, loopback_options());
    HttpRequest request { "GET", std::move(url) };
    (void)co_await client.send(std::move(request));
    done = true;
}

// Finishes only once the blocking pool has run the empty function, so completing this task proves
// that a pool thread was free.
Task<void> visit_blocking_pool(Runtime& runtime)
{
    co_await runtime.on_blocking_pool([] {});
}

// Keyring reads and file work wait on the blocking pool; a transfer a distant server holds must not
// sit there.
TEST_F(HttpClientTest, ATransferInProgressLeavesTheBlockingPoolFree)
{
    std::atomic<bool> transfer_arrived { false };
    LoopbackHttpServer server([&](const FakeRequest&) {
        transfer_arrived = true;
        FakeResponse response { 200, {}, "late" };
        response.hold = 5s;
        return response;
    });
    // A separate runtime, so that the only work competing for its blocking pool is this one
    // transfer.
    Runtime small { 2, 1 };
    std::atomic<bool> transfer_done { false };
    small.spawn(fetch_and_note(small, settings, server.origin() + "/held", transfer_done));
    // Polls for at most 3000 times 10 ms, about 30 s. The pool must not be tried before the server
    // has seen the request, or the transfer might not have begun.
    for (int i = 0; i < 3000 && !transfer_arrived; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(transfer_arrived.load());
    // A pool the transfer held would free up only when the answer came.
    run_task(small, visit_blocking_pool(small));
    // The transfer must still be pending here, otherwise the visit to the pool could have run
    // after it and would prove nothing.
    EXPECT_FALSE(transfer_done.load());
    // Stopped by hand because transfer_done is declared after small and is destroyed before it,
    // while the spawned coroutine holds a reference to it.
    small.stop();
}

TEST_F(HttpClientTest, AsksTheConnectFilterAboutEveryAddressAndObeysIt)
{
    // Atomic because the filter is called during the transfer, which need not be on the test's
    // thread.
    std::atomic<int> asked_about_loopback = 0;
    LoopbackHttpServer server([](const FakeRequest&) { return FakeResponse {}; });
    auto options = loopback_options();
    options.connect_filter = [&](const sockaddr* address, socklen_t) {
        // The address is read as IPv4 only after the family check in the next condition. It is
        // held in network byte order, hence htonl on the constant.
        auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        if (address->sa_family == AF_INET && v4->sin_addr.s_addr == htonl(INADDR_LOOPBACK))
            ++asked_about_loopback;
        // Refusing everything must end the request with "blocked address", and the counter shows
        // that a literal loopback address was put to the filter as well.
        return false;
    };
    auto refused = send({ "GET", server.origin() + "/" }, options);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "blocked address");
    EXPECT_GE(asked_about_loopback.load(), 1);

    options.connect_filter = [](const sockaddr*, socklen_t) { return true; };
    EXPECT_TRUE(send({ "GET", server.origin() + "/" }, options).has_value());
}

TEST_F(HttpClientTest, FollowsRedirectsOnlyWhenAskedAndKeepsOnlyTheFinalHeaders)
{
    LoopbackHttpServer server([](const FakeRequest& request) {
        // "/hop" answers with a relative Location, so following it also needs the target resolved
        // against the same server.
        if (request.target == "/hop")
            return FakeResponse { 302, { { "Location", "/end" }, { "X-Hop", "1" } }, {} };
        return FakeResponse { 200, { { "X-End", "1" } }, "end" };
    });
    // With the default options the 302 itself is the final answer, and its Location is left to the
    // caller.
    auto not_followed = send({ "GET", server.origin() + "/hop" });
    ASSERT_TRUE(not_followed.has_value());
    EXPECT_EQ(not_followed->status, 302);
    EXPECT_EQ(not_followed->header("Location"), "/end");

    auto options = loopback_options();
    options.max_redirects = 3;
    std::vector<long> statuses_checked;
    // Records every status it is asked about. The list must end up as just 200, so the callback is
    // not consulted for the intermediate 302.
    options.on_headers = [&](long status, const std::vector<HttpHeader>&) -> Result<void> {
        statuses_checked.push_back(status);
        return {};
    };
    auto followed = send({ "GET", server.origin() + "/hop" }, options);
    ASSERT_TRUE(followed.has_value()) << followed.error().message;
    EXPECT_EQ(followed->status, 200);
    EXPECT_EQ(followed->body, "end");
    // "X-Hop" came with the redirect only; finding it here would mean that headers of both answers
    // had been merged.
    EXPECT_EQ(followed->header("X-Hop"), "");
    EXPECT_EQ(followed->header("X-End"), "1");
    EXPECT_EQ(statuses_checked, std::vector<long>({ 200 }));
}

TEST_F(HttpClientTest, LetsTheCallerRefuseHeadersAndStreamTheBody)
{
    LoopbackHttpServer server([](const FakeRequest& request) {
        return FakeResponse { request.target == "/missing" ? 404 : 200, { { "Content-Type", "image/png" } },
            "PNGDATA" };
    });
    auto options = loopback_options();
    std::string streamed;
    // An Error returned from here ends the request, and its message becomes the message of the
    // whole response.
    options.on_headers = [](long status, const std::vector<HttpHeader>&) -> Result<void> {
        if (status != 200)
            return Error { "image request failed" };
        return {};
    };
    // The body may come in several pieces, so each chunk is appended. With this callback set, the
    // response's own body stays empty.
    options.on_body = [&](std::string_view chunk) -> Result<void> {
        streamed.append(chunk);
        return {};
    };
    auto refused = send({ "GET", server.origin() + "/missing" }, options);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "image request failed");
    // The 404 also carries "PNGDATA", so an empty string proves that the headers were judged
    // before any body byte was passed on.
    EXPECT_EQ(streamed, "");

    auto streamed_answer = send({ "GET", server.origin() + "/ok" }, options);
    ASSERT_TRUE(streamed_answer.has_value()) << streamed_answer.error().message;
    EXPECT_EQ(streamed, "PNGDATA");
    EXPECT_EQ(streamed_answer->body, "");

    // The headers callback still accepts the 200, so this refusal comes from the body callback
    // alone.
    options.on_body = [](std::string_view) -> Result<void> { return Error { "not an image" }; };
    auto body_refused = send({ "GET", server.origin() + "/ok" }, options);
    ASSERT_FALSE(body_refused.has_value());
    EXPECT_EQ(body_refused.error().message, "not an image");
}

TEST_F(HttpClientTest, RefusesSchemesOutsideTheAllowedProtocolsAndBrokenHeaders)
{
    LoopbackHttpServer server([](const FakeRequest&) { return FakeResponse {}; });
    HttpClientOptions https_only; // the default
    EXPECT_FALSE(send({ "GET", server.origin() + "/" }, https_only).has_value());

    // The CR LF inside the value would start a second header line on the wire. The request must be
    // refused as a whole.
    auto injected = send({ "GET", server.origin() + "/", { { "X-A", "1\r\nX-Injected: 2" } } });
    ASSERT_FALSE(injected.has_value());
    EXPECT_EQ(injected.error().message, "invalid request header");
}

// A self-signed HTTPS server (openssl s_server) stands in for an outside host.
class SelfSignedServer {
public:
    // Makes a key and certificate in the folder, starts the server on a port chosen by the kernel,
    // and blocks until the child has printed that port or closed its output. A failure at any step
    // leaves ready() false instead of throwing, so the test must ask it before using origin().
    explicit SelfSignedServer(const std::filesystem::path& folder)
    {
        m_cert = folder / "cert.pem";
        auto key = folder / "key.pem";
        std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                           "-addext subjectAltName=IP:127.0.0.1 -keyout '"
            + key.string() + "' -out '" + m_cert.string() + "' 2>/dev/null";
        m_ok = std::system(make.c_str()) == 0;
        int out[2];
        if (!m_ok || ::pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's standard output becomes the write end of the pipe, and the read end is
        // closed in it, as only this process reads.
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string cert = m_cert.string(), key_text = key.string();
        const char* argv[] = { "openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", cert.c_str(), "-key",
            key_text.c_str(), "-www", nullptr };
        m_ok = posix_spawnp(&m_pid, "openssl", &actions, nullptr, const_cast<char**>(argv), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        // The parent has closed its own write end just before, so if the child exits early, fgets
        // sees the end of the output instead of waiting for ever.
        FILE* lines = ::fdopen(out[0], "r");
        char line[256];
        while (m_ok && std::fgets(line, sizeof line, lines)) {
            std::string text = line;
            if (text.starts_with("ACCEPT ")) {
                m_port = static_cast<unsigned short>(std::stoi(text.substr(text.rfind(':') + 1)));
                break;
            }
        }
        // Kept open for the life of the server: with the read end closed, anything the child
        // printed later would hit a broken pipe.
        m_output = lines;
    }
    ~SelfSignedServer()
    {
        // The check matters because kill with a pid of 0 signals the caller's whole process group.
        // waitpid then reaps the child, so no zombie remains.
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_output)
            std::fclose(m_output);
    }
    bool ready() const { return m_ok && m_port != 0; }
    std::string origin() const { return "https://127.0.0.1:" + std::to_string(m_port); }
    std::string cert() const { return m_cert.string(); }

private:
    std::filesystem::path m_cert;
    pid_t m_pid = 0;
    unsigned short m_port = 0;
    bool m_ok = false;
    FILE* m_output = nullptr;
};

TEST_F(HttpClientTest, TrustsASelfSignedServerOnlyThroughTheTestCaFile)
{
    TempDir folder;
    {
        SelfSignedServer server(folder.path());
        ASSERT_TRUE(server.ready()) << "openssl s_server did not start";
        // Default options on purpose: they allow https only, and nothing in them mentions the
        // certificate.
        HttpClientOptions https_only;
        auto refused = send({ "GET", server.origin() + "/" }, https_only);
        EXPECT_FALSE(refused.has_value());

        // The second request differs from the first only in this setting, so the success that
        // follows comes from the CA file.
        settings.test_ca_file = server.cert();
        auto trusted = send({ "GET", server.origin() + "/" }, https_only);
        ASSERT_TRUE(trusted.has_value()) << trusted.error().message;
        EXPECT_EQ(trusted->status, 200);
    }
}

} // namespace
