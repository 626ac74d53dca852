/*
 * Tests how accounts and tokens are kept in a credential store: the exact text written, what is
 * accepted when read, and what remains after a failure. Most tests put entries in an in-memory
 * store, call one account function and then compare its answer with the raw entries seen through
 * peek(). EntryFaultStore is used where one entry must fail while the others still work, or where
 * reads must be slowed. Three entries matter throughout: "accounts", "active_account" and
 * "tokens:" followed by the account id.
 */
#include "accounts/accounts.hpp"
#include "tests/unit/accounts/entry_fault_store.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <thread>

namespace {

// Gives a record and an error the same form, so a table needs one expected string for both. A
// record is written back as JSON, which shows the values as they were understood and not as they
// were stored.
std::string describe(const Result<TokenData>& tokens)
{
    if (!tokens)
        return "error: " + tokens.error().message;
    return write_token_data(*tokens);
}

AccountEntry account(const std::string& email, const std::string& name = "")
{
    return { "gmail:" + email, "gmail", email, name, "" };
}

// Joins the ids in list order, so a comparison checks the order as well as the members. An empty
// list gives "".
std::string ids(const std::vector<AccountEntry>& accounts)
{
    std::string out;
    for (const auto& entry : accounts)
        out += (out.empty() ? "" : ",") + entry.id;
    return out;
}

// Each row stores a raw record and expects either its normal form or the full error text, so a
// change of wording in load_tokens() fails here too.
TEST(LoadTokens, ReadsWellFormedRecordsAndNamesWhatItRefuses)
{
    struct Case {
        const char* stored;
        const char* expected;
    };
    // A missing refresh token reads as null, unknown members are dropped, and white space after
    // the record is allowed. The expiry must be written as a whole number from 0 to
    // 18446744073709551615. One more than that no longer fits 64 bits, so it is read and reported
    // as floating point. 1.0 and 1e3 are refused as well, although their values are whole, because
    // the way the number is written decides. A repeated member is an error; the last one does not
    // win.
    const Case cases[] = {
        { R"({"access_token":"a","refresh_token":"r","expires_at":5})",
            R"({"access_token":"a","refresh_token":"r","expires_at":5})" },
        { R"({"expires_at":5,"access_token":"a"})",
            R"({"access_token":"a","refresh_token":null,"expires_at":5})" },
        { R"({"access_token":"a","refresh_token":null,"expires_at":5,"scope":"x"} )"
          "\n\t",
            R"({"access_token":"a","refresh_token":null,"expires_at":5})" },
        { R"({"access_token":"a","expires_at":18446744073709551615})",
            R"({"access_token":"a","refresh_token":null,"expires_at":18446744073709551615})" },
        { R"({"access_token":"a"})", "error: Failed to parse tokens: missing field `expires_at`" },
        { R"({"expires_at":5})", "error: Failed to parse tokens: missing field `access_token`" },
        { R"({"access_token":"a","expires_at":-1})",
            "error: Failed to parse tokens: invalid value: integer `-1`, expected u64" },
        { R"({"access_token":"a","expires_at":1.5})",
            "error: Failed to parse tokens: invalid type: floating point `1.5`, expected u64" },
        { R"({"access_token":"a","expires_at":1.0})",
            "error: Failed to parse tokens: invalid type: floating point `1.0`, expected u64" },
        { R"({"access_token":"a","expires_at":1e3})",
            "error: Failed to parse tokens: invalid type: floating point `1000.0`, expected u64" },
        { R"({"access_token":"a","expires_at":"1"})",
            "error: Failed to parse tokens: invalid type: string \"1\", expected u64" },
        { R"({"access_token":"a","expires_at":18446744073709551616})",
            "error: Failed to parse tokens: invalid type: floating point `18446744073709551616.0`, expected "
            "u64" },
        { R"({"access_token":"a","access_token":"b","expires_at":5})",
            "error: Failed to parse tokens: duplicate field `access_token`" },
        { R"({"access_token":7,"expires_at":5})",
            "error: Failed to parse tokens: invalid type: integer `7`, expected a string" },
        { R"({"access_token":"a","refresh_token":false,"expires_at":5})",
            "error: Failed to parse tokens: invalid type: boolean `false`, expected a string" },
        { R"(["a"])", "error: Failed to parse tokens: invalid type: sequence, expected struct TokenData" },
    };
    for (const auto& c : cases) {
        // A new store for each row keeps a record from leaking into the next one.
        MemoryCredentialStore store;
        ASSERT_TRUE(store.write("tokens:gmail:a@b.c", c.stored).has_value());
        EXPECT_EQ(describe(load_tokens(store, "gmail:a@b.c")), c.expected) << c.stored;
    }
}

TEST(LoadTokens, RefusesTrailingTextWithTheReadersMessage)
{
    MemoryCredentialStore store;
    ASSERT_TRUE(store.write("tokens:gmail:a@b.c", R"({"access_token":"a","expires_at":5}x)").has_value());
    auto tokens = load_tokens(store, "gmail:a@b.c");
    ASSERT_FALSE(tokens.has_value());
    // Only the start of the message and the words "parse error" are checked, since the rest is the
    // JSON library's own wording.
    EXPECT_TRUE(tokens.error().message.starts_with("Failed to parse tokens: ")) << tokens.error().message;
    EXPECT_NE(tokens.error().message.find("parse error"), std::string::npos) << tokens.error().message;
}

// "Not authenticated" tells the user to sign in again, so a locked store must not produce it: its
// own message has to come through unchanged.
TEST(LoadTokens, SaysNotAuthenticatedOnlyForAMissingEntry)
{
    MemoryCredentialStore store;
    EXPECT_EQ(describe(load_tokens(store, "gmail:a@b.c")), "error: Not authenticated");
    store.fail(MemoryCredentialStore::Operation::Read, "The credential store is locked");
    EXPECT_EQ(describe(load_tokens(store, "gmail:a@b.c")), "error: The credential store is locked");
}

// Compares the stored text byte for byte, so the order of the members and the absence of spaces
// are part of what is tested.
TEST(SaveTokens, WritesCompactRecordsInMemberOrderWithNullRefreshToken)
{
    MemoryCredentialStore store;
    ASSERT_TRUE(save_tokens(store, "gmail:a@b.c", { Secret("a"), std::nullopt, 5 }).has_value());
    // An absent refresh token is written as null and not left out.
    EXPECT_EQ(
        store.peek("tokens:gmail:a@b.c"), R"({"access_token":"a","refresh_token":null,"expires_at":5})");
    ASSERT_TRUE(save_tokens(store, "gmail:a@b.c", { Secret("a"), Secret("r"), 5 }).has_value());
    EXPECT_EQ(store.peek("tokens:gmail:a@b.c"), R"({"access_token":"a","refresh_token":"r","expires_at":5})");
}

// One bad entry makes the whole list read as empty, rather than giving the accounts that could be
// read.
TEST(ListAccounts, ReadsWholeListsOrNothing)
{
    const std::string ada
        = R"({"id":"gmail:ada@x.org","provider":"gmail","email":"ada@x.org","name":"Ada","picture":""})";
    struct Case {
        std::string stored; // "" leaves the entry missing
        const char* expected_ids;
    };
    // The order of the keys and an extra key do no harm. A missing picture, a null name, a
    // repeated id or text after the list each empty it, even when a good entry for ada stands in
    // the same list.
    const Case cases[] = {
        { "", "" },
        { "[]", "" },
        { "[" + ada + "]", "gmail:ada@x.org" },
        { R"([{"picture":"p","name":"B","email":"b@x.org","provider":"gmail","id":"gmail:b@x.org","extra":1}])",
            "gmail:b@x.org" },
        { R"([{"id":"gmail:b@x.org","provider":"gmail","email":"b@x.org","name":"B"}])", "" },
        { R"([{"id":"gmail:b@x.org","provider":"gmail","email":"b@x.org","name":null,"picture":""}])", "" },
        { "[" + ada + "," + ada + "]", "" },
        { "[" + ada + "] x", "" },
        { R"({"id":"gmail:b@x.org"})", "" },
        { "not json", "" },
    };
    for (const auto& c : cases) {
        MemoryCredentialStore store;
        // An empty string writes nothing, so the first row tests a missing entry and not an empty
        // one.
        if (!c.stored.empty()) {
            ASSERT_TRUE(store.write("accounts", c.stored).has_value());
        }
        EXPECT_EQ(ids(load_accounts(store)), c.expected_ids) << c.stored;
    }
}

// The log is read by people other than the user; the stored list holds addresses and names.
TEST(ListAccounts, LogsWhereAnUnreadableListStopsReadingNeverItsText)
{
    const std::string ada
        = R"({"id":"gmail:ada@x.org","provider":"gmail","email":"ada@x.org","name":"Ada","picture":""})";
    struct Case {
        std::string stored;
        const char* logged;
    };
    // Positions and entries count from 1. In the first row byte 35 is the A of the unquoted Ada,
    // where the text stops being JSON. In the last row the repeated key is reported, although the
    // entry also lacks other members, so that check comes first.
    const Case cases[] = {
        { R"([{"id":"gmail:ada@x.org", "name": Ada Lovelace}])",
            "[accounts] account list read as empty: not JSON from byte 35\n" },
        { R"({"id":"gmail:ada@x.org"})", "[accounts] account list read as empty: not a list\n" },
        { "[" + ada + R"(,{"id":"gmail:bob@x.org","email":5}])",
            "[accounts] account list read as empty: entry 2 is not an account\n" },
        { "[" + ada + "," + ada + "]",
            "[accounts] account list read as empty: entry 2 repeats an account id\n" },
        { R"([{"id":"gmail:ada@x.org","id":"gmail:eve@x.org"}])",
            "[accounts] account list read as empty: an entry repeats a key\n" },
    };
    for (const auto& c : cases) {
        MemoryCredentialStore store;
        ASSERT_TRUE(store.write("accounts", c.stored).has_value());
        // The capture starts after the write, and the whole output is compared, so one extra line
        // would fail the test. The check between here and the end of the capture is an EXPECT,
        // because leaving early would keep stderr captured.
        testing::internal::CaptureStderr();
        EXPECT_TRUE(load_accounts(store).empty());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.logged) << c.stored;
    }
}

// The quotes in the name must come out escaped, and the members in this fixed order, whatever
// order a list was read in.
TEST(ListAccounts, WritesCompactEntriesInMemberOrder)
{
    MemoryCredentialStore store;
    ASSERT_TRUE(save_accounts(store, { { "gmail:a@x.org", "gmail", "a@x.org", "A \"q\"", "https://p/1" } })
                    .has_value());
    EXPECT_EQ(store.peek("accounts"),
        R"([{"id":"gmail:a@x.org","provider":"gmail","email":"a@x.org","name":"A \"q\"","picture":"https://p/1"}])");
}

// The same store is read before and after its reads start to fail, so the empty answers at the end
// come from the failure and not from missing entries.
TEST(NeverFailingReads, ReadAStoreFailureAsEmpty)
{
    MemoryCredentialStore store;
    ASSERT_TRUE(save_accounts(store, { account("a@x.org") }).has_value());
    ASSERT_TRUE(set_active_account_id(store, "gmail:a@x.org").has_value());
    ASSERT_TRUE(save_tokens(store, "gmail:a@x.org", { Secret("t"), Secret("r"), 0 }).has_value());
    EXPECT_TRUE(is_authenticated(store)); // expired long ago, still readable
    EXPECT_EQ(get_active_account(store).value(), account("a@x.org"));

    // From here all reads fail. These functions have no way to report it, so they answer as if
    // nobody had signed in; code that must tell the two apart needs list_accounts() or
    // get_active_account().
    store.fail(MemoryCredentialStore::Operation::Read, "The credential store is locked");
    EXPECT_EQ(ids(load_accounts(store)), "");
    EXPECT_EQ(get_active_account_id(store), std::nullopt);
    EXPECT_FALSE(is_authenticated(store));
}

// What the window shows at start: no account means the sign-in screen, a store it cannot read
// must not.
TEST(AccountReadsOfTheWindow, TellNoAccountFromAStoreThatCannotBeRead)
{
    // Takes any Result, since the list and the active account have different types, and hides the
    // function of the same name above, which takes only tokens.
    auto describe = [](auto result) -> std::string {
        if (!result)
            return "error: " + result.error().message;
        return "ok";
    };
    struct Case {
        const char* name;
        std::vector<std::string> listed;
        std::optional<std::string> active;
        const char* failing_entry; // nullptr: the store answers
        const char* expected_list;
        const char* expected_active; // "error: …", "none" or the active id
    };
    // An active id that isn't in the list counts as no account, not as an error. The active
    // account needs both entries, so it fails when either is locked; the list needs only its own
    // and still answers when the active id is locked.
    const Case cases[] = {
        { "nothing stored", {}, std::nullopt, nullptr, "", "none" },
        { "signed in", { "a@x.org", "b@x.org" }, "gmail:b@x.org", nullptr, "gmail:a@x.org,gmail:b@x.org",
            "gmail:b@x.org" },
        { "active id not listed", { "a@x.org" }, "gmail:z@x.org", nullptr, "gmail:a@x.org", "none" },
        { "list locked", { "a@x.org" }, "gmail:a@x.org", "accounts", "error: The credential store is locked",
            "error: The credential store is locked" },
        { "active id locked", { "a@x.org" }, "gmail:a@x.org", "active_account", "gmail:a@x.org",
            "error: The credential store is locked" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EntryFaultStore store;
        std::vector<AccountEntry> accounts;
        for (const auto& email : c.listed)
            accounts.push_back(account(email));
        // With no accounts the entry stays missing, as on a first start, instead of holding an
        // empty list.
        if (!accounts.empty()) {
            ASSERT_TRUE(save_accounts(store, accounts).has_value());
        }
        if (c.active) {
            ASSERT_TRUE(set_active_account_id(store, *c.active).has_value());
        }
        // Set after the entries are written, and for one entry only, so the other can still be
        // read.
        if (c.failing_entry)
            store.fail(EntryFaultStore::Operation::Read, c.failing_entry, "The credential store is locked");

        auto listed = list_accounts(store);
        EXPECT_EQ(listed ? ids(*listed) : describe(listed), c.expected_list);
        // There are two layers here: the Result says whether the store could be read, and the
        // optional inside it whether there is an active account.
        auto active = get_active_account(store);
        EXPECT_EQ(!active ? describe(active) : *active ? (*active)->id : "none", c.expected_active);
    }
}

// One row of the logout / switch matrix: the list and active id before, the command, what follows.
struct AccountCase {
    const char* name;
    std::vector<std::string> listed;
    std::optional<std::string> active;
    std::string command; // "logout" or "switch"
    std::string target;
    // Empty when the command is to succeed.
    std::string expected_error;
    std::string expected_ids;
    // Without a value, the active_account entry must be gone from the store.
    std::optional<std::string> expected_active;
};

// Checks that the active id follows the list: logout of the active account passes the role to the
// first one left, and a switch is accepted only for an id in the list.
TEST(AccountCommands, MoveTheActiveAccountAsTheListSays)
{
    // In the first row b is active in a, b, c; its logout leaves a, c and makes a active. Logging
    // out an account that isn't active leaves the active id alone, and with no active id set, none
    // is chosen. A failed switch changes neither entry.
    const AccountCase cases[] = {
        { "logout of the active one activates the first left", { "a@x", "b@x", "c@x" }, "gmail:b@x", "logout",
            "gmail:b@x", "", "gmail:a@x,gmail:c@x", "gmail:a@x" },
        { "logout of the first active one", { "a@x", "b@x" }, "gmail:a@x", "logout", "gmail:a@x", "",
            "gmail:b@x", "gmail:b@x" },
        { "logout of the last account clears the active one", { "a@x" }, "gmail:a@x", "logout", "gmail:a@x",
            "", "", std::nullopt },
        { "logout of another keeps the active one", { "a@x", "b@x" }, "gmail:a@x", "logout", "gmail:b@x", "",
            "gmail:a@x", "gmail:a@x" },
        { "logout of an unlisted id changes nothing", { "a@x" }, "gmail:a@x", "logout", "gmail:z@x", "",
            "gmail:a@x", "gmail:a@x" },
        { "logout with no active id leaves none", { "a@x", "b@x" }, std::nullopt, "logout", "gmail:a@x", "",
            "gmail:b@x", std::nullopt },
        { "switch to a listed account", { "a@x", "b@x" }, "gmail:a@x", "switch", "gmail:b@x", "",
            "gmail:a@x,gmail:b@x", "gmail:b@x" },
        { "switch to an unlisted account", { "a@x" }, "gmail:a@x", "switch", "gmail:z@x", "Account not found",
            "gmail:a@x", "gmail:a@x" },
        { "switch compares ids exactly", { "a@x" }, "gmail:a@x", "switch", "gmail:A@x", "Account not found",
            "gmail:a@x", "gmail:a@x" },
        { "switch with no list", {}, std::nullopt, "switch", "gmail:a@x", "Account not found", "",
            std::nullopt },
    };
    for (const auto& c : cases) {
        MemoryCredentialStore store;
        std::vector<AccountEntry> listed;
        for (const auto& email : c.listed) {
            listed.push_back(account(email));
            // Gives the listed accounts tokens, so that a logout has something to delete.
            ASSERT_TRUE(save_tokens(store, "gmail:" + email, { Secret("t"), Secret("r"), 1 }).has_value());
        }
        if (!listed.empty()) {
            ASSERT_TRUE(save_accounts(store, listed).has_value());
        }
        if (c.active) {
            ASSERT_TRUE(set_active_account_id(store, *c.active).has_value());
        }

        auto result = c.command == "logout" ? logout(store, c.target) : switch_account(store, c.target);
        EXPECT_EQ(result.has_value() ? "" : result.error().message, c.expected_error) << c.name;
        EXPECT_EQ(ids(load_accounts(store)), c.expected_ids) << c.name;
        // Looks at the raw entry, because get_active_account_id() would answer the same for a
        // missing entry and for one it could not read.
        EXPECT_EQ(store.peek("active_account"), c.expected_active) << c.name;
        // Holds for an unlisted id too, which had no tokens to begin with.
        if (c.command == "logout") {
            EXPECT_EQ(store.peek(token_entry(c.target)), std::nullopt) << c.name;
        }
    }
}

// Logout writes the list back even when it removed nobody, so a missing entry becomes an empty
// list.
TEST(AccountCommands, LogoutOfAnUnlistedIdWritesAMissingListAsEmpty)
{
    MemoryCredentialStore store;
    ASSERT_TRUE(logout(store, "gmail:z@x").has_value());
    EXPECT_EQ(store.peek("accounts"), "[]");
}

// A list that cannot be read must not be taken for an empty one: writing it back would lose the
// other accounts. The store's own message has to reach the caller.
TEST(AccountCommands, WriteNothingOverWhatTheyCouldNotRead)
{
    const std::string listed
        = R"([{"id":"gmail:a@x","provider":"gmail","email":"a@x","name":"","picture":""},)"
          R"({"id":"gmail:b@x","provider":"gmail","email":"b@x","name":"","picture":""}])";
    struct Case {
        const char* name;
        EntryFaultStore::Operation operation;
        const char* entry;
        std::function<Result<void>(CredentialStore&)> run;
        bool tokens_kept;
    };
    // The rows also fix the order of the steps in a logout. Tokens go first: with the list
    // unreadable they are already deleted, and when their deletion is refused the list and the
    // active id stay as they were. The third row logs out b, so the tokens of a, which are the
    // ones checked below, remain.
    const Case cases[] = {
        { "logout, list unreadable", EntryFaultStore::Operation::Read, "accounts",
            [](CredentialStore& s) { return logout(s, "gmail:a@x"); }, false },
        { "logout, token delete refused", EntryFaultStore::Operation::Remove, "tokens:gmail:a@x",
            [](CredentialStore& s) { return logout(s, "gmail:a@x"); }, true },
        { "logout, active id unreadable", EntryFaultStore::Operation::Read, "active_account",
            [](CredentialStore& s) { return logout(s, "gmail:b@x"); }, true },
        { "switch, list unreadable", EntryFaultStore::Operation::Read, "accounts",
            [](CredentialStore& s) { return switch_account(s, "gmail:b@x"); }, true },
        { "sign-in, list unreadable", EntryFaultStore::Operation::Read, "accounts",
            [](CredentialStore& s) { return record_signed_in_account(s, account("c@x")); }, true },
    };
    for (const auto& c : cases) {
        EntryFaultStore store;
        // The setup writes to the memory store inside, and the checks peek at it, so the failure
        // set below affects only the operation under test.
        ASSERT_TRUE(store.memory.write("accounts", listed).has_value());
        ASSERT_TRUE(store.memory.write("active_account", "gmail:a@x").has_value());
        ASSERT_TRUE(save_tokens(store.memory, "gmail:a@x", { Secret("t"), Secret("r"), 1 }).has_value());
        ASSERT_TRUE(save_tokens(store.memory, "gmail:b@x", { Secret("t"), Secret("r"), 1 }).has_value());
        store.fail(c.operation, c.entry, "The credential store is locked");

        auto result = c.run(store);
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error().message, "The credential store is locked") << c.name;
        // That row makes no claim about the list, since the failure concerns another entry.
        if (std::string(c.name) != "logout, active id unreadable") {
            EXPECT_EQ(store.memory.peek("accounts"), listed) << c.name;
        }
        EXPECT_EQ(store.memory.peek("active_account"), "gmail:a@x") << c.name;
        // The tokens of a are checked in all rows, also in those that act on b or c.
        EXPECT_EQ(store.memory.peek("tokens:gmail:a@x").has_value(), c.tokens_kept) << c.name;
    }
}

// A list that can be read from the store but not understood doesn't block a sign-in. Its text is
// first copied unchanged to accounts.corrupt, and then a new list with the one account takes its
// place.
TEST(AccountCommands, KeepAnUnreadableListAsideBeforeReplacingIt)
{
    MemoryCredentialStore store;
    ASSERT_TRUE(store.write("accounts", "[{broken").has_value());
    ASSERT_TRUE(record_signed_in_account(store, account("a@x")).has_value());
    EXPECT_EQ(store.peek("accounts.corrupt"), "[{broken");
    EXPECT_EQ(ids(load_accounts(store)), "gmail:a@x");
    EXPECT_EQ(store.peek("active_account"), "gmail:a@x");
}

// Signs in a, b and then a again with a new name and picture. The list stays at two entries with a
// still first, so the second sign-in replaced the entry where it stood, and a is active because it
// signed in last.
TEST(SignedInAccount, UpdatesInPlaceOrAppendsAndBecomesActive)
{
    MemoryCredentialStore store;
    ASSERT_TRUE(record_signed_in_account(store, account("a@x", "A")).has_value());
    ASSERT_TRUE(record_signed_in_account(store, account("b@x", "B")).has_value());
    ASSERT_TRUE(record_signed_in_account(store, { "gmail:a@x", "gmail", "a@x", "A2", "pic" }).has_value());
    auto listed = load_accounts(store);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0], (AccountEntry { "gmail:a@x", "gmail", "a@x", "A2", "pic" }));
    EXPECT_EQ(listed[1].id, "gmail:b@x");
    EXPECT_EQ(store.peek("active_account"), "gmail:a@x");
}

// Recording a sign-in reads the list, adds to it and writes it back. Two threads that read the
// same list would each write their own addition and lose the other's, so these updates must run
// one after another.
TEST(SignedInAccount, TwentyParallelSignInsAreAllListed)
{
    EntryFaultStore store;
    // Widen the window between reading and writing the list, where unordered updates lose entries.
    store.on_read = [](std::string_view entry) {
        if (entry == "accounts")
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    // Declared after the store, so the threads are joined before the store goes away, even on an
    // early exit.
    std::vector<std::jthread> sign_ins;
    // The number is captured by value, as the loop changes it while the threads run. A sign-in
    // that fails is not reported here, but shows as a count below 20.
    for (int i = 0; i < 20; ++i)
        sign_ins.emplace_back(
            [&store, i] { (void)record_signed_in_account(store, account("u" + std::to_string(i) + "@x")); });
    // Destroying a jthread joins it, so the list is counted only when all sign-ins have finished.
    sign_ins.clear();
    EXPECT_EQ(load_accounts(store).size(), 20u);
}

// A refresh takes time, and a logout may come in between. The generation read at its start lets
// the save notice this, so that the tokens of a signed-out account don't come back.
TEST(TokenGenerations, ARefreshStartedBeforeLogoutSavesNothing)
{
    MemoryCredentialStore store;
    ASSERT_TRUE(save_tokens(store, "gmail:g@x", { Secret("old"), Secret("r"), 1 }).has_value());
    // No store is passed, so the generation is kept outside it and can outlast this test; the id
    // g@x is used by no other test in the file.
    auto generation = token_generation("gmail:g@x");
    ASSERT_TRUE(logout(store, "gmail:g@x").has_value());
    auto saved = save_tokens_if_generation(store, "gmail:g@x", { Secret("new"), Secret("r"), 2 }, generation);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().message, "Not authenticated");
    // The refused save must leave no entry behind, not even the old tokens.
    EXPECT_EQ(store.peek("tokens:gmail:g@x"), std::nullopt);

    // A generation read after the logout is valid again, so a new sign-in to the same account can
    // save its tokens.
    auto current = token_generation("gmail:g@x");
    EXPECT_TRUE(save_tokens_if_generation(store, "gmail:g@x", { Secret("new"), Secret("r"), 2 }, current)
                    .has_value());
}

} // namespace
