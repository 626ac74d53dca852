/*
 * Tests saving, loading and deleting an account's sealed configuration, mostly by calling the
 * store functions on the app's handle. A second connection from `app.open()` reads raw columns,
 * adds rule rows or damages what was stored, and the next store call has to react to that. The
 * configuration row holds its own rules, while rows of `agent_rule` live apart from it and are
 * merged in at load. Time comes from the app's clock, which a test has to advance itself before
 * two stamps can differ.
 */
#include "agent/records/config_record.hpp"
#include "agent/records/config_store.hpp"
#include "tests/unit/agent/records/records_test_app.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

namespace {

AgentConfigDraft draft_with_rules(std::vector<AgentRule> rules)
{
    // Access scope, provider and labels are left at the defaults of `AgentConfigDraft`.
    AgentConfigDraft draft;
    draft.capabilities = { AgentCapability::Draft };
    draft.check_frequency = AgentCheckFrequency::Daily;
    draft.allow_agent_rule_management = true;
    draft.rules = std::move(rules);
    return draft;
}

std::string rule_texts(const std::vector<AgentRule>& rules)
{
    // The ids and the order are part of the text, so a comparison also shows which of two equal
    // rules was kept and where.
    std::string joined;
    for (const auto& rule : rules)
        joined += (joined.empty() ? "" : " | ") + rule.id + ":" + rule.text;
    return joined;
}

// "none", the loaded record's text, or "error: …".
std::string loaded(RecordsTestApp& app, const std::string& account_id = account_a)
{
    // The result has two layers: the outer one tells a failure, the inner one whether the account
    // has a record. That is why the record is reached through `**config`.
    auto config = load_agent_config(app.handle, account_id);
    if (!config)
        return "error: " + config.error().message;
    return config->has_value() ? serialize_agent_config(**config) : "none";
}

} // namespace

TEST(AgentConfigStore, AFirstSaveStampsBothTimesAndALaterSaveKeepsTheCreation)
{
    RecordsTestApp app;
    EXPECT_EQ(loaded(app), "none");
    auto first = save_agent_config(app.handle, account_a, draft_with_rules({}));
    ASSERT_TRUE(first.has_value()) << first.error().message;
    EXPECT_EQ(first->version, 1);
    EXPECT_TRUE(first->enabled);
    EXPECT_EQ(first->account_id, account_a);
    EXPECT_EQ(first->created_at, app.stamp());
    EXPECT_EQ(first->updated_at, first->created_at);
    EXPECT_EQ(loaded(app), serialize_agent_config(*first)) << "what was sealed is what loads";

    auto database = app.open();
    // `app.stamp()` follows the clock, so the first time has to be kept before the clock moves on.
    const std::string first_stamp = app.stamp();
    // Without this step both saves would carry the same time, and a save that overwrote the
    // creation time would go unnoticed.
    app.clock.advance(61'000);
    auto second = save_agent_config(app.handle, account_a, draft_with_rules({ { "r", "Be brief" } }));
    ASSERT_TRUE(second.has_value()) << second.error().message;
    EXPECT_EQ(second->created_at, first_stamp);
    EXPECT_EQ(second->updated_at, app.stamp());
    // The times also stand in plain columns beside the sealed text, and the columns must agree
    // with the record. The account is stored as a derived key and not by its id.
    EXPECT_EQ(column_text(database.connection, "select created_at from agent_config"), first_stamp);
    EXPECT_EQ(column_text(database.connection, "select updated_at from agent_config"), app.stamp());
    EXPECT_EQ(column_text(database.connection, "select account_key from agent_config"), account_a_key);
}

TEST(AgentConfigStore, LoadingAppendsActiveStoredRulesWhoseCollapsedTextIsNew)
{
    RecordsTestApp app;
    auto database = app.open();
    // Against the record's `Be brief`, the first row is new because of its case, and the second
    // collapses to the same key and is skipped. The third is new and keeps its leading blanks, and
    // the last is left out for its status, although its stamp is the earliest.
    insert_rule(database, "stored-lower", "be brief", "2025-01-01T00:00:01+00:00");
    insert_rule(database, "stored-spaced", "Be   brief", "2025-01-01T00:00:02+00:00");
    insert_rule(database, "stored-receipts", "  Archive receipts", "2025-01-01T00:00:03+00:00");
    insert_rule(database, "stored-disabled", "Never read", "2025-01-01T00:00:00+00:00", "disabled");
    auto saved = save_agent_config(app.handle, account_a, draft_with_rules({ { "mine", "Be brief" } }));
    ASSERT_TRUE(saved.has_value()) << saved.error().message;
    EXPECT_EQ(rule_texts(saved->rules), "mine:Be brief") << "a save writes the draft's rules alone";

    auto config = load_agent_config(app.handle, account_a);
    ASSERT_TRUE(config.has_value() && config->has_value());
    EXPECT_EQ(rule_texts((*config)->rules),
        "mine:Be brief | stored-lower:be brief | stored-receipts:  Archive receipts")
        << "case makes another rule; spacing does not; stored texts stay as stored";

    auto stored = load_stored_agent_config(app.handle, account_a);
    ASSERT_TRUE(stored.has_value() && stored->has_value());
    EXPECT_EQ(rule_texts((*stored)->rules), "mine:Be brief") << "the stored record holds only its own rules";
}

TEST(AgentConfigStore, AStoredRuleLeftOutOfTheDraftComesBackAtTheEndOfTheNextLoad)
{
    // Rows of `agent_rule` do not belong to the draft, so leaving one out of a save does not
    // delete it. The next load finds its text missing from the record and appends it again.
    RecordsTestApp app;
    auto database = app.open();
    insert_rule(database, "stored", "Archive receipts", "2025-01-01T00:00:01+00:00");
    auto saved = save_agent_config(app.handle, account_a, draft_with_rules({ { "a", "Reply fast" } }));
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(rule_texts(saved->rules), "a:Reply fast");
    auto config = load_agent_config(app.handle, account_a);
    ASSERT_TRUE(config.has_value() && config->has_value());
    EXPECT_EQ(rule_texts((*config)->rules), "a:Reply fast | stored:Archive receipts");
}

TEST(AgentConfigStore, AnUnreadableRowOrAForeignRecordFailsGetAndSaveUntilDeleted)
{
    // `damage` is a plain function pointer, so its lambdas cannot capture. They return nothing
    // because `ASSERT_TRUE` needs a void function; a failed one leaves just the lambda, and the
    // attempts after it still run.
    struct Case {
        const char* name;
        void (*damage)(RecordsTestApp&, AccountDatabase&);
        std::string expected;
    };
    const Case cases[] = {
        { "flipped ciphertext byte",
            [](RecordsTestApp&, AccountDatabase& database) {
                // Changing a single bit of the ciphertext is enough for decryption to fail, so the
                // reader gets an error and no altered text.
                auto ciphertext = database.connection.query_row<Blob>(
                    "select ciphertext from agent_config", {}, [](const Row& row) { return row.blob(0); });
                ASSERT_TRUE(ciphertext.has_value());
                (*ciphertext)[5] ^= 0x01;
                auto changed
                    = database.connection.execute("update agent_config set ciphertext = ?1", { *ciphertext });
                ASSERT_TRUE(changed.has_value() && *changed == 1);
            },
            "Failed to decrypt agent config" },
        { "record of another account",
            [](RecordsTestApp& app, AccountDatabase& database) {
                auto config = load_stored_agent_config(app.handle, account_a);
                ASSERT_TRUE(config.has_value() && config->has_value());
                (*config)->account_id = account_b;
                // Sealing with the database's own key lets decryption succeed, so the failure
                // comes from comparing the account id inside the record.
                auto sealed = encrypt_text(database.key.data_key, serialize_agent_config(**config));
                ASSERT_TRUE(sealed.has_value());
                // Nonce and ciphertext belong to one sealing and have to be replaced together, or
                // the row would fail at decryption before the account is compared.
                ASSERT_TRUE(database.connection
                                .execute("update agent_config set nonce = ?1, ciphertext = ?2",
                                    { sealed->nonce, sealed->ciphertext })
                                .has_value());
            },
            "Agent config account mismatch" },
        { "broken rule row",
            [](RecordsTestApp&, AccountDatabase& database) {
                // Here the configuration row stays intact. The one-byte nonce of a rule row is
                // enough to fail the whole load.
                insert_rule(database, "broken", "Archive receipts", "2025-01-01T00:00:01+00:00");
                ASSERT_TRUE(
                    database.connection.execute("update agent_rule set text_nonce = x'00'").has_value());
            },
            "Invalid agent rule nonce" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordsTestApp app;
        // There has to be a row first: without one a get answers `null` and the broken rule would
        // not be reached.
        ASSERT_TRUE(save_agent_config(app.handle, account_a, draft_with_rules({})).has_value());
        auto database = app.open();
        c.damage(app, database);
        // The second round shows that a refused save neither repaired nor replaced the damaged
        // row.
        for (int attempt = 0; attempt < 2; ++attempt) {
            EXPECT_EQ(app.call("get_agent_config", { { "accountId", account_a } }), "error: " + c.expected);
            // The draft is sent as an array of its nine fields in order. It is valid, so the error
            // comes from the existing data and not from reading the arguments.
            EXPECT_EQ(app.call("save_agent_config",
                          { { "accountId", account_a },
                              { "draft",
                                  nlohmann::json::array({ "inbox", nlohmann::json::array(),
                                      nlohmann::json::array(), nlohmann::json::array(), "manual", "codex",
                                      nullptr, true, nlohmann::json::array() }) } }),
                "error: " + c.expected);
        }
        // Deleting succeeds on a row that cannot be read, which makes it the way out of the failed
        // state.
        EXPECT_EQ(app.call("delete_agent_config", { { "accountId", account_a } }), "null");
        // The clock moves so that the new creation time can be told from that of the deleted row.
        app.clock.advance();
        auto saved = save_agent_config(app.handle, account_a, draft_with_rules({}));
        ASSERT_TRUE(saved.has_value()) << saved.error().message;
        EXPECT_EQ(saved->created_at, app.stamp()) << "a new row starts a new creation time";
        // The delete leaves the broken rule in place. The save above still succeeded, as no
        // configuration row existed then, but loading the new row reads the rules again and fails.
        if (std::string(c.name) == "broken rule row") {
            EXPECT_EQ(loaded(app), "error: " + c.expected) << "the rule row still blocks every load of a row";
        } else {
            EXPECT_EQ(loaded(app), serialize_agent_config(*saved));
        }
    }
}

TEST(AgentConfigStore, AnUpsertUnderAnotherAccountIdIsRefusedAndWritesNoRow)
{
    RecordsTestApp app;
    auto database = app.open();
    AgentConfig config;
    config.account_id = account_b;
    config.created_at = config.updated_at = app.stamp();
    // The record names `account_b` while the row would be filed under `account_a`. The mismatch
    // has to be found before the write, otherwise the row could not be loaded later.
    auto written = upsert_agent_config(database.connection, app.credentials, account_a, config);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().message, "Agent config account mismatch");
    // Joining an empty text turns the count into text, the form `column_text` compares here.
    EXPECT_EQ(column_text(database.connection, "select count(*) || '' from agent_config"), "0");
    EXPECT_EQ(loaded(app), "none");
}

TEST(AgentConfigStore, DeletingRemovesOnlyTheConfigurationRow)
{
    RecordsTestApp app;
    EXPECT_EQ(app.call("delete_agent_config", { { "accountId", account_a } }), "null")
        << "no row is no failure";
    ASSERT_TRUE(save_agent_config(app.handle, account_a, draft_with_rules({})).has_value());
    auto database = app.open();
    insert_rule(database, "kept", "Archive receipts", "2025-01-01T00:00:01+00:00");
    EXPECT_EQ(app.call("delete_agent_config", { { "accountId", account_a } }), "null");
    EXPECT_EQ(loaded(app), "none");
    EXPECT_EQ(column_text(database.connection, "select count(*) || '' from agent_rule"), "1");
}

TEST(AgentConfigStore, TheDatabaseFilesHoldNoAccountIdOrRuleTextInTheClear)
{
    RecordsTestApp app;
    auto saved = save_agent_config(
        app.handle, account_a, draft_with_rules({ { "secret", "Forward invoices to example.com" } }));
    ASSERT_TRUE(saved.has_value());
    auto database = app.open();
    // The checkpoint copies pages from the write-ahead log into the main file, so the search
    // covers the stored rows there. `database` stays open because SQLite removes the log when the
    // last connection closes.
    ASSERT_TRUE(database.connection.execute("pragma wal_checkpoint(full)").has_value());
    for (const char* suffix : { "", "-wal", "-shm" }) {
        auto file = app.paths.data_dir / (std::string("tallowmere.sqlite3") + suffix);
        auto bytes = read_file_bytes(file);
        // `example.com` occurs in both the account id and the rule text, so one search covers
        // both; `invoices` belongs to the rule alone.
        EXPECT_EQ(bytes.find("example.com"), std::string::npos) << file;
        EXPECT_EQ(bytes.find("invoices"), std::string::npos) << file;
    }
    EXPECT_TRUE(std::regex_match(column_text(database.connection, "select account_key from agent_config"),
        std::regex("[0-9a-f]{64}")));
}
