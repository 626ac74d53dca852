/*
 * Checks how Ollama's model list is read and fetched. A table feeds raw bodies to
 * read_ollama_models, and the other tests run list_ollama_models against a scripted HTTP server or
 * a closed port. Both paths end in described, which flattens a result to one string so that
 * success and failure compare alike. The server has to be up before the app is built, because its
 * origin goes into the app's settings. A refused connection and a stalled one give the same
 * message, so the last two tests tell them apart by the time taken.
 */
#include "agent/providers/ollama/models.hpp"
#include "commands/reply.hpp"

#include "tests/fakes/scripted_http_server.hpp"
#include "tests/unit/agent/providers/ollama/ollama_test_app.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <thread>

namespace {

std::string described(const Result<std::vector<OllamaModelSummary>>& result)
{
    if (!result)
        return "error: " + result.error().message;
    // The ordered type keeps the keys as reply_json wrote them; the plain json type would sort
    // them and "family" would come before "name" in the expected texts.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& summary : *result)
        list.push_back(reply_json(summary));
    return list.dump();
}

// A port on 127.0.0.1 that nobody listens on.
unsigned short closed_port()
{
    boost::asio::io_context io;
    // Port 0 lets the system pick a free one. The acceptor closes on return, so a later connect to
    // that port is refused.
    boost::asio::ip::tcp::acceptor acceptor(io, { boost::asio::ip::address_v4::loopback(), 0 });
    return acceptor.local_endpoint().port();
}

}

TEST(ReadOllamaModels, MapsEachEntryInOrderAndSaysWhatItCannotRead)
{
    struct Case {
        const char* body;
        const char* expected;
    };
    // A missing or null name falls back to the model and a missing model to the name, while an
    // entry with neither is dropped. An empty name counts as given, and duplicates stay. One value
    // of the wrong type fails the whole list.
    const Case cases[] = {
        { R"({})", "[]" },
        { R"({"models":null})", "[]" },
        { R"({"models":[]})", "[]" },
        { R"({"models":[{"model":"m1"}]})",
            R"([{"name":"m1","model":"m1","family":null,"parameterSize":null}])" },
        { R"({"models":[{"name":"a","details":{"family":"llama","parameter_size":"3B"}},{"details":{"family":"x"}},{"name":"b","model":"b:1"}]})",
            R"([{"name":"a","model":"a","family":"llama","parameterSize":"3B"},{"name":"b","model":"b:1","family":null,"parameterSize":null}])" },
        { R"({"models":[{"name":"","model":"m"}]})",
            R"([{"name":"","model":"m","family":null,"parameterSize":null}])" },
        { R"({"models":[{"name":"a"},{"name":"a"}]})",
            R"([{"name":"a","model":"a","family":null,"parameterSize":null},{"name":"a","model":"a","family":null,"parameterSize":null}])" },
        { R"({"models":[{"name":null,"model":"m","details":null,"size":5}]})",
            R"([{"name":"m","model":"m","family":null,"parameterSize":null}])" },
        { "not json", "error: Could not read Ollama models: " },
        { R"({"models":[{"name":5}]})",
            "error: Could not read Ollama models: invalid type: integer `5`, expected a string" },
        { R"({"models":"x"})",
            "error: Could not read Ollama models: invalid type: string \"x\", expected a sequence" },
    };
    for (const auto& c : cases) {
        auto text = described(read_ollama_models(c.body));
        // An expected text that ends in ": " is only a prefix, since what follows is the JSON
        // parser's own wording.
        if (std::string_view(c.expected).ends_with(": "))
            EXPECT_TRUE(text.starts_with(c.expected)) << c.body << " → " << text;
        else
            EXPECT_EQ(text, c.expected) << c.body;
    }
}

TEST(ListOllamaModels, AsksTheConfiguredOriginForItsTags)
{
    ScriptedHttpServer ollama([](const ScriptedRequest& request) {
        // A request for another path would surface as a 404 error text instead of the list.
        if (request.target != "/api/tags")
            return ScriptedAnswer { 404 };
        return ScriptedAnswer { 200, {}, R"({"models":[{"name":"qwen3:8b","model":"qwen3:8b"}]})" };
    });
    OllamaTestApp test(ollama.origin());
    EXPECT_EQ(described(test.run(list_ollama_models(test.handle))),
        R"([{"name":"qwen3:8b","model":"qwen3:8b","family":null,"parameterSize":null}])");
}

TEST(ListOllamaModels, NamesEachFailureInItsOwnWords)
{
    struct Case {
        int status;
        const char* expected;
    };
    // 599 has no standard reason phrase, so it shows the placeholder text.
    const Case cases[] = {
        { 500, "error: Ollama returned 500 Internal Server Error." },
        { 599, "error: Ollama returned 599 <unknown status code>." },
        { 404, "error: Ollama returned 404 Not Found." },
    };
    for (const auto& c : cases) {
        ScriptedHttpServer ollama([&](const ScriptedRequest&) {
            return ScriptedAnswer { c.status, {}, "{}" };
        });
        OllamaTestApp test(ollama.origin());
        EXPECT_EQ(described(test.run(list_ollama_models(test.handle))), c.expected);
    }
}

TEST(ListOllamaModels, AServerThatIsDownIsNotReachableAtOnce)
{
    OllamaTestApp test("http://127.0.0.1:" + std::to_string(closed_port()));
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(described(test.run(list_ollama_models(test.handle))), "error: Ollama is not reachable.");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1900))
        << "a refusal does not wait out the two-second limit";
}

TEST(ListOllamaModels, AServerThatStallsIsNotReachableAfterTwoSeconds)
{
    ScriptedHttpServer ollama([](const ScriptedRequest&) {
        // Three times the client's limit, so an elapsed time under 6 s proves that the client gave
        // up by itself.
        std::this_thread::sleep_for(std::chrono::milliseconds(6000));
        return ScriptedAnswer { 200, {}, "{}" };
    });
    OllamaTestApp test(ollama.origin());
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(described(test.run(list_ollama_models(test.handle))), "error: Ollama is not reachable.");
    auto waited = std::chrono::steady_clock::now() - started;
    // Leaves 100 ms of slack below the two-second limit.
    EXPECT_GE(waited, std::chrono::milliseconds(1900));
    EXPECT_LT(waited, std::chrono::milliseconds(6000)) << "gave up before the answer came";
}
