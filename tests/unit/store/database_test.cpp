/*
 * Checks the SQLite store against real database files: schema migrations, file permissions,
 * foreign keys, unique indexes, a full disk, and how statements are bound, cached and reported.
 * Tests either open the complete agent database or hand open_with a migration list of their own,
 * then read the result back through the small query helpers at the top. Schema checks turn
 * SQLite's own catalogue into text and compare it with one expected listing, so a new file and an
 * upgraded one are held to the same standard. Tests about persistence close one connection by
 * ending a scope before they open the next on the same file.
 */
#include "platform/system_clock.hpp"
#include "store/db.hpp"
#include "store/migrations.hpp"
#include "tests/support/full_disk.hpp"
#include "tests/unit/store/store_test_app.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <regex>
#include <string>
#include <vector>

namespace {

// Lives at namespace scope so that it outlasts every connection the tests open with it.
const SystemClock wall_clock;

// Gathers column 0 of each row in query order. The column must hold text: a NULL or an integer
// makes row.text fail, which stops the walk and fails the test, so queries join or coalesce their
// values into text first. EXPECT is used rather than ASSERT because ASSERT can't be used in a
// function that returns a value; after a failure the caller still gets the rows read so far.
std::vector<std::string> texts(Connection& connection, Sql sql, SqlParams params = {})
{
    std::vector<std::string> values;
    auto listed = connection.for_each_row(sql, params, [&](const Row& row) -> Result<void> {
        auto text = row.text(0);
        if (!text)
            return text.error();
        values.push_back(*text);
        return {};
    });
    EXPECT_TRUE(listed.has_value()) << (listed ? "" : listed.error().message);
    return values;
}

// Tries text first, because optional_text also accepts NULL, and falls back to integer when the
// column holds another type. A notnull flag of 1 fails as text and comes out as "1", a missing
// default comes out as "NULL", and a value that is neither text nor integer becomes "?", so it
// shows up in the comparison instead of aborting it.
std::string column_text(const Row& row, int column)
{
    auto text = row.optional_text(column);
    if (text)
        return text->value_or("NULL");
    auto number = row.integer(column);
    return number ? std::to_string(*number) : "?";
}

// Every table's columns, indexes (with their columns) and foreign keys, one line each, as SQLite
// reports them: what the migrations built, not what their text says.
std::string schema_snapshot(Connection& connection)
{
    std::string snapshot;
    auto dump = [&](Sql sql, std::string_view name, std::string_view prefix, int columns) {
        auto listed = connection.for_each_row(sql, { name }, [&](const Row& row) -> Result<void> {
            snapshot += prefix;
            for (int column = 0; column < columns; ++column)
                snapshot += (column ? "|" : "") + column_text(row, column);
            snapshot += '\n';
            return {};
        });
        EXPECT_TRUE(listed.has_value());
    };
    // Order by rowid lists the tables as they were created, which is the order the expected text
    // relies on. Moving a CREATE TABLE within the migrations therefore changes the snapshot even
    // if no table differs.
    for (const auto& table :
        texts(connection, "select name from sqlite_master where type = 'table' order by rowid")) {
        snapshot += "table " + table + "\n";
        // The five values are name, type, NOT NULL flag, default and primary key position. The
        // action column of agent_unsubscribe, for instance, gives "action|TEXT|1|'open_url'|0";
        // the quotes belong to the default because SQLite reports it as SQL text.
        dump("select name, type, \"notnull\", dflt_value, pk from pragma_table_info(?1) order by cid", table,
            "  col ", 5);
        // SQLite assigns the foreign key ids, so the expected text has to follow its numbering,
        // with message ahead of chat, and not the order in which a migration happens to declare
        // them.
        dump("select \"table\", \"from\", \"to\", on_update, on_delete from pragma_foreign_key_list(?1) "
             "order by id, seq",
            table, "  fk ", 5);
        // Origin 'c' keeps only the indexes made by CREATE INDEX and drops the automatic ones
        // SQLite builds for text primary keys. The inner select sorts by seqno so that
        // group_concat receives the columns in index order: (account_key, status) and (status,
        // account_key) serve different queries and must not look alike.
        dump("select list.name, list.\"unique\", (select group_concat(name, ',') from "
             "(select name from pragma_index_info(list.name) order by seqno)) "
             "from pragma_index_list(?1) as list where list.origin = 'c' order by list.name",
            table, "  index ", 3);
    }
    return snapshot;
}

// The schema as the four migrations leave it: column order, types, NOT NULL, the one default,
// primary keys, the foreign keys with their actions and the 11 named indexes (one UNIQUE).
constexpr std::string_view expected_schema = R"(table __tallowmere_migrations
  col name|TEXT|1|NULL|1
  col applied_at|TEXT|1|NULL|0
table agent_config
  col account_key|TEXT|1|NULL|1
  col nonce|BLOB|1|NULL|0
  col ciphertext|BLOB|1|NULL|0
  col created_at|TEXT|1|NULL|0
  col updated_at|TEXT|1|NULL|0
table chat
  col id|TEXT|1|NULL|1
  col account_key|TEXT|1|NULL|0
  col title_nonce|BLOB|1|NULL|0
  col title_ciphertext|BLOB|1|NULL|0
  col created_at|TEXT|1|NULL|0
  col updated_at|TEXT|1|NULL|0
  col last_message_at|TEXT|0|NULL|0
  col archived_at|TEXT|0|NULL|0
  index chat_account_last_message_idx|0|account_key,last_message_at
  index chat_account_updated_idx|0|account_key,updated_at
table message
  col id|TEXT|1|NULL|1
  col chat_id|TEXT|1|NULL|0
  col role|TEXT|1|NULL|0
  col parts_nonce|BLOB|1|NULL|0
  col parts_ciphertext|BLOB|1|NULL|0
  col metadata_nonce|BLOB|0|NULL|0
  col metadata_ciphertext|BLOB|0|NULL|0
  col created_at|TEXT|1|NULL|0
  fk chat|chat_id|id|NO ACTION|CASCADE
  index message_chat_created_idx|0|chat_id,created_at
table agent_action_item
  col id|TEXT|1|NULL|1
  col account_key|TEXT|1|NULL|0
  col source|TEXT|1|NULL|0
  col source_id|TEXT|1|NULL|0
  col kind|TEXT|1|NULL|0
  col status|TEXT|1|NULL|0
  col priority|INTEGER|1|NULL|0
  col title_nonce|BLOB|1|NULL|0
  col title_ciphertext|BLOB|1|NULL|0
  col subtitle_nonce|BLOB|0|NULL|0
  col subtitle_ciphertext|BLOB|0|NULL|0
  col metadata_nonce|BLOB|0|NULL|0
  col metadata_ciphertext|BLOB|0|NULL|0
  col created_at|TEXT|1|NULL|0
  col updated_at|TEXT|1|NULL|0
  col resolved_at|TEXT|0|NULL|0
  index agent_action_item_account_source_idx|1|account_key,source,source_id,kind
  index agent_action_item_account_status_priority_idx|0|account_key,status,priority,updated_at
table agent_activity
  col id|TEXT|1|NULL|1
  col account_key|TEXT|1|NULL|0
  col chat_id|TEXT|0|NULL|0
  col message_id|TEXT|0|NULL|0
  col kind|TEXT|1|NULL|0
  col status|TEXT|1|NULL|0
  col summary_nonce|BLOB|1|NULL|0
  col summary_ciphertext|BLOB|1|NULL|0
  col metadata_nonce|BLOB|0|NULL|0
  col metadata_ciphertext|BLOB|0|NULL|0
  col created_at|TEXT|1|NULL|0
  col completed_at|TEXT|0|NULL|0
  fk message|message_id|id|NO ACTION|SET NULL
  fk chat|chat_id|id|NO ACTION|SET NULL
  index agent_activity_account_created_idx|0|account_key,created_at
  index agent_activity_chat_created_idx|0|chat_id,created_at
table agent_rule
  col id|TEXT|1|NULL|1
  col account_key|TEXT|1|NULL|0
  col status|TEXT|1|NULL|0
  col text_nonce|BLOB|1|NULL|0
  col text_ciphertext|BLOB|1|NULL|0
  col created_at|TEXT|1|NULL|0
  col updated_at|TEXT|1|NULL|0
  col disabled_at|TEXT|0|NULL|0
  index agent_rule_account_status_updated_idx|0|account_key,status,updated_at
table agent_rule_proposal
  col id|TEXT|1|NULL|1
  col account_key|TEXT|1|NULL|0
  col chat_id|TEXT|0|NULL|0
  col message_id|TEXT|0|NULL|0
  col operation|TEXT|1|NULL|0
  col status|TEXT|1|NULL|0
  col rule_id|TEXT|0|NULL|0
  col text_nonce|BLOB|0|NULL|0
  col text_ciphertext|BLOB|0|NULL|0
  col reason_nonce|BLOB|0|NULL|0
  col reason_ciphertext|BLOB|0|NULL|0
  col created_at|TEXT|1|NULL|0
  col updated_at|TEXT|1|NULL|0
  col resolved_at|TEXT|0|NULL|0
  fk message|message_id|id|NO ACTION|SET NULL
  fk chat|chat_id|id|NO ACTION|SET NULL
  index agent_rule_proposal_account_status_updated_idx|0|account_key,status,updated_at
table agent_unsubscribe
  col id|TEXT|1|NULL|1
  col account_key|TEXT|1|NULL|0
  col chat_id|TEXT|0|NULL|0
  col message_id|TEXT|0|NULL|0
  col status|TEXT|1|NULL|0
  col sender_key|TEXT|1|NULL|0
  col sender_name_nonce|BLOB|0|NULL|0
  col sender_name_ciphertext|BLOB|0|NULL|0
  col sender_email_nonce|BLOB|1|NULL|0
  col sender_email_ciphertext|BLOB|1|NULL|0
  col domain_nonce|BLOB|0|NULL|0
  col domain_ciphertext|BLOB|0|NULL|0
  col unsubscribe_url_nonce|BLOB|1|NULL|0
  col unsubscribe_url_ciphertext|BLOB|1|NULL|0
  col reason_nonce|BLOB|0|NULL|0
  col reason_ciphertext|BLOB|0|NULL|0
  col source_thread_id|TEXT|0|NULL|0
  col created_at|TEXT|1|NULL|0
  col updated_at|TEXT|1|NULL|0
  col resolved_at|TEXT|0|NULL|0
  col action|TEXT|1|'open_url'|0
  fk message|message_id|id|NO ACTION|SET NULL
  fk chat|chat_id|id|NO ACTION|SET NULL
  index agent_unsubscribe_account_sender_status_idx|0|account_key,sender_key,status
  index agent_unsubscribe_account_status_updated_idx|0|account_key,status,updated_at
)";

// Listed in the order they must be applied. The tests compare this as a whole sequence, so a new
// migration has to be appended here as well as reflected in expected_schema.
constexpr std::string_view migration_names[]
    = { "0000_agent_core", "0001_agent_rule", "0002_agent_unsubscribe", "0003_agent_unsubscribe_action" };

// Rowid order is the order of insertion, and so of application. Without it SQLite could answer
// from the primary key's index on name and return the names sorted, which would hide migrations
// applied out of order.
std::vector<std::string> recorded_migrations(Connection& connection)
{
    return texts(connection, "select name from __tallowmere_migrations order by rowid");
}

// Returns -1 when the query fails, a value no count can have, so the caller's comparison fails too
// and can't mistake an error for an empty table.
std::int64_t count_rows(Connection& connection, Sql sql, SqlParams params = {})
{
    auto count
        = connection.query_row<std::int64_t>(sql, params, [](const Row& row) { return row.integer(0); });
    EXPECT_TRUE(count.has_value()) << (count ? "" : count.error().message);
    return count ? *count : -1;
}

// Opens the file without the agent schema and applies just the migrations passed in, which lets a
// test stop at a prefix of the real list or use invented ones. If a migration fails, the error is
// returned and the local connection is destroyed on the way out, so the test can open the file
// again to see what was left behind.
Result<Connection> open_with(const std::filesystem::path& file, std::span<const Migration> migrations)
{
    auto connection = open_database_file(file, wall_clock);
    if (!connection)
        return connection.error();
    if (auto migrated = apply_migrations(*connection, migrations); !migrated)
        return migrated.error();
    return connection;
}

} // namespace

TEST(AgentDatabase, FreshDirectoryGetsTheWholeSchemaAndFourStampedMigrations)
{
    StoreTestApp app;
    auto connection = app.open();
    EXPECT_EQ(schema_snapshot(connection), expected_schema);
    EXPECT_EQ(recorded_migrations(connection),
        std::vector<std::string>(std::begin(migration_names), std::end(migration_names)));
    // The whole string must match: a "T" separator, optional milliseconds of exactly three digits,
    // and the offset written as +00:00. A time ending in "T03:04:05.678+00:00" passes; the same
    // time ending in "Z", or with a space for the "T", does not.
    const std::regex stamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3})?\+00:00)");
    for (const auto& applied_at : texts(connection, "select applied_at from __tallowmere_migrations"))
        EXPECT_TRUE(std::regex_match(applied_at, stamp)) << applied_at;
}

TEST(AgentDatabase, CreatesThePrivateDirectoryAndFilesWithoutWidening)
{
    StoreTestApp app;
    {
        // Must stay open while the modes are read: SQLite normally deletes the -wal and -shm files
        // when the last connection closes.
        auto connection = app.open();
        // A write ensures there is a write-ahead log to inspect. The insert names no columns, so
        // it depends on agent_config having exactly five, in this order.
        ASSERT_TRUE(
            connection.execute("insert into agent_config values ('k', x'00', x'00', 'a', 'b')").has_value());
        // The mask drops the file type bits but keeps setuid, setgid and sticky along with the
        // permissions, so the comparisons below are exact. If stat fails, the zeroed struct yields
        // 0, which matches none of the expected modes.
        auto mode = [](const std::filesystem::path& path) {
            struct stat status { };
            EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
            return status.st_mode & 07777;
        };
        EXPECT_EQ(mode(app.paths.data_dir), 0700u);
        EXPECT_EQ(mode(app.paths.data_dir.parent_path()), 0700u);
        // The empty suffix stands for the database file itself. The two side files hold the same
        // data as it does, so they need the same owner-only mode.
        for (const char* suffix : { "", "-wal", "-shm" })
            EXPECT_EQ(mode(app.database_file().string() + suffix), 0600u) << suffix;
    }
}

// Compares names together with their stamps, so a migration that was recorded again with a new
// time would show up even though the list of names stayed the same.
TEST(AgentDatabase, ReopeningAnUpToDateFileAppliesNothing)
{
    StoreTestApp app;
    std::vector<std::string> first;
    {
        auto connection = app.open();
        first = texts(connection, "select name || applied_at from __tallowmere_migrations order by rowid");
    }
    auto connection = app.open();
    EXPECT_EQ(
        texts(connection, "select name || applied_at from __tallowmere_migrations order by rowid"), first);
}

TEST(AgentDatabase, AFileWithOnlyTheCoreMigrationGetsTheOtherThreeInOrder)
{
    TempDir dir;
    auto file = dir.path() / "tallowmere.sqlite3";
    {
        // first(1) takes the leading entry of the real list, which produces a file as it stands
        // when only the core migration has run. The missing agent_rule table then confirms that
        // nothing later was applied.
        auto core_only = open_with(file, agent_migrations().first(1));
        ASSERT_TRUE(core_only.has_value()) << core_only.error().message;
        EXPECT_EQ(recorded_migrations(*core_only), std::vector<std::string> { "0000_agent_core" });
        EXPECT_EQ(count_rows(*core_only, "select count(*) from sqlite_master where name = 'agent_rule'"), 0);
    }
    auto connection = open_with(file, agent_migrations());
    ASSERT_TRUE(connection.has_value()) << connection.error().message;
    EXPECT_EQ(recorded_migrations(*connection),
        std::vector<std::string>(std::begin(migration_names), std::end(migration_names)));
    // The upgraded file must give the same snapshot as one created in a single run, including
    // table order and the place of the column added last.
    EXPECT_EQ(schema_snapshot(*connection), expected_schema);
}

// Each migration has to be all or nothing. "first" succeeds and stays; "second" creates a table
// and then fails on its next statement, so that table must be rolled back and the name left
// unrecorded.
TEST(AgentDatabase, AFailingMigrationLeavesNoTraceAndTheNextGoodOpenCarriesOn)
{
    const Migration failing[] = {
        { "first", "CREATE TABLE kept (a text);" },
        { "second",
            "CREATE TABLE lost (a text);--> statement-breakpoint\nINSERT INTO missing_table VALUES (1);" },
    };
    // Reuses the same names with a working second text. Applied migrations are recognised by name:
    // "first" must be skipped, since running CREATE TABLE kept again would fail, while "second"
    // was never recorded and so must run.
    const Migration repaired[] = {
        { "first", "CREATE TABLE kept (a text);" },
        { "second", "CREATE TABLE lost (a text);" },
    };
    TempDir dir;
    auto file = dir.path() / "t.sqlite3";
    {
        auto opened = open_with(file, failing);
        ASSERT_FALSE(opened.has_value());
        EXPECT_EQ(opened.error().message, "no such table: missing_table");
    }
    // Opens the file without applying migrations, so the checks see exactly what the failed
    // attempt left.
    auto connection = open_database_file(file, wall_clock);
    ASSERT_TRUE(connection.has_value());
    EXPECT_EQ(recorded_migrations(*connection), std::vector<std::string> { "first" });
    EXPECT_EQ(count_rows(*connection, "select count(*) from sqlite_master where name = 'kept'"), 1);
    EXPECT_EQ(count_rows(*connection, "select count(*) from sqlite_master where name = 'lost'"), 0);
    EXPECT_FALSE(connection->in_transaction());

    ASSERT_TRUE(apply_migrations(*connection, repaired).has_value());
    EXPECT_EQ(recorded_migrations(*connection), (std::vector<std::string> { "first", "second" }));
}

TEST(AgentDatabase, MigrationTextsSplitAtEveryMarkerAndSkipBlankPieces)
{
    struct Case {
        const char* name;
        Sql sql;
        std::int64_t tables;
    };
    // Each text should leave `tables` of the tables a and b. With two markers in a row the pieces
    // are CREATE a, a run of blanks, and CREATE b; the blank one is skipped and the count is 2.
    // The Unicode case needs trimming beyond ASCII, because SQLite reads such characters as part
    // of a word and would reject the statement. The last case shows that a piece may hold several
    // statements and all of them must run.
    const Case cases[] = {
        { "marker on its own line", "CREATE TABLE a (x);\n--> statement-breakpoint\nCREATE TABLE b (x);", 2 },
        { "marker after the semicolon", "CREATE TABLE a (x);--> statement-breakpoint\nCREATE TABLE b (x);",
            2 },
        { "two markers in a row",
            "CREATE TABLE a (x);--> statement-breakpoint\n  \t--> statement-breakpoint\nCREATE TABLE b (x);",
            2 },
        { "marker at the very end", "CREATE TABLE a (x);\n--> statement-breakpoint\n", 1 },
        { "unicode blanks around a piece", "\u3000CREATE TABLE a (x);\u00a0--> statement-breakpoint\u2028",
            1 },
        { "two statements in one piece", "CREATE TABLE a (x); CREATE TABLE b (x);", 2 },
    };
    for (const auto& c : cases) {
        // A new directory for each case, because every list uses the name "only" and a reused file
        // would count it as already applied. It is declared before the connection, so the
        // connection is destroyed first.
        TempDir dir;
        const Migration list[] = { { "only", c.sql } };
        auto connection = open_with(dir.path() / "t.sqlite3", list);
        ASSERT_TRUE(connection.has_value()) << c.name << ": " << connection.error().message;
        EXPECT_EQ(count_rows(*connection,
                      "select count(*) from sqlite_master where type = 'table' and name in ('a', 'b')"),
            c.tables)
            << c.name;
    }
}

// SQLite leaves foreign keys off by default and the setting belongs to the connection, not the
// file. The rows are therefore inserted through one connection and the rules tested through a
// second, which must have switched them on for itself.
TEST(AgentDatabase, ForeignKeysActOnEveryNewConnection)
{
    StoreTestApp app;
    {
        auto setup = app.open();
        // Parents go in first: the message needs its chat, and the three rows after it refer to
        // both.
        ASSERT_TRUE(setup
                        .execute("insert into chat (id, account_key, title_nonce, title_ciphertext, "
                                 "created_at, updated_at) "
                                 "values ('c', 'k', x'00', x'00', 't', 't')")
                        .has_value());
        ASSERT_TRUE(
            setup
                .execute("insert into message (id, chat_id, role, parts_nonce, parts_ciphertext, created_at) "
                         "values ('m', 'c', 'user', x'00', x'00', 't')")
                .has_value());
        // Each row points at chat 'c' and message 'm'. The unsubscribe insert leaves out action,
        // so the column default is tested as well.
        for (auto insert : { Sql("insert into agent_activity (id, account_key, chat_id, message_id, kind, "
                                 "status, summary_nonce, "
                                 "summary_ciphertext, created_at) values ('a', 'k', 'c', 'm', 'error', "
                                 "'failed', x'00', x'00', 't')"),
                 Sql("insert into agent_rule_proposal (id, account_key, chat_id, message_id, operation, "
                     "status, created_at, updated_at) "
                     "values ('p', 'k', 'c', 'm', 'create', 'pending', 't', 't')"),
                 Sql("insert into agent_unsubscribe (id, account_key, chat_id, message_id, status, "
                     "sender_key, sender_email_nonce, "
                     "sender_email_ciphertext, unsubscribe_url_nonce, unsubscribe_url_ciphertext, "
                     "created_at, updated_at) "
                     "values ('u', 'k', 'c', 'm', 'pending', 's', x'00', x'00', x'00', x'00', 't', 't')") })
            ASSERT_TRUE(setup.execute(insert).has_value());
    }
    auto connection = app.open();
    EXPECT_EQ(describe_error(connection.execute(
                  "insert into message (id, chat_id, role, parts_nonce, parts_ciphertext, created_at) "
                  "values ('m2', 'nowhere', 'user', x'00', x'00', 't')")),
        "error: FOREIGN KEY constraint failed");
    // One delete sets off both kinds of action. The message goes by CASCADE, and in the three
    // other tables chat_id is cleared by the chat's removal and message_id by the message's, while
    // the rows themselves remain.
    ASSERT_TRUE(connection.execute("delete from chat where id = 'c'").has_value());
    EXPECT_EQ(count_rows(connection, "select count(*) from message"), 0);
    // Coalesce is needed because joining NULL to text gives NULL, which texts would refuse. Union
    // all keeps the two identical "nullnull" rows that a plain union would merge into one.
    EXPECT_EQ(texts(connection,
                  "select coalesce(chat_id, 'null') || coalesce(message_id, 'null') from agent_activity "
                  "union all select coalesce(chat_id, 'null') || coalesce(message_id, 'null') from "
                  "agent_rule_proposal "
                  "union all select coalesce(chat_id, 'null') || coalesce(message_id, 'null') || action from "
                  "agent_unsubscribe"),
        (std::vector<std::string> { "nullnull", "nullnull", "nullnullopen_url" }));
}

TEST(AgentDatabase, TheUniqueIndexRefusesASecondActionItemWithSQLitesText)
{
    StoreTestApp app;
    auto connection = app.open();
    // The id is built from the current row count, "id0" and then "id1", so the primary key never
    // clashes. The second insert repeats only account_key, source, source_id and kind, which
    // leaves the unique index as the one thing that can refuse it.
    auto insert = [&] {
        return connection.execute(
            "insert into agent_action_item (id, account_key, source, source_id, kind, status, priority, "
            "title_nonce, title_ciphertext, created_at, updated_at) "
            "values (?1, 'k', 'gmail', 't1', 'reply', 'open', 1, x'00', x'00', 't', 't')",
            { std::string("id")
                + std::to_string(count_rows(connection, "select count(*) from agent_action_item")) });
    };
    ASSERT_TRUE(insert().has_value());
    EXPECT_EQ(describe_error(insert()),
        "error: UNIQUE constraint failed: agent_action_item.account_key, agent_action_item.source, "
        "agent_action_item.source_id, "
        "agent_action_item.kind");
}

// SQLite's own text for a full disk ("database or disk is full", or "disk I/O error" when the
// journal's write is the one refused) tells the user nothing they can act on.
TEST(AgentDatabase, AFullDiskReadsInPlainWordsAndKeepsWhatWasStored)
{
    // Declared before the connection, so it is destroyed after it. Where such a disk can't be
    // mounted the test is skipped, not failed.
    FullDisk disk(2 * 1024 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << disk.why_not();
    auto opened = open_agent_database_in(disk.path() / "data", wall_clock);
    ASSERT_TRUE(opened) << opened.error().message;
    auto& connection = *opened;
    ASSERT_TRUE(connection.execute("create table scratch (b blob)"));
    ASSERT_TRUE(connection.execute("insert into scratch values (x'01')"));
    // At 300,000 bytes the row needs new space on the full disk, yet fits easily within the 2 MiB
    // once room has been made.
    auto add_large_row
        = [&] { return connection.execute("insert into scratch values (randomblob(300000))"); };

    ASSERT_TRUE(disk.fill());
    auto refused = add_large_row();
    ASSERT_FALSE(refused);
    // Only the opening is compared, since the text in the parentheses can vary with the write that
    // was refused.
    EXPECT_TRUE(refused.error().message.starts_with("Couldn't save: the disk is full ("))
        << refused.error().message;
    // The refused insert must leave no partial row and must not disturb the one stored before the
    // disk filled up.
    EXPECT_EQ(count_rows(connection, "select count(*) from scratch"), 1);

    // Retries on the same connection, which shows that the refusal didn't leave it stuck: the
    // earlier row plus this one makes 2.
    disk.make_room();
    auto written = add_large_row();
    EXPECT_TRUE(written) << (written ? "" : written.error().message);
    EXPECT_EQ(count_rows(connection, "select count(*) from scratch"), 2);
}

TEST(AgentDatabaseStatements, ReportMisuseAndMissingRowsAsText)
{
    StoreTestApp app;
    auto connection = app.open();
    // The parameter count is checked explicitly because SQLite itself would treat the unbound ?2
    // as NULL and run the statement.
    EXPECT_EQ(describe_error(connection.execute("select ?1, ?2", { "one" })),
        "error: Wrong number of parameters passed to query. Got 1, needed 2");
    EXPECT_EQ(describe_error(connection.query_row<std::string>(
                  "select id from chat", {}, [](const Row& row) { return row.text(0); })),
        "error: Query returned no rows");
    // Reading an integer as text is an error, not a conversion. The column has no alias, so SQLite
    // names it after its expression, which is why the name in the message is 7.
    EXPECT_EQ(describe_error(connection.query_row<std::string>(
                  "select 7", {}, [](const Row& row) { return row.text(0); })),
        "error: Invalid column type Integer at index: 0, name: 7 (expected Text)");
    // An empty buffer may have a null data pointer, and sqlite3_bind_blob turns a null pointer
    // into NULL. Reading the value back as a blob tells the two apart.
    auto empty
        = connection.query_row<Blob>("select ?1", { Blob {} }, [](const Row& row) { return row.blob(0); });
    ASSERT_TRUE(empty.has_value()) << "an empty blob must bind as a blob, not as NULL";
    EXPECT_TRUE(empty->empty());
    EXPECT_EQ(describe_error(connection.execute("insert into nowhere values (1)")),
        "error: no such table: nowhere");
}

TEST(AgentDatabaseStatements, TheSameTextIsPreparedOnceAndReusedEvenWhenNested)
{
    StoreTestApp app;
    auto connection = app.open();
    std::vector<std::string> seen;
    // If both levels shared one statement, the inner call would rebind ?1 and reset the outer
    // walk. With separate ones, outer value 1 meets "a" and "b", then 2 does the same, giving 1a,
    // 1b, 2a, 2b. The inner result is returned from the outer callback, so a failure at either
    // level reaches `listed`.
    auto listed = connection.for_each_row(
        "select value from json_each(?1)", { "[1,2]" }, [&](const Row& outer) -> Result<void> {
            auto value = outer.integer(0);
            // The same text while its cached statement is still stepping: it must get a statement of its own.
            return connection.for_each_row("select value from json_each(?1)", { "[\"a\",\"b\"]" },
                [&](const Row& inner) -> Result<void> {
                    seen.push_back(std::to_string(*value) + inner.text(0).value());
                    return {};
                });
        });
    ASSERT_TRUE(listed.has_value()) << listed.error().message;
    EXPECT_EQ(seen, (std::vector<std::string> { "1a", "1b", "2a", "2b" }));
}
