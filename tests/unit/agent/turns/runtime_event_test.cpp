/*
 * Checks the JSON text that agent runtime events put on the event sink, down to key order, null
 * fields and damaged text. Most events pass through emitted(), which sends one through a fresh
 * application and returns the recorded payload. The output limit is instead checked on the event
 * that tool_completed_event returns, before anything is written as JSON. The last test swaps in a
 * sink that throws, to show that a failed delivery does not reach the caller.
 */
#include "agent/turns/runtime_event.hpp"
#include "turns_test_app.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Builds a new application for each call, so the sink starts empty and exactly one recorded event
// is expected. The channel name is checked here once for all callers, which then compare only the
// payload.
std::string emitted(const AgentRuntimeEvent& event)
{
    TurnsTestApp app;
    emit_agent_runtime_event(app.handle, event);
    auto events = app.events.events();
    EXPECT_EQ(events.size(), 1u);
    // EXPECT_EQ lets the function go on after a failure, so an empty list must be caught before
    // events[0] is read.
    if (events.empty())
        return "";
    EXPECT_EQ(events[0].name, "agent-runtime-event");
    return events[0].payload;
}

// Repeats a whole piece, which std::string's count constructor cannot do for a character of
// several bytes: 1500 times "é" gives 3000 bytes.
std::string repeated(std::string_view piece, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += piece;
    return text;
}

}

TEST(AgentRuntimeEvent, WritesTypeFirstAndTheFieldsInTheirOrder)
{
    struct Case {
        AgentRuntimeEvent event;
        const char* expected;
    };
    // The events' own keys keep a fixed order with "type" first, while the keys inside "arguments"
    // come out sorted: "threadId" is given before "a" but written after it. A null argument value
    // stays null and an empty object stays {}. Display fields that were not set are written as
    // null, so the page finds the same keys on every card here.
    const Case cases[] = {
        { TurnStartedEvent { "c" }, R"({"type":"turnStarted","chatId":"c"})" },
        { TextDeltaEvent { "c", " hi " }, R"({"type":"textDelta","chatId":"c","text":" hi "})" },
        { ThinkingDeltaEvent { "c", "hm" }, R"({"type":"thinkingDelta","chatId":"c","text":"hm"})" },
        { ToolStartedEvent { "c", "gmail_get_thread", { { "threadId", "t" }, { "a", 1 } },
              { .kind = ToolCardKind::ReadThread,
                  .primary = "p",
                  .rows = { { ToolCardRowKey::Thread, "t" } },
                  .thread_id = "t" } },
            R"({"type":"toolStarted","chatId":"c","tool":"gmail_get_thread","arguments":{"a":1,"threadId":"t"},"display":{"actionUrl":null,"domain":null,"kind":"read_thread","primary":"p","primaryIsPlaceholder":false,"rows":[{"key":"thread","label":"Thread","value":"t"}],"secondary":null,"sender":null,"senderEmail":null,"subject":null,"threadId":"t","unsubscribeAction":null,"unsubscribeId":null,"unsubscribeUrl":null}})" },
        { ToolApprovalRequestedEvent { "c", "approval_1", "msg_1", "archive_thread", nullptr, {} },
            R"({"type":"toolApprovalRequested","chatId":"c","requestId":"approval_1","messageId":"msg_1","tool":"archive_thread","arguments":null,"display":{"actionUrl":null,"domain":null,"kind":"thread_only","primary":null,"primaryIsPlaceholder":false,"rows":[],"secondary":null,"sender":null,"senderEmail":null,"subject":null,"threadId":null,"unsubscribeAction":null,"unsubscribeId":null,"unsubscribeUrl":null}})" },
        { tool_completed_event("c", "list_rules", nlohmann::json::object(), true, "{\"rules\":[]}",
              { .kind = ToolCardKind::ListRules, .primary = "Listed rules", .secondary = "0 active rules" }),
            R"({"type":"toolCompleted","chatId":"c","tool":"list_rules","arguments":{},"success":true,"output":"{\"rules\":[]}","display":{"actionUrl":null,"domain":null,"kind":"list_rules","primary":"Listed rules","primaryIsPlaceholder":false,"rows":[],"secondary":"0 active rules","sender":null,"senderEmail":null,"subject":null,"threadId":null,"unsubscribeAction":null,"unsubscribeId":null,"unsubscribeUrl":null}})" },
        { TurnCompletedEvent { "c" }, R"({"type":"turnCompleted","chatId":"c"})" },
        { TurnFailedEvent { "c", "Agent turn cancelled." },
            R"({"type":"turnFailed","chatId":"c","error":"Agent turn cancelled."})" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(emitted(c.event), c.expected);
}

TEST(AgentRuntimeEvent, CutsToolOutputOnceAtTwelveHundredScalars)
{
    struct Case {
        const char* name;
        std::string output;
        std::string expected;
    };
    // The limit counts characters, not bytes. With 1199 letters the emoji is number 1200, so its
    // four bytes stay whole, "yz" is dropped and the dots follow. Likewise 1500 two-byte letters
    // shrink to 1200, which is 2400 bytes plus the dots.
    const Case cases[] = {
        { "5000 letters", std::string(5000, 'x'), std::string(1200, 'x') + "..." },
        { "exactly 1200", std::string(1200, 'x'), std::string(1200, 'x') },
        { "an emoji at the cut", std::string(1199, 'x') + "\xF0\x9F\x98\x80" + "yz",
            std::string(1199, 'x') + "\xF0\x9F\x98\x80..." },
        { "1500 two-byte letters", repeated("é", 1500), repeated("é", 1200) + "..." },
        // Cut once: an output that already ends in "..." is not cut again.
        { "1203 with dots", std::string(1200, 'x') + "...", std::string(1200, 'x') + "..." },
    };
    for (const auto& c : cases) {
        auto event = tool_completed_event("c", "t", nullptr, true, c.output, {});
        EXPECT_EQ(event.output, c.expected) << c.name;
    }
}

TEST(AgentRuntimeEvent, WritesIllFormedUtf8AsReplacementCharacters)
{
    // The byte FF can never occur in UTF-8, so it turns into U+FFFD, the bytes EF BF BD, and the
    // letters around it survive. The literals are split before "b" because a hex escape would
    // otherwise take that letter as one more digit.
    EXPECT_EQ(emitted(TextDeltaEvent { "c",
                  "a\xFF"
                  "b" }),
        "{\"type\":\"textDelta\",\"chatId\":\"c\",\"text\":\"a\xEF\xBF\xBD"
        "b\"}");
}

TEST(AgentRuntimeEvent, DropsAFailingDelivery)
{
    struct ThrowingSink final : EventSink {
        void emit(std::string, std::string) override { throw std::runtime_error("page gone"); }
    };
    TurnsTestApp app;
    ThrowingSink sink;
    AppHandle handle { app.settings, app.paths, app.credentials, sink, app.opener, app.runtime, app.clock,
        app.sign_in };
    EXPECT_NO_THROW(emit_agent_runtime_event(handle, TurnStartedEvent { "c" }));
}
