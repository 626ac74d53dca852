/*
 * Follows agent chat messages from their parts through storage to the listed reply, along with the
 * chat titles, stamps and activity entries that change with them. Most tests add messages through
 * the app's handle, which creates a chat when none is given, and then list them again to see what
 * was stored. Others work on an open account database, to append parts directly or to alter rows
 * between two calls. Limits are tested from both sides: a long assistant reply is cut when added,
 * and a message that cannot be read is listed as a note so that the chat stays usable.
 */
#include "agent/records/activity.hpp"
#include "agent/records/chat.hpp"
#include "agent/records/message.hpp"
#include "commands/reply.hpp"
#include "store/account_database.hpp"
#include "tests/unit/store/store_test_app.hpp"

#include <gtest/gtest.h>

namespace {

constexpr std::string_view account = "gmail:a@example.com";

// `error()` is called just when the check fails, since gtest builds the streamed message only
// then. The value is moved out, so T need not be copyable.
template <typename T> T expect_value(Result<T> result)
{
    EXPECT_TRUE(result.has_value()) << result.error().message;
    return std::move(result).value();
}

nlohmann::json json(const char* text)
{
    return nlohmann::json::parse(text);
}

AgentChat only_chat(const StoreTestApp& app)
{
    auto chats = expect_value(list_chat(app.handle, account));
    EXPECT_EQ(chats.size(), 1u);
    // An empty chat stands in when the list is empty, because `front()` on an empty vector is
    // undefined. The caller's own checks then fail as well.
    return chats.empty() ? AgentChat {} : chats.front();
}

} // namespace

TEST(MessageTextFromParts, JoinsTextsAndToolSummariesAndIgnoresTheRest)
{
    struct Case {
        const char* parts;
        const char* content;
    };
    // Texts are joined by a line feed, and a tool call gives its summary or, lacking one, its tool
    // name. A summary that is an empty string still counts, so the fourth case begins with a line
    // feed. A result that is blank as a whole becomes empty, but ` x ` keeps its blanks. Entries
    // of the wrong type are passed over without an error.
    const Case cases[] = {
        { R"([{"type":"text","text":"a"},{"type":"image","url":"x"},{"type":"text","text":"b"}])", "a\nb" },
        { R"([{"type":"tool_call","tool":"archive"}])", "archive" },
        { R"([{"type":"tool_call","tool":"archive","summary":"Archive 3 threads"}])", "Archive 3 threads" },
        { R"([{"type":"tool_call","tool":"archive","summary":""},{"type":"text","text":"b"}])", "\nb" },
        { R"([{"type":"text","text":"  "},{"type":"text","text":"\t"}])", "" },
        { R"([{"type":"text","text":" x "}])", " x " },
        { R"([{"type":"text","text":5},"text",null,{"text":"no type"}])", "" },
        { R"([{"type":"tool_call","tool":7,"summary":null}])", "" },
        { R"({"type":"text","text":"not an array"})", "" },
        { "[]", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(message_text_from_parts(json(c.parts)), c.content) << c.parts;
}

TEST(AddMessage, StoresTrimmedTextInANewChatTitledFromItAndLogsTheSave)
{
    StoreTestApp app;
    auto message
        = expect_value(add_message(app.handle, account, std::nullopt, AgentMessageRole::User, "  Hello  "));
    // The text is trimmed before the parts are built from it, so content and parts agree.
    EXPECT_EQ(message.content, "Hello");
    // `text` stands before `type` because `nlohmann::json` sorts the keys of an object.
    EXPECT_EQ(message.parts.dump(), R"([{"text":"Hello","type":"text"}])");
    EXPECT_EQ(message.id.rfind("msg_", 0), 0u);

    auto chat = only_chat(app);
    EXPECT_EQ(chat.id, message.chat_id);
    EXPECT_EQ(chat.title, "Hello");
    // The chat takes its times from the message, so a list of chats and the message show the same
    // moment.
    EXPECT_EQ(chat.updated_at, message.created_at);
    EXPECT_EQ(chat.last_message_at, message.created_at);

    auto listed = expect_value(list_message(app.handle, account, chat.id));
    ASSERT_EQ(listed.size(), 1u);
    // Comparing the reply texts covers all fields of the reply at once and shows that the returned
    // message is the one stored.
    EXPECT_EQ(reply_json(listed[0]).dump(), reply_json(message).dump());
    EXPECT_EQ(reply_json(message).dump(),
        R"({"id":")" + message.id + R"(","chatId":")" + chat.id
            + R"(","role":"user","content":"Hello","parts":[{"text":"Hello","type":"text"}],"createdAt":")"
            + message.created_at + R"("})");

    // Without a chat id the list covers the whole account, so a size of 1 shows that creating the
    // chat logged no entry of its own.
    auto entries = expect_value(list_agent_activity(app.handle, account, std::nullopt));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].kind, AgentActivityKind::ChatMessage);
    EXPECT_EQ(entries[0].status, AgentActivityStatus::Succeeded);
    EXPECT_EQ(entries[0].summary, "Saved local chat message");
    EXPECT_EQ(entries[0].chat_id, chat.id);
    EXPECT_EQ(entries[0].message_id, message.id);
    EXPECT_FALSE(entries[0].metadata.has_value());
}

TEST(AddMessage, RefusesMessagesWithoutTextAndStoresNothing)
{
    struct Case {
        const char* name;
        // Each case stores the call itself, so the loop can run it against a fresh app.
        std::function<Result<AgentMessage>(const AppHandle&)> add;
    };
    // Text is what counts, not the presence of parts. A title does not make up for empty parts, an
    // object is not taken for a list, and the `text` of an image part is ignored. The first case
    // ends in an ideographic space, which is trimmed like a blank.
    const Case cases[] = {
        { "spaces only",
            [](const AppHandle& app) {
                return add_message(app, account, std::nullopt, AgentMessageRole::User, "   \u3000");
            } },
        { "empty parts",
            [](const AppHandle& app) {
                return add_message_parts(app, account, std::nullopt, AgentMessageRole::User, json("[]"), "T");
            } },
        { "parts object",
            [](const AppHandle& app) {
                return add_message_parts(app, account, std::nullopt, AgentMessageRole::User,
                    json(R"({"type":"text","text":"x"})"), std::nullopt);
            } },
        { "other type",
            [](const AppHandle& app) {
                return add_message_parts(app, account, std::nullopt, AgentMessageRole::Tool,
                    json(R"([{"type":"image","text":"x"}])"), std::nullopt);
            } },
    };
    for (const auto& c : cases) {
        StoreTestApp app;
        EXPECT_EQ(describe_error(c.add(app.handle)), "error: Message cannot be empty") << c.name;
        // No chat id was given, so an accepted message would have created a chat. The refusal must
        // leave neither that chat nor an activity entry behind.
        EXPECT_TRUE(expect_value(list_chat(app.handle, account)).empty()) << c.name;
        EXPECT_TRUE(expect_value(list_agent_activity(app.handle, account, std::nullopt)).empty()) << c.name;
    }
}

TEST(AddMessageParts, KeepsThePartsWholeAndTitlesFromTheTitleContentWhenGiven)
{
    struct Case {
        const char* parts;
        std::optional<std::string_view> title_content;
        const char* content;
        const char* title;
    };
    // The title comes from the title content, or from the message's content when that is absent or
    // blank, and it is trimmed although the content is not. In the last case `42` adds nothing to
    // the content but has to stay in the stored parts.
    const Case cases[] = {
        { R"([{"type":"text","text":" x "}])", std::nullopt, " x ", "x" },
        { R"([{"type":"text","text":"Budget"}])", "   ", "Budget", "Budget" },
        { R"([{"type":"text","text":"hi"}])", "Quarterly plan", "hi", "Quarterly plan" },
        { R"([{"type":"tool_call","tool":"archive","requestId":"r1","status":"pending"},42])", std::nullopt,
            "archive", "archive" },
    };
    for (const auto& c : cases) {
        StoreTestApp app;
        auto message = expect_value(add_message_parts(
            app.handle, account, std::nullopt, AgentMessageRole::User, json(c.parts), c.title_content));
        EXPECT_EQ(message.content, c.content) << c.parts;
        EXPECT_EQ(only_chat(app).title, c.title) << c.parts;
        auto listed = expect_value(list_message(app.handle, account, message.chat_id));
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0].parts, json(c.parts)) << "stored whole";
    }
}

TEST(AppendMessage, RetitlesAChatFromItsFirstMessageOnlyWhenTheUserWroteIt)
{
    StoreTestApp app;
    // The chat has a title but no messages, so the first user message replaces `Plan`.
    auto planned = expect_value(create_chat_record(app.handle, account, "Plan"));
    auto first = expect_value(
        add_message(app.handle, account, planned.id, AgentMessageRole::User, "Book the venue"));
    EXPECT_EQ(only_chat(app).title, "Book the venue");
    {
        // Both times are set back to an old value, so that finding the second message's time
        // afterwards proves that the second append moved them. The block closes this connection
        // before the next message is added.
        auto connection = app.open();
        ASSERT_TRUE(
            connection
                .execute("update chat set updated_at = '2025-01-01T00:00:00+00:00', last_message_at = "
                         "'2025-01-01T00:00:00+00:00'")
                .has_value());
    }
    auto second = expect_value(
        add_message(app.handle, account, planned.id, AgentMessageRole::User, "And the caterer"));
    auto chat = only_chat(app);
    EXPECT_EQ(chat.title, "Book the venue");
    EXPECT_EQ(chat.updated_at, second.created_at);
    EXPECT_EQ(chat.last_message_at, second.created_at);
    EXPECT_EQ(first.chat_id, second.chat_id);

    // Here the chat is created by the assistant's message and takes its title from it. The user's
    // message comes second and no longer changes the title.
    StoreTestApp other;
    auto reply = expect_value(
        add_message(other.handle, account, std::nullopt, AgentMessageRole::Assistant, "How can I help?"));
    EXPECT_EQ(only_chat(other).title, "How can I help?");
    expect_value(add_message(other.handle, account, reply.chat_id, AgentMessageRole::User, "Sort my inbox"));
    EXPECT_EQ(only_chat(other).title, "How can I help?");

    // In an existing empty chat the assistant's first message leaves the title alone. The user's
    // `Hi` is then the second message, so `Plan` stays for good.
    StoreTestApp assistant_first;
    auto empty = expect_value(create_chat_record(assistant_first.handle, account, "Plan"));
    expect_value(
        add_message(assistant_first.handle, account, empty.id, AgentMessageRole::Assistant, "Hello"));
    expect_value(add_message(assistant_first.handle, account, empty.id, AgentMessageRole::User, "Hi"));
    EXPECT_EQ(only_chat(assistant_first).title, "Plan");
}

TEST(ListMessage, KeepsInsertionOrderAmongEqualStamps)
{
    StoreTestApp app;
    auto chat = expect_value(create_chat_record(app.handle, account, std::nullopt));
    std::vector<std::string> added;
    for (const char* text : { "one", "two", "three", "four", "five", "six" })
        added.push_back(
            expect_value(add_message(app.handle, account, chat.id, AgentMessageRole::User, text)).id);
    {
        // With one stamp on every row, time alone cannot order the messages.
        auto connection = app.open();
        ASSERT_TRUE(
            connection.execute("update message set created_at = '2025-01-01T00:00:00+00:00'").has_value());
        // The fifth message gets an earlier time and must move to the front. This shows that the
        // stamp is compared first and the order of insertion just settles ties.
        ASSERT_TRUE(connection
                        .execute("update message set created_at = '2024-12-31T00:00:00+00:00' where id = ?1",
                            { added[4] })
                        .has_value());
    }
    std::vector<std::string> listed;
    for (const auto& message : expect_value(list_message(app.handle, account, chat.id)))
        listed.push_back(message.id);
    EXPECT_EQ(
        listed, (std::vector<std::string> { added[4], added[0], added[1], added[2], added[3], added[5] }));
}

TEST(ListMessage, AnUnreadableMessageListsAsANoteAndTheRestOfTheChatStays)
{
    const auto text_parts = [](std::string text) {
        // The outermost braces are the array's elements, the next pair is one object, and the
        // innermost are its key and value pairs.
        return nlohmann::json::array({ { { "type", "text" }, { "text", std::move(text) } } });
    };
    struct Case {
        AgentMessageRole role;
        nlohmann::json parts;
        Sql damage; // applied to the middle message, ?1
        const char* note;
        AgentMessageRole shown_as;
    };
    // The note appears under the user's role when the stored role is `user`; in the other cases it
    // appears as the assistant's, also when the role itself cannot be read. Roles are matched by
    // exact case, so `User` is unknown. The last statement changes nothing, because there the size
    // of 17 MiB already prevents the read.
    const Case cases[] = {
        { AgentMessageRole::System, text_parts("two"), "update message set role = 'User' where id = ?1",
            "[message could not be read: Unknown message role: User]", AgentMessageRole::Assistant },
        { AgentMessageRole::User, text_parts("two"), "update message set parts_nonce = x'00' where id = ?1",
            "[message could not be read: Invalid chat message parts nonce]", AgentMessageRole::User },
        { AgentMessageRole::Tool, text_parts("two"),
            "update message set parts_ciphertext = x'0000' where id = ?1",
            "[message could not be read: Failed to decrypt chat message parts]",
            AgentMessageRole::Assistant },
        // Parts stored past the 16 MiB a read takes, as a reply written before replies were cut.
        { AgentMessageRole::Assistant, text_parts(std::string(17 * 1024 * 1024, 'x')),
            "update message set role = role where id = ?1",
            "[message could not be read: it is nested deeper than 64 levels or larger than 16 MiB]",
            AgentMessageRole::Assistant },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        StoreTestApp app;
        auto first
            = expect_value(add_message(app.handle, account, std::nullopt, AgentMessageRole::User, "one"));
        auto database = expect_value(open_account_database(app.handle, account));
        // `append_message` takes the parts as given and does not cut them, which lets the
        // oversized reply reach the database. `add_message` would have shortened it.
        auto middle = expect_value(
            append_message(database.connection, database.key, first.chat_id, c.role, c.parts, std::nullopt));
        expect_value(add_message(app.handle, account, first.chat_id, AgentMessageRole::User, "three"));
        ASSERT_TRUE(database.connection.execute(c.damage, { middle.id }).has_value());

        auto listed = expect_value(list_message(app.handle, account, first.chat_id));
        // The unreadable message keeps its place between its neighbours, with its own id and time.
        // The failure is confined to its content.
        ASSERT_EQ(listed.size(), 3u);
        EXPECT_EQ(listed[0].content, "one");
        EXPECT_EQ(listed[1].id, middle.id);
        EXPECT_EQ(listed[1].created_at, middle.created_at);
        EXPECT_EQ(listed[1].role, c.shown_as);
        EXPECT_EQ(listed[1].content, c.note);
        // The note is also placed in the parts, so a reader of either field sees it.
        EXPECT_EQ(listed[1].parts, text_parts(c.note));
        EXPECT_EQ(listed[2].content, "three");
    }
}

TEST(CutAssistantText, KeepsOneMebibyteOnACharacterBoundaryAndCountsWhatWentInScalars)
{
    // The limit counts bytes, while the number in the note counts characters. The note is added on
    // top of the limit and not fitted into it.
    constexpr std::size_t limit = 1024 * 1024;
    const std::string a(limit, 'a');
    struct Case {
        std::string text;
        std::string expected;
    };
    // An é after limit - 1 bytes would end one byte too far, so it goes as a whole and counts as
    // 1. The emoji begins at limit - 2 and takes four bytes, so it is dropped together with `xyz`,
    // which makes 4. Cutting at the limit itself would leave half a character and invalid UTF-8.
    const Case cases[] = {
        { a, a },
        { a.substr(3) + "\u20ac",
            a.substr(3) + "\u20ac" }, // a three-byte euro sign ends exactly at the limit
        { a + "b", a + "\n\n[reply cut: 1 more characters]" },
        { a.substr(1) + "\u00e9", a.substr(1) + "\n\n[reply cut: 1 more characters]" },
        { a.substr(2) + "\U0001F600" + "xyz", a.substr(2) + "\n\n[reply cut: 4 more characters]" },
        { a + a, a + "\n\n[reply cut: 1048576 more characters]" },
    };
    for (const auto& c : cases) {
        auto cut = cut_assistant_text(c.text);
        EXPECT_EQ(cut.size(), c.expected.size()) << c.text.size();
        // The texts are compared as a bool, so a failure prints the last few bytes and the note
        // instead of a whole mebibyte.
        EXPECT_TRUE(cut == c.expected) << cut.substr(limit - 8);
    }
}

TEST(AddMessage, CutsALongAssistantReplyButNoOneElsesText)
{
    StoreTestApp app;
    // One mebibyte plus the four letters of `tail`, which gives the 4 in the note below.
    const std::string reply = std::string(1024 * 1024, 'r') + "tail";
    auto stored
        = expect_value(add_message(app.handle, account, std::nullopt, AgentMessageRole::Assistant, reply));
    expect_value(add_message(app.handle, account, stored.chat_id, AgentMessageRole::User, reply));

    auto listed = expect_value(list_message(app.handle, account, stored.chat_id));
    ASSERT_EQ(listed.size(), 2u);
    const std::string cut = std::string(1024 * 1024, 'r') + "\n\n[reply cut: 4 more characters]";
    EXPECT_TRUE(listed[0].content == cut);
    // Content and parts must carry the same cut text, so the cut has to come before the parts are
    // built.
    EXPECT_TRUE(listed[0].parts[0]["text"] == cut);
    EXPECT_TRUE(stored.content == cut);
    EXPECT_TRUE(listed[1].content == reply) << "only the assistant's replies are cut";
}

TEST(UpdateMessageParts, ReplacesThePartsOfAMessageOfThatChatOnly)
{
    StoreTestApp app;
    auto database = expect_value(open_account_database(app.handle, account));
    // The reference binds names to the two members of `database` without copying them, so
    // `database` must outlive their use.
    auto& [connection, key] = database;
    // Without a chat id each append creates its own chat, so `tool` and `elsewhere` end up in
    // different ones. The title content names the first chat `Tidy up`.
    auto tool = expect_value(append_message(connection, key, std::nullopt, AgentMessageRole::Tool,
        json(R"([{"type":"tool_call","tool":"archive","status":"pending"}])"), "Tidy up"));
    auto elsewhere
        = expect_value(add_text_message(connection, key, std::nullopt, AgentMessageRole::User, "Other chat"));

    // The message exists, but in the other chat. It is reported as not found, so an id from one
    // chat cannot be used to change a message through another.
    EXPECT_EQ(describe_error(update_message_parts(connection, key, tool.chat_id, elsewhere.id, json("[]"))),
        "error: Message not found");
    // With an unknown chat the error names the chat, although the message id is a real one.
    EXPECT_EQ(describe_error(update_message_parts(connection, key, "chat_1_00", tool.id, json("[]"))),
        "error: Chat not found");
    EXPECT_EQ(describe_error(ensure_message_in_chat(connection, tool.chat_id, elsewhere.id)),
        "error: Message not found");
    EXPECT_EQ(describe_error(ensure_message_in_chat(connection, tool.chat_id, tool.id)), "ok");

    auto chat_before = expect_value(get_chat(connection, key, tool.chat_id));
    // The parts are replaced as a whole and the content is derived from them again: `Archived 2`
    // is the new summary, where the tool name stood before. Role and creation time stay.
    auto updated = expect_value(update_message_parts(connection, key, tool.chat_id, tool.id,
        json(R"([{"type":"tool_call","tool":"archive","status":"approved","summary":"Archived 2"}])")));
    EXPECT_EQ(updated.content, "Archived 2");
    EXPECT_EQ(updated.role, AgentMessageRole::Tool);
    EXPECT_EQ(updated.created_at, tool.created_at);
    // An update may leave a message without text, whereas adding one without text is refused.
    auto emptied = expect_value(update_message_parts(connection, key, tool.chat_id, tool.id, json("[]")));
    EXPECT_EQ(emptied.content, "");

    auto chat_after = expect_value(get_chat(connection, key, tool.chat_id));
    // An update is not a new message, so the chat keeps its time and does not move in a list
    // ordered by it.
    EXPECT_EQ(chat_after.updated_at, chat_before.updated_at);
    EXPECT_EQ(chat_after.title, "Tidy up");
    EXPECT_EQ(expect_value(list_agent_activity(app.handle, account, tool.chat_id)).size(), 1u)
        << "only the append logs";
}
