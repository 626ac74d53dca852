/*
 * Checks both directions of the worker protocol: parse_worker_event for the lines the worker
 * sends, and the three functions that write the bodies sent to it. Parsed events are flattened to
 * short strings by described, so one table covers good and bad lines alike. The bodies are
 * compared as exact text, because key order is part of what is tested. Depth and length limits
 * have tests of their own with generated input.
 */
#include "agent/providers/ollama/worker_protocol.hpp"

#include <gtest/gtest.h>

namespace {

std::string described(const Result<AgentWorkerEvent>& event)
{
    if (!event)
        return "error: " + event.error().message;
    // std::visit needs an overload for every variant, so a new event type does not compile until
    // it is described here.
    struct Describe {
        std::string operator()(const WorkerTextDelta& e) const { return "text " + e.text; }
        std::string operator()(const WorkerReasoningDelta& e) const { return "reasoning " + e.text; }
        std::string operator()(const WorkerToolRequest& e) const
        {
            return "tool " + e.request_id + " " + e.tool + " " + e.tool_call_id.value_or("<none>") + " "
                + e.arguments.dump();
        }
        std::string operator()(const WorkerCompleted&) const { return "completed"; }
        std::string operator()(const WorkerFailed& e) const { return "failed " + e.error; }
    };
    return std::visit(Describe {}, *event);
}

}

TEST(ParseWorkerEvent, ReadsTheFiveVariantsAndRefusesAnythingElse)
{
    struct Case {
        const char* line;
        const char* expected;
    };
    // Unknown keys and blanks around the object are ignored, and a toolCallId may be null or
    // absent. The type must match in case, and a repeated key is refused instead of the last one
    // winning.
    const Case cases[] = {
        { R"({"type":"textDelta","text":"Hi "})", "text Hi " },
        { R"({"type":"reasoningDelta","text":"hm","extra":1})", "reasoning hm" },
        { R"({"type":"toolRequest","requestId":"r1","tool":"list_rules","toolCallId":"c1","arguments":{"a":1}})",
            R"(tool r1 list_rules c1 {"a":1})" },
        { R"({"type":"toolRequest","requestId":"r1","tool":"list_rules","toolCallId":null})",
            "tool r1 list_rules <none> null" },
        { R"({"type":"toolRequest","requestId":"r1","tool":"list_rules"})",
            "tool r1 list_rules <none> null" },
        { R"({"type":"completed","usage":{"tokens":5}})", "completed" },
        { R"(  {"type":"error","error":"Ollama is not reachable."}  )", "failed Ollama is not reachable." },
        { R"({"type":"Completed"})",
            "error: Invalid agent worker event: unknown variant `Completed`, expected one of `textDelta`, "
            "`reasoningDelta`, `toolRequest`, `completed`, `error`" },
        { R"({"text":"x"})", "error: Invalid agent worker event: missing field `type`" },
        { R"({"type":"textDelta"})", "error: Invalid agent worker event: missing field `text`" },
        { R"({"type":"textDelta","text":"a","text":"b"})",
            "error: Invalid agent worker event: duplicate field `text`" },
        { R"({"type":"textDelta","text":5})",
            "error: Invalid agent worker event: invalid type: integer `5`, expected a string" },
        { R"({"type":"toolRequest","tool":"list_rules"})",
            "error: Invalid agent worker event: missing field `requestId`" },
        { R"({"type":"toolRequest","requestId":"r","tool":"t","toolCallId":3})",
            "error: Invalid agent worker event: invalid type: integer `3`, expected a string or null" },
        { R"(["textDelta"])",
            "error: Invalid agent worker event: invalid type: sequence, expected an object" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(described(parse_worker_event(c.line)), c.expected) << c.line;
}

TEST(ParseWorkerEvent, RefusesTwoObjectsOnOneLine)
{
    auto event = parse_worker_event(R"({"type":"completed"} {"type":"completed"})");
    ASSERT_FALSE(event);
    // Only the prefix is fixed; the rest is the parser's wording.
    EXPECT_TRUE(event.error().message.starts_with("Invalid agent worker event: ")) << event.error().message;
}

// A model's tool call nested past what the executor takes still reaches the executor (which refuses
// it to the model); a line no stack could copy is refused whole, unbuilt.
TEST(ParseWorkerEvent, PassesADeepCallOnToTheExecutorButRefusesALineFarDeeper)
{
    // Nests the given number of arrays inside the arguments object, which itself sits in the event
    // object: 70 levels here make 72 in all.
    auto tool_line = [](std::size_t levels) {
        return R"({"type":"toolRequest","requestId":"r1","tool":"gmail_trash_thread","arguments":{"threadId":"t1","extra":)"
            + std::string(levels, '[') + std::string(levels, ']') + "}}";
    };
    auto deep = parse_worker_event(tool_line(70));
    ASSERT_TRUE(deep) << deep.error().message;
    // Reading a neighbouring key shows that the arguments arrived whole and were not emptied
    // because of their depth.
    EXPECT_EQ(std::get<WorkerToolRequest>(*deep).arguments["threadId"], "t1");

    // 200,000 levels take only about 400,000 bytes, far below 16 MiB, so it is the depth that gets
    // this line refused.
    auto far = parse_worker_event(tool_line(200'000));
    ASSERT_FALSE(far);
    EXPECT_EQ(far.error().message,
        "Invalid agent worker event: it is nested deeper than 64 levels or larger than 16 MiB");
}

TEST(WorkerBodies, AreWrittenByteForByte)
{
    // The values are given by position: run, account, chat, model, system text, prompt and tools,
    // the same order as the keys in the body.
    WorkerTurnRequest request { "ollama_run_1_00", "gmail:ada@example.com", "chat_1", "m1", "sys", "hi",
        nlohmann::ordered_json::parse(R"([{"name":"list_rules","title":"List rules"}])") };
    EXPECT_EQ(worker_turn_request_body(request),
        R"({"runId":"ollama_run_1_00","accountId":"gmail:ada@example.com","chatId":"chat_1","modelId":"m1",)"
        R"("system":"sys","prompt":"hi","tools":[{"name":"list_rules","title":"List rules"}]})");
    // Here the keys come out in alphabetical order and not in the order of the arguments.
    EXPECT_EQ(worker_tool_result_body("run", "req", true, "[]"),
        R"({"output":"[]","requestId":"req","runId":"run","success":true})");
    EXPECT_EQ(worker_cancel_body("run"), R"({"runId":"run"})");
}

TEST(WorkerBodies, ToolOutputIsCutAtSixteenThousandCharacters)
{
    // "é" takes two bytes in UTF-8, so this is 20,000 characters in 40,000 bytes. A cut that
    // counted bytes would keep only 8,000 of them.
    std::string output;
    for (int i = 0; i < 20'000; ++i)
        output += "é";
    auto body = nlohmann::json::parse(worker_tool_result_body("run", "req", false, output));
    std::string expected;
    for (int i = 0; i < 16'000; ++i)
        expected += "é";
    // The dots come on top of the 16,000 characters and are not counted among them.
    EXPECT_EQ(body["output"], expected + "...");
    EXPECT_EQ(body["success"], false);
}
