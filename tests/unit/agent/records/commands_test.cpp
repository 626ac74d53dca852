/*
 * Drives the chat commands through the dispatcher with JSON payloads and checks the exact text
 * that comes back. The helper call() turns a reply into one string, with failures marked by an
 * "error: " prefix, and call_json() parses the successful ones. The tests cover the shape of the
 * answers, the texts of rejections, and a chat's life from creation to deletion.
 */
#include "app/command_table.hpp"
#include "tests/unit/store/store_test_app.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

// Calls one command through the dispatcher as the page would and returns its answer:
// the result JSON, or "error: " and the rejection's message.
std::string call(StoreTestApp& app, const char* name, const char* payload)
{
    std::optional<CommandReply> answer;
    // The callback writes to a local by reference, so the reply has to arrive before this function
    // returns. The check after the dispatch holds commands to that.
    Invocation invocation { name, nlohmann::json::parse(payload),
        ReplyChannel([&](CommandReply reply) { answer = std::move(reply); }), &app.handle };
    EXPECT_TRUE(dispatch_command(std::move(invocation))) << name;
    EXPECT_TRUE(answer.has_value()) << name << " answers before it returns";
    if (!answer)
        return "no answer";
    // A rejection is itself a JSON string, so it is parsed to drop the quotes and escapes before
    // the prefix goes on.
    return answer->ok ? answer->json : "error: " + nlohmann::json::parse(answer->json).get<std::string>();
}

// For calls expected to succeed. A rejection is recorded as a failure and becomes JSON null,
// because parsing the "error: " text would throw and hide the message.
nlohmann::json call_json(StoreTestApp& app, const char* name, const std::string& payload)
{
    auto answer = call(app, name, payload.c_str());
    EXPECT_EQ(answer.rfind("error: ", 0), std::string::npos) << name << ": " << answer;
    return nlohmann::json::parse(answer.rfind("error: ", 0) == 0 ? "null" : answer);
}

} // namespace

TEST(AgentChatCommands, AddMessageThroughTheDispatcherAnswersInTheRecordsShape)
{
    StoreTestApp app;
    auto answer = call(
        app, "add_message", R"({"accountId":"gmail:a@example.com","role":"user","content":"  Hello  "})");
    auto message = nlohmann::json::parse(answer);
    const std::string id = message["id"], chat_id = message["chatId"], created_at = message["createdAt"];
    // The raw text is compared because nlohmann::json sorts keys when parsing, which would hide
    // their order. The id and stamp values differ from run to run, so they are taken from the
    // answer itself. The content has lost its outer blanks, in the text part as well.
    EXPECT_EQ(answer,
        R"({"id":")" + id + R"(","chatId":")" + chat_id
            + R"(","role":"user","content":"Hello",)"
              R"("parts":[{"text":"Hello","type":"text"}],"createdAt":")"
            + created_at + R"("})")
        << "keys in record order, parts with sorted keys, compact";

    auto chats = call(app, "list_chat", R"({"accountId":"gmail:a@example.com"})");
    auto listed = nlohmann::json::parse(chats);
    ASSERT_EQ(listed.size(), 1u);
    // The message was sent without a chatId, so a chat was created and titled from its content.
    // Its updatedAt and lastMessageAt must both equal the message's createdAt; the chat's own
    // createdAt is only copied from the list.
    EXPECT_EQ(chats,
        R"([{"id":")" + chat_id + R"(","title":"Hello","createdAt":")"
            + listed[0]["createdAt"].get<std::string>() + R"(","updatedAt":")" + created_at
            + R"(","lastMessageAt":")" + created_at + R"(","archivedAt":null}])");

    auto activity = call_json(
        app, "list_agent_activity", R"({"accountId":"gmail:a@example.com","chatId":")" + chat_id + R"("})");
    ASSERT_EQ(activity.size(), 1u);
    EXPECT_EQ(activity[0]["kind"], "chat_message");
    EXPECT_EQ(activity[0]["status"], "succeeded");
    EXPECT_EQ(activity[0]["summary"], "Saved local chat message");
    EXPECT_EQ(activity[0]["chatId"], chat_id);
    EXPECT_EQ(activity[0]["messageId"], id);
    EXPECT_EQ(activity[0]["metadata"], nullptr);
    EXPECT_EQ(activity[0]["completedAt"], activity[0]["createdAt"]);
}

TEST(AgentChatCommands, RejectWithTheStoresOrTheReadersText)
{
    StoreTestApp app;
    auto theirs = call_json(app, "create_chat_record", R"({"accountId":"gmail:b@example.com","title":null})");
    ASSERT_EQ(theirs["title"], "New chat");
    const std::string their_chat = theirs["id"];
    struct Case {
        const char* name;
        std::string payload;
        const char* expected;
    };
    // Leaves the object open, so that each case can append its own fields and the closing brace.
    const std::string mine = R"({"accountId":"gmail:a@example.com","chatId":")" + their_chat + R"(")";
    // The first five cases use another account's chat. The blank title is sent with an unknown
    // chat id, which shows that the title is tested first. Role names are case-sensitive, so
    // "User" is refused just like an unknown word, and a parts value that is an object instead of
    // an array counts as an empty message.
    const Case cases[] = {
        { "list_message", mine + "}", "error: Chat not found" },
        { "rename_chat", mine + R"(,"title":"Mine"})", "error: Chat not found" },
        { "delete_chat", mine + "}", "error: Chat not found" },
        { "list_agent_activity", mine + "}", "error: Chat not found" },
        { "add_message_parts", mine + R"(,"role":"tool","parts":[{"type":"text","text":"x"}]})",
            "error: Chat not found" },
        { "rename_chat", R"({"accountId":"gmail:a@example.com","chatId":"nope","title":"\t "})",
            "error: Chat title cannot be empty" },
        { "add_message", R"({"accountId":"gmail:a@example.com","role":"User","content":"x"})",
            "error: invalid args `role` for command `add_message`: unknown variant `User`, expected one of "
            "`user`, `assistant`, `system`, `tool`" },
        { "add_message", R"({"accountId":"gmail:a@example.com","role":"moderator","content":"x"})",
            "error: invalid args `role` for command `add_message`: unknown variant `moderator`, expected one "
            "of `user`, `assistant`, `system`, `tool`" },
        { "add_message", R"({"accountId":"gmail:a@example.com","role":"user","content":"   "})",
            "error: Message cannot be empty" },
        { "add_message_parts", R"({"accountId":"gmail:a@example.com","role":"user","parts":{}})",
            "error: Message cannot be empty" },
        { "list_chat", R"({})",
            "error: invalid args `accountId` for command `list_chat`: command list_chat missing required key "
            "accountId" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(call(app, c.name, c.payload.c_str()), c.expected) << c.name << " " << c.payload;
    // This matters most for the rejected messages without a chatId, since an accepted one would
    // have created a chat.
    EXPECT_EQ(call(app, "list_chat", R"({"accountId":"gmail:a@example.com"})"), "[]")
        << "nothing was stored by the rejected calls";
}

TEST(AgentChatCommands, RenameListAndDeleteAChatOfOnesOwn)
{
    StoreTestApp app;
    auto chat = call_json(
        app, "create_chat_record", R"({"accountId":"gmail:a@example.com","title":"  Weekly review  "})");
    const std::string id = chat["id"];
    const std::string target = R"({"accountId":"gmail:a@example.com","chatId":")" + id + R"(")";
    // The part has no text, so the message's content is expected to fall back to the tool's name,
    // "archive".
    call_json(app, "add_message_parts",
        target + R"(,"role":"assistant","parts":[{"type":"tool_call","tool":"archive"}]})");
    auto renamed = call_json(app, "rename_chat", target + R"(,"title":"  Plans  "})");
    EXPECT_EQ(renamed["title"], "Plans");
    auto messages = call_json(app, "list_message", target + "}");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0]["content"], "archive");
    EXPECT_EQ(messages[0]["role"], "assistant");
    EXPECT_EQ(call(app, "delete_chat", (target + "}").c_str()), "null");
    // Once the chat is gone its owner gets the same answer as a stranger would, not an empty list.
    EXPECT_EQ(call(app, "list_message", (target + "}").c_str()), "error: Chat not found");
    EXPECT_EQ(call(app, "list_chat", R"({"accountId":"gmail:a@example.com"})"), "[]");
}
