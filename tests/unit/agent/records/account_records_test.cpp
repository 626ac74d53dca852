/*
 * Opens an account's records with and without a chat id and checks that the key is the account's
 * own, and that a foreign, an unknown and an empty chat id are refused with the same error text.
 */
#include "agent/records/account_records.hpp"
#include "agent/records/chat.hpp"
#include "tests/unit/store/store_test_app.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

TEST(OpenAccountRecords, OpensWithTheAccountsKeyAndRefusesAChatThatIsNotTheAccounts)
{
    StoreTestApp app;
    constexpr std::string_view account = "gmail:a@example.com";
    constexpr std::string_view other_account = "gmail:b@example.com";
    auto mine = create_chat_record(app.handle, account, "Mine");
    auto theirs = create_chat_record(app.handle, other_account, "Theirs");
    ASSERT_TRUE(mine && theirs);
    auto account_key = open_account_database(app.handle, account);
    ASSERT_TRUE(account_key.has_value()) << account_key.error().message;

    struct Case {
        const char* what;
        std::optional<std::string> chat_id;
        const char* expected;
    };
    const Case cases[] = {
        { "no chat", std::nullopt, "ok" },
        { "the account's chat", mine->id, "ok" },
        { "another account's chat", theirs->id, "error: Chat not found" },
        { "a chat nobody has", "chat_1_0000000000000000", "error: Chat not found" },
        { "an empty chat id", "", "error: Chat not found" },
    };
    for (const auto& c : cases) {
        // Absent and empty must stay distinct: nullopt opens the account without a chat check,
        // while "" is looked up and refused. The view points into the case's string, which
        // outlives the call.
        std::optional<std::string_view> chat_id;
        if (c.chat_id)
            chat_id = *c.chat_id;
        auto opened = open_account_records(app.handle, account, chat_id);
        EXPECT_EQ(describe_error(opened), c.expected) << c.what;
        if (opened) {
            EXPECT_EQ(opened->key.text, account_key->key.text) << c.what;
        }
    }
}
