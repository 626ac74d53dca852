/*
 * Tests the chat record functions directly, without the command dispatcher, on a store created
 * anew in each test. Records are made through the public functions, and raw SQL then plants
 * stamps, an archive mark or a broken ciphertext that those calls would not give on demand. The
 * checks cover title rules, ranking, separation between accounts, and what deletion leaves behind.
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
constexpr std::string_view other_account = "gmail:b@example.com";

// Unwraps a result and reports its error text when there is none. The streamed text is evaluated
// only if the check fails, so error() is not touched on success.
template <typename T> T expect_value(Result<T> result)
{
    EXPECT_TRUE(result.has_value()) << result.error().message;
    return std::move(result).value();
}

// Keeps the order list_chat returned, so one comparison checks both which chats are listed and how
// they rank.
std::vector<std::string> chat_titles(const StoreTestApp& app)
{
    std::vector<std::string> titles;
    for (const auto& chat : expect_value(list_chat(app.handle, account)))
        titles.push_back(chat.title);
    return titles;
}

// Writes the stamps straight into the row, which gives ranking tests fixed past times. A null
// last_message is stored as SQL NULL, meaning no message yet. A failed ASSERT here leaves only
// this helper, not the calling test.
void set_chat_stamps(const StoreTestApp& app, const std::string& id, const char* created, const char* updated,
    const char* last_message)
{
    auto connection = app.open();
    ASSERT_TRUE(
        connection
            .execute("update chat set created_at = ?1, updated_at = ?2, last_message_at = ?3 where id = ?4",
                { created, updated, last_message ? SqlParam(last_message) : SqlParam(nullptr), id })
            .has_value());
}

std::string repeat(std::string_view piece, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += piece;
    return text;
}

} // namespace

TEST(CreateChatRecord, TrimsTheTitleOrFallsBackToNewChatWithoutALengthLimit)
{
    const std::string long_title = repeat("x", 200);
    struct Case {
        std::optional<std::string> title;
        std::string expected;
    };
    // A no-break space counts as blank at the ends, but a double space inside a given title
    // survives, unlike in titles made from message content.
    const Case cases[] = {
        { std::nullopt, "New chat" },
        { "", "New chat" },
        { " \t\u00a0 ", "New chat" },
        { "  Weekly review  ", "Weekly review" },
        { "a  b", "a  b" },
        { long_title, long_title },
    };
    StoreTestApp app;
    for (const auto& c : cases) {
        auto chat = expect_value(create_chat_record(
            app.handle, account, c.title ? std::optional<std::string_view>(*c.title) : std::nullopt));
        EXPECT_EQ(chat.title, c.expected);
        EXPECT_EQ(chat.created_at, chat.updated_at);
        // Compared as text built from ordered_json, so the order of the keys is checked too, and
        // the two unset stamps must appear as null rather than be left out.
        EXPECT_EQ(reply_json(chat).dump(),
            nlohmann::ordered_json({ { "id", chat.id }, { "title", c.expected },
                                       { "createdAt", chat.created_at }, { "updatedAt", chat.created_at },
                                       { "lastMessageAt", nullptr }, { "archivedAt", nullptr } })
                .dump());
        EXPECT_EQ(chat.id.rfind("chat_", 0), 0u);
        // Reads the row back with the account's own key, since the returned record alone would not
        // prove what was stored.
        auto connection = app.open();
        auto key = expect_value(derive_account_key(app.credentials, account));
        EXPECT_EQ(expect_value(get_chat(connection, key, chat.id)).title, c.expected) << "stored as returned";
    }
}

TEST(ChatTitleFromContent, JoinsTheWordsAndCutsAfterSixtyFourCharacters)
{
    struct Case {
        std::string content;
        std::string expected;
    };
    const Case cases[] = {
        { "  Hello\n\n  world\t", "Hello world" },
        { repeat("a", 64), repeat("a", 64) },
        { repeat("a", 65), repeat("a", 64) + "..." },
        { repeat("\u00e9", 70), repeat("\u00e9", 64) + "..." },
        { repeat("a", 63) + "   bcd", repeat("a", 63) + " ..." },
        { "", "New chat" },
        { " \u3000\n", "New chat" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(chat_title_from_content(c.content), c.expected) << c.content;
}

TEST(RenameChat, ChecksTheTitleBeforeTheDatabaseAndKeepsTheLastMessageStamp)
{
    StoreTestApp app;
    auto chat = expect_value(create_chat_record(app.handle, account, "Draft"));
    set_chat_stamps(
        app, chat.id, "2025-01-01T10:00:00+00:00", "2025-01-01T10:00:00+00:00", "2025-01-01T10:05:00+00:00");

    // Even an unreadable data key does not come first: the title is tested before anything opens.
    app.credentials.fail_everything("The credential store is locked");
    // The chat id does not exist either, so the title check also comes ahead of the lookup.
    EXPECT_EQ(describe_error(rename_chat(app.handle, account, "chat_missing", "\t ")),
        "error: Chat title cannot be empty");
    // The successful rename below needs the credential store working again.
    app.credentials.heal();

    auto renamed = expect_value(rename_chat(app.handle, account, chat.id, "  Plans  "));
    EXPECT_EQ(renamed.title, "Plans");
    // Stamps of one layout and offset sort as text in time order. The planted past values show
    // that a rename moves updated_at and leaves the other two alone.
    EXPECT_GT(renamed.updated_at, "2025-01-01T10:00:00+00:00");
    EXPECT_EQ(renamed.created_at, "2025-01-01T10:00:00+00:00");
    EXPECT_EQ(renamed.last_message_at, "2025-01-01T10:05:00+00:00");
}

TEST(ChatCommands, AnotherAccountsChatIsNotFoundAndStaysAsItWas)
{
    StoreTestApp app;
    auto theirs = expect_value(create_chat_record(app.handle, other_account, "Theirs"));
    expect_value(add_message(app.handle, other_account, theirs.id, AgentMessageRole::User, "Private"));

    // Each call names an existing chat under the wrong account. The answer matches the one for an
    // id that was never created, checked last, so a caller cannot tell the two apart.
    EXPECT_EQ(describe_error(rename_chat(app.handle, account, theirs.id, "Mine")), "error: Chat not found");
    EXPECT_EQ(describe_error(delete_chat(app.handle, account, theirs.id)), "error: Chat not found");
    EXPECT_EQ(describe_error(list_message(app.handle, account, theirs.id)), "error: Chat not found");
    EXPECT_EQ(describe_error(list_agent_activity(app.handle, account, theirs.id)), "error: Chat not found");
    EXPECT_EQ(describe_error(add_message(app.handle, account, theirs.id, AgentMessageRole::User, "x")),
        "error: Chat not found");
    EXPECT_EQ(
        describe_error(delete_chat(app.handle, account, "chat_1_0000000000000000")), "error: Chat not found");

    auto chats = expect_value(list_chat(app.handle, other_account));
    ASSERT_EQ(chats.size(), 1u);
    // The first user message replaced the title "Theirs" with its own text, so "Private" here also
    // shows that the rename to "Mine" had no effect.
    EXPECT_EQ(chats[0].title, "Private");
    EXPECT_EQ(expect_value(list_message(app.handle, other_account, theirs.id)).size(), 1u);
    EXPECT_TRUE(expect_value(list_chat(app.handle, account)).empty());
    EXPECT_TRUE(expect_value(list_chat(app.handle, "gmail:never@example.com")).empty());
}

TEST(ListChat, RanksByLatestMessageElseLastChangeAndLeavesArchivedOut)
{
    StoreTestApp app;
    auto a = expect_value(create_chat_record(app.handle, account, "A"));
    auto b = expect_value(create_chat_record(app.handle, account, "B"));
    auto archived = expect_value(create_chat_record(app.handle, account, "Archived"));
    // A ranks by its message at 10:05 and B, having none, by its last change at 10:01, so A leads.
    // Renaming B brings its last change up to the present and puts it first. Renaming A changes
    // updated_at too, but its 10:05 message stamp still decides.
    set_chat_stamps(
        app, a.id, "2025-01-01T10:00:00+00:00", "2025-01-01T10:05:00+00:00", "2025-01-01T10:05:00+00:00");
    set_chat_stamps(app, b.id, "2025-01-01T10:01:00+00:00", "2025-01-01T10:01:00+00:00", nullptr);
    {
        // The inner block ends the connection's life before the list is read.
        auto connection = app.open();
        ASSERT_TRUE(
            connection.execute("update chat set archived_at = created_at where id = ?1", { archived.id })
                .has_value());
    }
    EXPECT_EQ(chat_titles(app), (std::vector<std::string> { "A", "B" }));
    expect_value(rename_chat(app.handle, account, b.id, "B"));
    EXPECT_EQ(chat_titles(app), (std::vector<std::string> { "B", "A" }));
    expect_value(rename_chat(app.handle, account, a.id, "A"));
    EXPECT_EQ(chat_titles(app), (std::vector<std::string> { "B", "A" }))
        << "renaming a chat with messages does not move it";
}

TEST(ListChat, EqualLastChangeFallsBackToTheNewerCreation)
{
    StoreTestApp app;
    auto older = expect_value(create_chat_record(app.handle, account, "Older"));
    auto newer = expect_value(create_chat_record(app.handle, account, "Newer"));
    // Both chats rank at 11:00, one through updated_at and the other through last_message_at.
    // Creation then decides, 09:30 before 09:00. Had updated_at broken the tie, "Older" would have
    // come first.
    set_chat_stamps(app, older.id, "2025-01-01T09:00:00+00:00", "2025-01-01T11:00:00+00:00", nullptr);
    set_chat_stamps(
        app, newer.id, "2025-01-01T09:30:00+00:00", "2025-01-01T10:00:00+00:00", "2025-01-01T11:00:00+00:00");
    EXPECT_EQ(chat_titles(app), (std::vector<std::string> { "Newer", "Older" }));
}

TEST(ListChat, OneTitleThatCannotBeOpenedFailsTheWholeList)
{
    StoreTestApp app;
    expect_value(create_chat_record(app.handle, account, "Fine"));
    auto broken = expect_value(create_chat_record(app.handle, account, "Broken"));
    {
        // Replaces one stored title with bytes that do not decrypt. The intact chat beside it must
        // not turn the answer into a partial list.
        auto connection = app.open();
        ASSERT_TRUE(
            connection
                .execute(
                    "update chat set title_ciphertext = x'00112233445566778899aabbccddeeff' where id = ?1",
                    { broken.id })
                .has_value());
    }
    EXPECT_EQ(describe_error(list_chat(app.handle, account)), "error: Failed to decrypt chat title");
}

TEST(DeleteChat, TakesTheMessagesAndKeepsTheActivityUnlinked)
{
    StoreTestApp app;
    // With no chat id given, add_message creates the chat itself, and the message carries the new
    // id.
    auto message
        = expect_value(add_message(app.handle, account, std::nullopt, AgentMessageRole::User, "Bye"));
    ASSERT_TRUE(delete_chat(app.handle, account, message.chat_id).has_value());
    EXPECT_TRUE(expect_value(list_chat(app.handle, account)).empty());
    auto connection = app.open();
    // Counts the rows directly, because list_message would answer "Chat not found" for the deleted
    // chat and hide any left over.
    auto remaining = connection.query_row<std::int64_t>(
        "select count(*) from message", {}, [](const Row& row) { return row.integer(0); });
    EXPECT_EQ(expect_value(std::move(remaining)), 0);
    // Without a chat id the list covers the account, which is the way to reach an entry whose chat
    // link has been cleared.
    auto entries = expect_value(list_agent_activity(app.handle, account, std::nullopt));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].summary, "Saved local chat message");
    EXPECT_EQ(entries[0].chat_id, std::nullopt);
    EXPECT_EQ(entries[0].message_id, std::nullopt);
}
