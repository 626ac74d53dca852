#pragma once

#include "agent/providers/ollama/worker_connection.hpp"
#include "platform/child_process.hpp"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

// One line of a scenario round's chat stream: the assistant's `message`, the last one when `done`.
inline nlohmann::json stream_chunk(nlohmann::json message, bool done = false)
{
    message["role"] = "assistant";
    return { { "line", { { "message", message }, { "done", done } } } };
}

// A turn that writes "Hello" (after `thinking`, if given), asks for list_rules, and closes with
// " You have no rules." once it has the result.
inline nlohmann::json list_rules_round_trip(const char* thinking = nullptr)
{
    auto first = nlohmann::json::array();
    if (thinking)
        first.push_back(stream_chunk({ { "content", "" }, { "thinking", thinking } }));
    first.push_back(stream_chunk({ { "content", "Hello" } }));
    first.push_back(stream_chunk({ { "content", "" },
        { "tool_calls",
            nlohmann::json::array({ { { "id", "call_1" },
                { "function",
                    { { "name", "list_rules" }, { "arguments", nlohmann::json::object() } } } } }) } }));
    first.push_back(stream_chunk({ { "content", "" } }, true));
    return { { "rounds",
        nlohmann::json::array({ { { "chunks", first } },
            { { "chunks",
                nlohmann::json::array({ stream_chunk({ { "content", " You have no rules." } }),
                    stream_chunk({ { "content", "" } }, true) }) } } }) } };
}

// A turn that writes "Hel" and then keeps the answer open.
inline nlohmann::json stalls_after_hel()
{
    return { { "rounds",
        nlohmann::json::array(
            { { { "chunks", nlohmann::json::array({ stream_chunk({ { "content", "Hel" } }) }) },
                { "stall", true } } }) } };
}

// The fake Ollama as its own program, on a port it prints, playing `scenario` until the test ends.
class FakeOllamaProgram {
public:
    FakeOllamaProgram(const std::filesystem::path& folder, const nlohmann::json& scenario)
    {
        auto file = folder / "scenario.json";
        std::ofstream(file) << scenario.dump();
        ChildSpec spec { "node",
            { FAKE_OLLAMA, "--port", "0", "--parent-pid", std::to_string(::getpid()), "--scenario",
                file.string() } };
        spec.stdin_to = ChildStream::Null;
        spec.stderr_to = ChildStream::Inherit;
        auto child = ChildProcess::spawn(spec);
        if (!child)
            throw std::runtime_error(child.error().message);
        m_child.emplace(std::move(*child));
        std::string line;
        char c;
        while (::read(m_child->stdout_pipe().get(), &c, 1) == 1 && c != '\n')
            line += c;
        m_port = static_cast<std::uint16_t>(std::stoi(line.substr(line.find('=') + 1)));
    }

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }

    // What the fake received so far, asked over its control route on `app`'s run time.
    template <typename App> nlohmann::json log(App& app) const
    {
        auto answer = app.run(exchange_with_worker({ m_port, "" }, "GET", "/_fake/log", std::string(),
            { std::chrono::milliseconds(2'000), std::nullopt }));
        return nlohmann::json::parse(std::get<0>(answer)->body);
    }

    // The bodies of the chat requests received so far, oldest first.
    template <typename App> nlohmann::json chat_bodies(App& app) const
    {
        auto bodies = nlohmann::json::array();
        for (const auto& entry : log(app))
            if (entry.value("path", "") == "/api/chat" && entry.contains("method"))
                bodies.push_back(entry["body"]);
        return bodies;
    }

private:
    std::optional<ChildProcess> m_child;
    std::uint16_t m_port = 0;
};
