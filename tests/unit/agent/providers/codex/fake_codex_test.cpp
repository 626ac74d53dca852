// The stand-in app-server itself: a scenario it cannot play, or a line it did not expect, ends it
// with exit status 3 and a message, so a broken test never passes by accident.
#include "tests/unit/agent/providers/codex/codex_test_app.hpp"

#include "platform/child_process.hpp"

#include <unistd.h>

namespace {

using nlohmann::json;

// Each row writes a scenario file, names it in an environment variable, starts the fake directly
// without a turn around it, feeds it optional input and checks its exit status and error text. The
// variable is set just around the spawn, so it does not carry over to later tests.
struct FixtureCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string scenario;
    std::string input;
    std::string message; // part of what it writes on standard error
};

std::string read_all(int fd)
{
    std::string text;
    char buffer[4096];
    // Stops at the end of the stream, when read returns 0, and also on an error, when it returns
    // -1.
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    return text;
}

// SIGPIPE is ignored so that writing to a fake that has already exited fails with an error the
// test can report, where the default would kill the test process.
TEST(FakeCodexScenarios, AnUnplayableScenarioOrAnUnexpectedLineExitsWithThree)
{
    ::signal(SIGPIPE, SIG_IGN);
    std::vector<FixtureCase> cases {
        { "a step of no known kind", { "app-server" }, R"({"steps":[{"bogus":1}]})", "", "step 0 must have" },
        { "two kinds in one step", { "app-server" }, R"({"steps":[{"raw":"x","sleep":1}]})", "",
            "step 0 must have" },
        { "no steps", { "app-server" }, R"({"stages":[]})", "", "has no \"steps\" list" },
        { "not JSON", { "app-server" }, "{", "", "cannot read the scenario" },
        { "another method than expected", { "app-server" }, R"({"steps":[{"expect":"initialize"}]})",
            "{\"id\":1,\"method\":\"thread/start\"}\n", "expected initialize" },
        { "a line that is not JSON", { "app-server" }, R"({"steps":[{"expect":"initialize"}]})", "hello\n",
            "is not JSON" },
        { "other arguments", { "serve" }, R"({"steps":[]})", "", "expected the one argument app-server" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        TempDir temp;
        auto scenario = temp.path() / "scenario.json";
        std::ofstream(scenario) << test.scenario;
        ::setenv("FAKE_CODEX_SCENARIO", scenario.c_str(), 1);
        ChildSpec spec { FAKE_CODEX, test.arguments };
        auto child = ChildProcess::spawn(spec);
        ::unsetenv("FAKE_CODEX_SCENARIO");
        ASSERT_TRUE(child.has_value()) << child.error().message;
        if (!test.input.empty()) {
            ASSERT_EQ(::write(child->stdin_pipe().get(), test.input.data(), test.input.size()),
                static_cast<ssize_t>(test.input.size()));
        }
        // Standard error is read to its end before waiting: a child blocked on a full pipe would
        // not exit.
        auto errors = read_all(child->stderr_pipe().get());
        auto status = child->wait_for_exit();
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, 3);
        // Just a part is compared, since the full message can hold details such as the file path.
        EXPECT_NE(errors.find(test.message), std::string::npos) << errors;
    }
}

}
