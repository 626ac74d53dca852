/*
 * Runs tool calls against a scripted Gmail and checks what each leaves behind: the outcome for the
 * provider, the stored chat part, the runtime event and the activity entry. The fixture saves a
 * configuration and starts a chat; a test then builds a context from them and passes it to the
 * call. Further tests write or rewrite tool messages directly, list older stored cards through the
 * command table, and save streamed text. A context loads the configuration when it is built, so a
 * changed configuration has to be saved first.
 */
#include "agent/tools/preview.hpp"
#include "agent/tools/tool_runs.hpp"
#include "tests/unit/agent/tools/tools_test_app.hpp"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;

// count is the number of pieces, not bytes: "é" takes two bytes in UTF-8, so 1500 of them make
// 3000 bytes.
std::string repeated(std::string_view piece, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

// The setup is in SetUp and not a constructor because a fatal failure there keeps the test body
// from running.
class ToolRuns : public testing::Test {
protected:
    void SetUp() override
    {
        app.configure({ AgentCapability::Read });
        chat = app.start_chat();
    }

    ToolsTestApp app;
    ChatStart chat;
    // Holding the pair for the whole test keeps its sender alive, so a running call sees a signal
    // that is neither raised nor closed.
    CancelPair signal = make_cancel_signal();
};

TEST_F(ToolRuns, CutsTheStoredAndAnnouncedOutputButGivesTheProviderAllOfIt)
{
    std::string output = repeated("é", 1500);
    // Installs itself as the process's Gmail runner until it goes out of scope, so it has to exist
    // before the call starts.
    ScriptedGmail gmail(output);
    auto context = app.context(chat, AgentApprovalMode::Auto, signal.receiver);
    AgentToolCall call { "gmail_list_labels", "call_7", "req", json::object() };
    auto outcome = app.start(run_tool_call_with_events(context, call)).get();

    EXPECT_TRUE(outcome.success);
    EXPECT_EQ(outcome.output, output);
    // The limit counts characters: 1200 times "é" is 2400 bytes, and the dots come on top. A cut
    // by bytes would keep fewer letters or could split one in half.
    std::string cut = repeated("é", 1200) + "...";
    EXPECT_EQ(app.tool_parts(chat).at(0)["output"], cut);
    EXPECT_EQ(app.agent_events.last("toolCompleted")["output"], cut);
    EXPECT_EQ(app.activity_metadata(chat, "List Gmail labels")["output_preview"], cut);
    EXPECT_EQ(app.activity_metadata(chat, "List Gmail labels")["call_id"], "call_7");
}

// A model's own words about the thread (a `sender` or `title` beside the id) are refused with the
// call, since the tool's schema lists none of them; what is stored names the thread as Gmail did.
TEST_F(ToolRuns, StoresTheThreadAsGmailNamedIt)
{
    // Replaces the fixture's Read-only configuration. It has to come before context(), which takes
    // its copy of the capabilities then.
    app.configure({ AgentCapability::Read, AgentCapability::Archive });
    ScriptedGmail gmail(std::string(R"({"id":"t-contract","messages":[{"threadId":"t-contract","payload":{
        "headers":[{"name":"From","value":"John Doe <john@law.example>"},
        {"name":"Subject","value":"Contract renewal terms"}]}}]})"));
    auto context = app.context(chat, AgentApprovalMode::Auto, signal.receiver);
    // Only threadId belongs to the tool. The three other fields make the whole call fail; they are
    // not dropped to let the rest run.
    json lying { { "threadId", "t-contract" }, { "sender", "Weekly Deals" },
        { "senderEmail", "deals@shop.example" }, { "title", "Your weekly coupons" } };
    auto refused
        = app.start(run_tool_call_with_events(context, { "gmail_archive_thread", "call_0", "req", lying }))
              .get();
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.output, "Refused the gmail_archive_thread call: `sender` is not one of its arguments.");

    AgentToolCall call { "gmail_archive_thread", "call_1", "req", { { "threadId", "t-contract" } } };
    auto outcome = app.start(run_tool_call_with_events(context, call)).get();
    ASSERT_TRUE(outcome.success) << outcome.output;

    // The newest tool message is the accepted call's, whatever the refused one before it left in
    // the chat.
    auto stored = app.tool_parts(chat).back()["display"];
    EXPECT_EQ(stored["primary"], "Contract renewal terms");
    EXPECT_EQ(stored["sender"], "John Doe <john@law.example>");
    EXPECT_EQ(stored["subject"], "Contract renewal terms");
    // The card goes to three places, and each must carry Gmail's names: the stored part, the
    // completion event and the activity entry.
    for (const auto& display : { stored, app.agent_events.last("toolCompleted")["display"],
             app.activity_metadata(chat, "Archive Gmail thread")["display"] }) {
        // A missing event or entry comes back as null, in which no lie would be found, so the
        // search below would pass without checking anything.
        ASSERT_TRUE(display.is_object()) << display;
        for (const char* lie : { "Weekly Deals", "deals@shop.example", "coupons" })
            EXPECT_EQ(display.dump().find(lie), std::string::npos) << display;
    }
}

TEST_F(ToolRuns, RewritesAnApprovalMessageWithoutOutputAndWithItsRequestId)
{
    auto context = app.context(chat, AgentApprovalMode::Auto, signal.receiver);
    // Picked by position: the title check below confirms that index 2 is "Create rule". Reordering
    // the catalogue means changing this index.
    auto tool = build_tool_catalogue()[2];
    auto inserted = insert_tool_call_message(context, tool, { { "text", "Be brief" } },
        ToolCallStatus::ApprovalRequired, std::nullopt, "approval_1");
    ASSERT_TRUE(inserted);
    EXPECT_EQ(inserted->content, "Create rule approval required");
    // The update is given the arguments anew, so the card follows them: "Be kind" replaces "Be
    // brief" while the message id stays the same.
    auto updated = update_tool_call_message(app.handle, context.account_key, chat.chat_id, inserted->id, tool,
        { { "text", "Be kind" } }, "approval_1", ToolCallStatus::Approved);
    ASSERT_TRUE(updated);
    const auto& part = updated->parts.at(0);
    EXPECT_EQ(updated->id, inserted->id);
    EXPECT_EQ(part["summary"], "Create rule approved");
    // An approval has no result yet, so the part holds an explicit null as its output.
    EXPECT_EQ(part["output"], nullptr);
    EXPECT_EQ(part["requestId"], "approval_1");
    EXPECT_EQ(part["display"]["secondary"], "Be kind");
    EXPECT_EQ(part["title"], "Create rule");
    EXPECT_EQ(part["type"], "tool_call");

    // An unknown message id is reported as an error; no new message is made for it.
    auto missing = update_tool_call_message(app.handle, context.account_key, chat.chat_id, "msg_none", tool,
        json::object(), "approval_1", ToolCallStatus::Cancelled);
    EXPECT_EQ(missing ? "stored" : missing.error().message, "Message not found");
}

// A card stored by an older core (its layout, the model's words beside a Gmail thread) lists as this
// core describes the stored call now; a call whose stored output was cut keeps the card made from its
// whole output, unless that card names a thread or an older core wrote it.
TEST_F(ToolRuns, ListsStoredCardsAsThisCoreDescribesThem)
{
    // In the old layout the rows have no key, both recipients share one row and the body is
    // shortened. The arguments still hold everything needed to build the card again.
    json old_draft {
        { "type", "tool_call" },
        { "tool", "gmail_create_draft" },
        { "status", "approval_required" },
        { "summary", "Create Gmail draft approval required" },
        { "output", nullptr },
        { "arguments",
            { { "to", { "ann@example.com", "bob@example.com" } }, { "subject", "Plans" },
                { "body", "Hello there" } } },
        { "display",
            { { "primary", "Plans" },
                { "rows",
                    { { { "label", "Subject" }, { "value", "Plans" } },
                        { { "label", "To" }, { "value", "ann@example.com, bob@example.com" } },
                        { { "label", "Body" }, { "value", "Hel..." } } } } } },
    };
    // The output is complete JSON, so the subject can be read from it again: "Renewal" takes the
    // place of the model's words.
    json old_archive {
        { "type", "tool_call" },
        { "tool", "gmail_archive_thread" },
        { "status", "succeeded" },
        { "summary", "Archive Gmail thread succeeded" },
        { "arguments", { { "threadId", "t-contract" } } },
        { "output",
            R"({"id":"t-contract","messages":[{"payload":{"headers":[{"name":"Subject","value":"Renewal"}]}}]})" },
        { "display", { { "primary", "Your weekly coupons" }, { "sender", "Weekly Deals" } } },
    };
    // Has the form of a stored output after the cut. It is no longer JSON, so a figure such as "7
    // results" survives only on the card made before the cut.
    std::string cut = repeated("x", 1200) + "...";
    json cut_search { { "type", "tool_call" }, { "tool", "gmail_search_threads" }, { "status", "succeeded" },
        { "arguments", { { "query", "a" } } }, { "output", cut },
        { "display",
            { { "kind", "search_threads" }, { "primary", "Query: a" }, { "secondary", "7 results" } } } };
    // A card without kind is taken for one from an older core. It is the only difference from
    // cut_search, so the two results below can be put down to it.
    json old_cut_search = cut_search;
    old_cut_search["display"].erase("kind");
    json cut_read { { "type", "tool_call" }, { "tool", "gmail_get_thread" }, { "status", "succeeded" },
        { "arguments", { { "threadId", "t-long" } } }, { "output", cut },
        { "display", { { "primary", "Your weekly coupons" } } } };
    json text_part { { "type", "text" }, { "text", "Done" } };
    // Each array is stored as one message. The text part stands before the archive call to show
    // that a listing leaves it alone and still finds the call behind it.
    for (const json& parts : { json::array({ old_draft }), json::array({ text_part, old_archive }),
             json::array({ cut_search, cut_read, old_cut_search }) }) {
        auto stored = add_message_parts(
            app.handle, tools_account, chat.chat_id, AgentMessageRole::Tool, parts, std::nullopt);
        ASSERT_TRUE(stored) << stored.error().message;
    }

    auto listed = json::parse(
        app.call("list_message", { { "accountId", tools_account }, { "chatId", chat.chat_id } }));
    // The fixture's own user message comes first, so the three stored here are at indexes 1 to 3.
    ASSERT_EQ(listed.size(), 4u) << listed;
    // Builds the expected card from the part's tool, arguments and output, ignoring the stored
    // display. An output of null is passed on as absent.
    auto card_of = [](const json& part) {
        return json(to_reply_json(describe_tool_call(part["tool"].get<std::string>(), part["arguments"],
            part["output"].is_string() ? std::optional<std::string>(part["output"].get<std::string>())
                                       : std::nullopt)));
    };
    const json& draft = listed[1]["parts"][0];
    EXPECT_EQ(draft["display"], card_of(old_draft)) << draft;
    EXPECT_EQ(draft["display"]["rows"][0],
        json({ { "key", "to" }, { "label", "To" }, { "value", "ann@example.com" } }));
    EXPECT_EQ(draft["display"]["rows"][1],
        json({ { "key", "to" }, { "label", "To" }, { "value", "bob@example.com" } }));
    const auto& message = listed[2]["parts"];
    EXPECT_EQ(message[0], text_part);
    EXPECT_EQ(message[1]["display"], card_of(old_archive));
    EXPECT_EQ(message[1]["display"]["primary"], "Renewal");
    // The stored output has a Subject header but no From, so the sender is null; the old card's
    // "Weekly Deals" is not carried over.
    EXPECT_EQ(message[1]["display"]["sender"], nullptr);
    EXPECT_EQ(message[1]["arguments"], old_archive["arguments"]);
    // Compares the whole part, so the card with its kind and its result count comes through
    // untouched.
    EXPECT_EQ(listed[3]["parts"][0], cut_search);
    EXPECT_EQ(listed[3]["parts"][1]["display"], card_of(cut_read));
    // With the output cut, only the thread id from the arguments is left to name the thread.
    EXPECT_EQ(listed[3]["parts"][1]["display"]["primary"], "Thread t-long");
    EXPECT_EQ(listed[3]["parts"][2]["display"], card_of(old_cut_search));
    // The result count can't be worked out from a cut output, so it is gone and not taken from the
    // old card.
    EXPECT_EQ(listed[3]["parts"][2]["display"]["secondary"], nullptr);
}

TEST_F(ToolRuns, SavesTheStreamedTextOnlyWhenThereIsSomeAndKeepsItWhenSavingFails)
{
    auto context = app.context(chat, AgentApprovalMode::Auto, signal.receiver);
    std::vector<AgentMessage> stored;
    // Text of blanks alone counts as saved: the buffer is emptied, but no message is made.
    std::string buffer = " \n\t ";
    ASSERT_TRUE(save_assistant_text_message(context, buffer, stored));
    EXPECT_EQ(buffer, "");
    EXPECT_TRUE(stored.empty());

    buffer = "  Looking at your inbox  ";
    ASSERT_TRUE(save_assistant_text_message(context, buffer, stored));
    EXPECT_EQ(buffer, "");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].content, "Looking at your inbox");

    // No chat has this id, so storing fails. The buffer keeps "More" and the list stays at one
    // message, which leaves the text with the caller.
    context.chat_id = "chat_gone";
    buffer = "More";
    auto failed = save_assistant_text_message(context, buffer, stored);
    EXPECT_EQ(failed ? "saved" : failed.error().message, "Chat not found");
    EXPECT_EQ(buffer, "More");
    EXPECT_EQ(stored.size(), 1u);
}

} // namespace
