// The JSON-RPC channel to a started app-server: responses matched by id, the server's own requests
// answered on the way, the collected error output, the start's and the writes' failures.
#include "tests/unit/agent/providers/codex/codex_test_app.hpp"

#include "agent/turns/app_server_stdin.hpp"

#include <functional>

namespace {

using nlohmann::json;
using std::chrono::milliseconds;

// Also serves as a marker: FailuresCarryTheCollectedErrorOutput treats a case with a different
// limit as one that needs a ping first.
const milliseconds patient = codex_test_patience;

class CodexChannel : public ::testing::Test {
protected:
    void TearDown() override { fake.expect_all_gone(); }

    // Starts the fake with `steps`, runs `body` on the child on the run time, and ends the child.
    template <typename T> T with_server(const json& steps, std::function<Task<T>(AppServerProcess&)> body)
    {
        // The scenario has to be on disk before the child starts and reads it.
        fake.play(steps);
        // The lambda captures nothing and takes `body` by value: parameters live in the
        // coroutine's frame, while captures would die with the lambda object. The handle may be a
        // reference because the fixture outlives the run.
        auto run = [](const AppHandle& app, std::function<Task<T>(AppServerProcess&)> body) -> Task<T> {
            auto process = start_app_server(app);
            if (!process) {
                // A failed start is recorded without stopping the test, and the empty T then fails
                // the caller's comparison as well. T must therefore be default constructible.
                ADD_FAILURE() << process.error().message;
                co_return T {};
            }
            auto result = co_await body(*process);
            // Awaited before the result is handed back, so the child has been ended by the time a
            // test reads the log.
            co_await end_app_server(app, *process);
            co_return result;
        };
        // Blocks until the coroutine is done, which is what lets test bodies capture locals by
        // reference.
        return app.start(run(app.handle, std::move(body))).get();
    }

    ToolsTestApp app;
    // Declared after `app`, whose temp folder holds the scenario and the log.
    FakeCodex fake { app.temp.path() };
};

// The prefix keeps a null result apart from a null error: "ok null" against "error null".
std::string text_of(const Result<json>& result)
{
    return result ? "ok " + result->dump() : "error " + result.error().message;
}

TEST_F(CodexChannel, ARequestTakesOnlyTheResponseOfItsOwnId)
{
    // The second {"id":1} is left over when request 2 begins and must be skipped. Request 2 also
    // passes over the text "2", the float 2.0, the negative -2 and a notification before it takes
    // the integer 2.
    auto results = with_server<std::vector<std::string>>(
        json::array({
            { { "expect", "first" }, { "noAnswer", true } },
            { { "raw", "{\"id\":1}\n{\"id\":1}\n" } },
            { { "expect", "second" }, { "noAnswer", true } },
            { { "raw",
                "{\"id\":\"2\",\"result\":\"text id\"}\n{\"id\":2.0,\"result\":\"float id\"}\n"
                "{\"id\":-2,\"result\":\"negative id\"}\n{\"method\":\"turn/started\",\"params\":{}}\n"
                "{\"id\":2,\"result\":{\"ok\":true}}\n" } },
            { { "expect", "third" }, { "noAnswer", true } },
            { { "raw", "{\"id\":3,\"result\":{\"kept\":1},\"error\":{\"message\":\"both\"}}\n" } },
            { { "expect", "fourth" }, { "noAnswer", true } },
            { { "raw", "{\"id\":4,\"error\":null}\n" } },
            { { "expect", "fifth" }, { "noAnswer", true } },
            { { "raw", "{\"id\":5,\"result\":null}\n" } },
            { { "hang", true } },
        }),
        [](AppServerProcess& process) -> Task<std::vector<std::string>> {
            std::vector<std::string> results;
            // The requests run one after another on the same channel, so each starts with whatever
            // the previous one left unread.
            for (const char* method : { "first", "second", "third", "fourth", "fifth" })
                results.push_back(
                    text_of(co_await app_server_request(process, method, json::object(), patient)));
            co_return results;
        });
    // A response with neither result nor error counts as an empty object. An error wins over a
    // result beside it, and the mere presence of the error key makes a failure, even when its
    // value is null.
    EXPECT_EQ(results,
        (std::vector<std::string> { "ok {}", "ok {\"ok\":true}", "error both", "error null", "ok null" }));
    // Ids start at 1 and rise by one per request; the stray responses between them use up none.
    EXPECT_EQ(fake.lines(),
        (std::vector<std::string> {
            R"({"id":1,"jsonrpc":"2.0","method":"first","params":{}})",
            R"({"id":2,"jsonrpc":"2.0","method":"second","params":{}})",
            R"({"id":3,"jsonrpc":"2.0","method":"third","params":{}})",
            R"({"id":4,"jsonrpc":"2.0","method":"fourth","params":{}})",
            R"({"id":5,"jsonrpc":"2.0","method":"fifth","params":{}})",
        }));
}

TEST_F(CodexChannel, ServerRequestsDuringARequestGetTheirFixedAnswers)
{
    // The method is taken as json, not as a string, so that a request can carry the number 5 as
    // its method.
    auto request = [](json method, int id) {
        return json { { "request", std::move(method) }, { "id", id }, { "params", json::object() } };
    };
    auto result = with_server<std::string>(
        json::array({
            { { "expect", "initialize" }, { "noAnswer", true } },
            request("item/tool/requestUserInput", 11),
            request("item/permissions/requestApproval", 12),
            request("item/commandExecution/requestApproval", 13),
            request("item/fileChange/requestApproval", 14),
            request("item/tool/call", 15),
            request(5, 16),
            { { "raw", "{\"method\":\"item/tool/requestUserInput\",\"params\":{}}\n" } },
            { { "raw", "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n" } },
            { { "hang", true } },
        }),
        [](AppServerProcess& process) -> Task<std::string> {
            co_return text_of(co_await app_server_request(process, "initialize", json::object(), patient));
        });
    // The six server requests arrive before the response to id 1, so the request has to answer
    // them while it waits and still return its own result.
    EXPECT_EQ(result, "ok {}");
    // Shared by two cases: a tool call arriving outside a turn's handling (id 15) and a method
    // that is not even a string (id 16).
    std::string not_available
        = R"({"contentItems":[{"text":"This request type is not available in Tallowmere.","type":"inputText"}],"success":false})";
    // Each answer repeats the id of its request, 11 to 16. The requestUserInput message without an
    // id is a notification and gets no answer, which leaves seven lines.
    EXPECT_EQ(fake.lines(),
        (std::vector<std::string> {
            R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{}})",
            R"({"id":11,"jsonrpc":"2.0","result":{"answers":{}}})",
            R"({"id":12,"jsonrpc":"2.0","result":{"permissions":{}}})",
            R"({"id":13,"jsonrpc":"2.0","result":{"decision":"decline"}})",
            R"({"id":14,"jsonrpc":"2.0","result":{"decision":"decline"}})",
            R"({"id":15,"jsonrpc":"2.0","result":)" + not_available + "}",
            R"({"id":16,"jsonrpc":"2.0","result":)" + not_available + "}",
        }));
}

struct StderrCase {
    const char* name;
    json steps;
    // Any value other than `patient` makes the test send a ping first, so the steps of such a case
    // must expect one.
    milliseconds limit;
    // Held without the "error " that text_of puts in front; the comparison adds it.
    std::string failure;
};

TEST_F(CodexChannel, FailuresCarryTheCollectedErrorOutput)
{
    std::string long_error(3'000, 'e');
    // The expected texts show how the output is shaped: 3,000 characters are cut to 1,200 plus
    // "...", outer white space is trimmed, "first\r\nlast" becomes "first\nlast", and output that
    // is blank after trimming drops the "stderr:" part altogether.
    std::vector<StderrCase> cases {
        { "3,000 characters",
            json::array(
                { { { "stderr", long_error + "\n" } }, { { "expect", "ping" } }, { { "hang", true } } }),
            milliseconds(1'000),
            "Timed out waiting for Codex app-server. stderr: " + std::string(1'200, 'e') + "..." },
        { "one line, then exit", json::array({ { { "stderr", "  codex: no login\n" } }, { { "exit", 1 } } }),
            patient, "Codex app-server exited. stderr: codex: no login" },
        { "a last line without a line feed",
            json::array({ { { "stderr", "first\r\nlast" } }, { { "exit", 1 } } }), patient,
            "Codex app-server exited. stderr: first\nlast" },
        { "silence", json::array({ { { "expect", "ping" } }, { { "hang", true } } }), milliseconds(1'000),
            "Timed out waiting for Codex app-server." },
        { "blank error output", json::array({ { { "stderr", " \n\t\n" } }, { { "exit", 0 } } }), patient,
            "Codex app-server exited." },
    };
    // Each case gets a child of its own, started and ended inside with_server.
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto failure
            = with_server<std::string>(test.steps, [&test](AppServerProcess& process) -> Task<std::string> {
                  // A short limit starts only once the fake runs: Node's start-up on a loaded machine
                  // is no part of what is timed.
                  if (test.limit != patient) {
                      // In the long case the fake writes its error output before it expects the
                      // ping, so the output is already on its way when the short limit begins. A
                      // failed ping gets its own prefix and cannot pass for the expected failure.
                      auto ready = co_await app_server_request(process, "ping", json::object(), patient);
                      if (!ready)
                          co_return "ping: " + ready.error().message;
                  }
                  // In the cases with a short limit the fake is hanging by now, so this request
                  // can only time out.
                  co_return text_of(
                      co_await app_server_request(process, "initialize", json::object(), test.limit));
              });
        EXPECT_EQ(failure, "error " + test.failure);
    }
}

TEST_F(CodexChannel, WritingToAnExitedChildFailsWithoutEndingTheProgram)
{
    auto results = with_server<std::vector<std::string>>(json::array({ { { "exit", 0 } } }),
        [this](AppServerProcess& process) -> Task<std::vector<std::string>> {
            std::vector<std::string> results;
            auto exited = co_await wait_app_server_message(process, patient, std::nullopt);
            results.push_back(text_of(exited));
            // A second wait must report the exit again, rather than hang on output that has
            // already ended.
            auto again = co_await wait_app_server_message(process, patient, std::nullopt);
            results.push_back(text_of(again));
            // The end of its output is not the end of the child: only once it is reaped are all its
            // descriptors, its standard input among them, surely closed.
            auto status
                = co_await app.runtime.on_blocking_pool([&] { return process.child.wait_for_exit(); });
            // The wait for the exit blocks its thread, hence the blocking pool. Having the status
            // means the child is reaped, even though with_server will still call end_app_server on
            // it.
            results.push_back(status ? "exit " + std::to_string(*status) : status.error().message);
            json late { { "method", "late" } };
            // Writing to a pipe with no reader raises SIGPIPE, which would end the program;
            // FakeCodex ignores that signal, so the write fails with EPIPE, shown as "Broken
            // pipe".
            auto written = co_await write_app_server_line(*process.input, late);
            results.push_back(written ? std::string("written") : written.error().message);
            co_return results;
        });
    EXPECT_EQ(results,
        (std::vector<std::string> { "error Codex app-server exited.", "error Codex app-server exited.",
            "exit 0", "Codex app-server write failed: Broken pipe" }));
}

TEST_F(CodexChannel, AGrandchildDiesWithTheChild)
{
    auto result = with_server<std::string>(
        json::array({ { { "spawn", true } }, { { "expect", "initialize" } }, { { "hang", true } } }),
        [](AppServerProcess& process) -> Task<std::string> {
            co_return text_of(co_await app_server_request(process, "initialize", json::object(), patient));
        });
    EXPECT_EQ(result, "ok {}");
    // One pid is the fake, the other the grandchild it spawned. This count makes sure TearDown has
    // both to look for, and it is there that the grandchild's death is checked.
    EXPECT_EQ(fake.processes().size(), 2u);
}

struct StartCase {
    const char* name;
    // A function, because the temp folder exists only once the fixture does. An empty return
    // stands for no path of its own.
    std::function<std::string(const std::filesystem::path&)> executable;
    std::string why;
};

TEST_F(CodexChannel, AStartThatFailsNamesTheResolvedProgram)
{
    std::vector<StartCase> cases {
        { "a folder",
            [](const std::filesystem::path& folder) {
                // The folder really exists, so the start fails because a directory cannot be
                // executed, not because the path is missing.
                std::filesystem::create_directories(folder / "codex-folder");
                return (folder / "codex-folder").string();
            },
            "Permission denied" },
        { "a missing program on the search path", [](const std::filesystem::path&) { return std::string(); },
            "No such file or directory" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto executable = test.executable(app.temp.path());
        // No candidate present: an empty search path and home, and only the variable under test.
        std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        // Copied into strings before the setenv calls, which may invalidate the pointers getenv
        // returned.
        std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
        ::setenv("PATH", app.temp.path().c_str(), 1);
        ::setenv("HOME", app.temp.path().c_str(), 1);
        ::setenv("TALLOWMERE_CODEX_PATH", executable.c_str(), 1);
        // The get() at the end matters: the start must be over before PATH and HOME are put back,
        // or it could search the real ones.
        auto started = app.start([](const AppHandle& handle) -> Task<std::string> {
                              auto process = start_app_server(handle);
                              co_return process ? std::string("started") : process.error().message;
                          }(app.handle))
                           .get();
        ::setenv("PATH", saved_path.c_str(), 1);
        ::setenv("HOME", saved_home.c_str(), 1);
        // With an empty variable the message names the bare program, giving "from `codex`: No such
        // file or directory"; otherwise it names the full path of the folder.
        auto shown = executable.empty() ? std::string("codex") : executable;
        EXPECT_EQ(started, "Could not start Codex app-server from `" + shown + "`: " + test.why);
    }
}

}
