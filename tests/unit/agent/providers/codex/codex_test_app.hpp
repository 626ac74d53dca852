#pragma once

#include "agent/providers/codex/app_server.hpp"
#include "agent/providers/codex/codex_turn.hpp"
#include "agent/tools/availability.hpp"
#include "agent/turns/active_turns.hpp"
#include "tests/unit/agent/tools/tools_test_app.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

// The stand-in app-server of tests/fakes/codex, chosen through TALLOWMERE_CODEX_PATH, with the
// scenario it plays and the log of what it received.
class FakeCodex {
public:
    explicit FakeCodex(const std::filesystem::path& folder)
        : m_scenario(folder / "scenario.json")
        , m_log(folder / "codex.log")
    {
        // A write to a child that died must come back as an error, not end the test.
        ::signal(SIGPIPE, SIG_IGN);
        ::setenv("TALLOWMERE_CODEX_PATH", FAKE_CODEX, 1);
        ::setenv("FAKE_CODEX_SCENARIO", m_scenario.c_str(), 1);
        ::setenv("FAKE_CODEX_LOG", m_log.c_str(), 1);
    }
    ~FakeCodex()
    {
        ::unsetenv("TALLOWMERE_CODEX_PATH");
        ::unsetenv("FAKE_CODEX_SCENARIO");
        ::unsetenv("FAKE_CODEX_LOG");
    }

    void play(const nlohmann::json& steps) const
    {
        std::ofstream(m_scenario) << nlohmann::json { { "steps", steps } }.dump();
    }

    // Every entry of the log, in order. The fake may be writing a line as the test reads: only the
    // lines ended by their line feed are there yet.
    std::vector<nlohmann::json> entries() const
    {
        std::ifstream file(m_log, std::ios::binary);
        std::string text { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
        std::vector<nlohmann::json> entries;
        for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            entries.push_back(nlohmann::json::parse(text.substr(start, end - start)));
        return entries;
    }

    // The lines the fake received, verbatim, in order.
    std::vector<std::string> lines() const
    {
        std::vector<std::string> lines;
        for (const auto& entry : entries())
            if (entry.contains("line"))
                lines.push_back(entry["line"].get<std::string>());
        return lines;
    }

    // The pid of every fake started, and of every grandchild it spawned.
    std::vector<pid_t> processes() const
    {
        std::vector<pid_t> pids;
        for (const auto& entry : entries()) {
            if (entry.contains("argv"))
                pids.push_back(entry["pid"].get<pid_t>());
            if (entry.contains("grandchild"))
                pids.push_back(entry["grandchild"].get<pid_t>());
        }
        return pids;
    }

    // Every process the fake ever was or started is gone: no process, no zombie. The fake is reaped
    // by the turn itself; an orphaned grandchild, killed with the fake's group, by init a moment
    // later, so that is waited for.
    void expect_all_gone() const
    {
        for (pid_t pid : processes()) {
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (std::filesystem::exists("/proc/" + std::to_string(pid))
                && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            errno = 0;
            EXPECT_EQ(::kill(pid, 0), -1) << "process " << pid << " is still there";
            EXPECT_EQ(errno, ESRCH) << "process " << pid;
            EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid))) << "process " << pid;
        }
    }

private:
    std::filesystem::path m_scenario;
    std::filesystem::path m_log;
};

// A limit for the app-server shorter than the product's, yet long enough for Node to start on a
// loaded machine (5 s was not, under a full test run beside other builds).
inline constexpr std::chrono::milliseconds codex_test_patience { 20'000 };

// The turn's limits at that patience. Tests of a timeout pass their own.
inline TurnTimings codex_test_timings(std::chrono::milliseconds request = codex_test_patience,
    std::chrono::milliseconds message = codex_test_patience)
{
    TurnTimings timings;
    timings.codex_request = request;
    timings.codex_message = message;
    return timings;
}

// The opening of every scenario up to a running turn of thread "T1".
inline nlohmann::json opening_steps(nlohmann::json turn_result = { { "turn", { { "id", "turn-1" } } } })
{
    return nlohmann::json::array({
        { { "expect", "initialize" }, { "result", nlohmann::json::object() } },
        { { "expect", "initialized" } },
        { { "expect", "thread/start" }, { "result", { { "thread", { { "id", "T1" } } } } } },
        { { "expect", "turn/start" }, { "result", std::move(turn_result) } },
    });
}

// `opening` followed by `rest`.
inline nlohmann::json steps_after(nlohmann::json opening, const nlohmann::json& rest)
{
    for (const auto& step : rest)
        opening.push_back(step);
    return opening;
}

inline nlohmann::json notify_step(std::string method, nlohmann::json params)
{
    return { { "notify", std::move(method) }, { "params", std::move(params) } };
}

inline const nlohmann::json turn_completed_step
    = notify_step("turn/completed", { { "turn", { { "status", "completed" } } } });

// A configured account with a chat, and one Codex turn of it as the turn command would start it:
// registered in the running-turn registry under its own token.
struct CodexTurnApp {
    CodexTurnApp()
    {
        app.settings.version = "9.8.7";
        app.configure({ AgentCapability::Read, AgentCapability::Label, AgentCapability::Archive });
        chat = app.start_chat();
    }

    struct Running {
        std::future<Result<AgentTurnOutcome>> outcome;
        std::optional<CancelSender> sender;
    };

    // Starts a turn with `input`; the registry entry goes when the turn ends.
    Running start(std::string input = "Hello there", AgentApprovalMode mode = AgentApprovalMode::Auto,
        TurnTimings timings = codex_test_timings())
    {
        auto signal = make_cancel_signal();
        auto context = std::make_shared<AgentToolContext>(app.context(chat, mode, signal.receiver));
        context->timings = timings;
        auto token = register_active_turn(context->account_key.text, chat.chat_id, signal.sender);
        EXPECT_TRUE(token.has_value());
        context->turn_token = *token;
        auto body = [](std::shared_ptr<AgentToolContext> context,
                        std::string input) -> Task<Result<AgentTurnOutcome>> {
            auto tools = tool_list_for_turn(context->config);
            auto outcome = co_await run_codex_conversation(*context, tools, std::move(input));
            unregister_active_turn(context->account_key.text, context->chat_id, context->turn_token);
            co_return outcome;
        };
        return { app.start(body(context, std::move(input))), signal.sender };
    }

    Result<AgentTurnOutcome> run(std::string input = "Hello there",
        AgentApprovalMode mode = AgentApprovalMode::Auto, TurnTimings timings = codex_test_timings())
    {
        auto running = start(std::move(input), mode, timings);
        running.sender.reset();
        return wait(running);
    }

    static Result<AgentTurnOutcome> wait(Running& running)
    {
        if (running.outcome.wait_for(std::chrono::seconds(90)) != std::future_status::ready)
            return Error { "the turn did not end" };
        return running.outcome.get();
    }

    // The texts of the textDelta events, in order.
    std::vector<std::string> text_deltas() const
    {
        std::vector<std::string> texts;
        for (const auto& event : app.agent_events.all())
            if (event["type"] == "textDelta")
                texts.push_back(event["text"].get<std::string>());
        return texts;
    }

    ToolsTestApp app;
    ChatStart chat;
};
