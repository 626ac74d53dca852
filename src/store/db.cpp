#include "store/db.hpp"

#include "base/locked.hpp"
#include "base/owned.hpp"
#include "base/text.hpp"
#include "platform/app_handle.hpp"
#include "platform/app_paths.hpp"
#include "platform/disk_full.hpp"
#include "platform/unique_fd.hpp"
#include "store/ids_time.hpp"
#include "store/migrations.hpp"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

namespace {

constexpr std::string_view database_file_name = "tallowmere.sqlite3";
constexpr std::string_view statement_breakpoint = "--> statement-breakpoint";
constexpr int open_flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX
    | SQLITE_OPEN_EXRESCODE;
constexpr int busy_timeout_ms = 5000;
constexpr std::size_t statement_cache_size = 16;

// SQLite's message for the connection's last failure, copied at once: the next call on the
// connection (reset, finalize, close) replaces or frees the text.
// A full disk reads in plain words: SQLite says SQLITE_FULL, or only "disk I/O error" when the
// write that found no room was the journal's or the shared memory's.
Error last_sqlite_error(sqlite3* db)
{
    const int code = sqlite3_extended_errcode(db) & 0xff;
    const bool disk_full
        = code == SQLITE_FULL || (code == SQLITE_IOERR && is_disk_full(sqlite3_system_errno(db)));
    return Error { with_disk_full_words(disk_full, sqlite3_errmsg(db)) };
}

bool is_busy(int code)
{
    return (code & 0xff) == SQLITE_BUSY;
}

Error os_error(int error_number)
{
    return Error { with_disk_full_words(is_disk_full(error_number),
        std::system_category().message(error_number) + " (os error " + std::to_string(error_number) + ")") };
}

// Creates `directory` and its missing ancestors with mode 0700: the database holds account keys,
// thread ids and sender keys in clear, so nobody but the user may list or open it.
Result<void> create_private_directories(const std::filesystem::path& directory)
{
    auto is_directory = [](const std::filesystem::path& path) {
        struct stat status { };
        return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    };
    std::filesystem::path prefix;
    for (const auto& part : directory) {
        prefix /= part;
        // An existing ancestor may answer EACCES rather than EEXIST where we may not write to its parent.
        if (::mkdir(prefix.c_str(), 0700) == 0)
            continue;
        const int error = errno;
        if (!is_directory(prefix))
            return os_error(error == EEXIST ? ENOTDIR : error);
    }
    return {};
}

// Creates the file with mode 0600 before SQLite opens it; SQLite gives its -wal and -shm files
// the database file's mode, so this covers them too without touching the process umask.
Result<void> create_private_file(const std::filesystem::path& file)
{
    UniqueFd descriptor(::open(file.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600));
    if (!descriptor.is_open())
        return os_error(errno);
    return {};
}

// Migrations of one process run one at a time: threads opening a fresh file together would
// otherwise race each other to the same CREATE TABLE. Other processes are ordered by the
// BEGIN IMMEDIATE of each migration.
Locked<void>& set_up_section()
{
    static Locked<void> section;
    return section;
}

std::vector<std::string_view> split_migration(std::string_view text)
{
    std::vector<std::string_view> pieces;
    while (true) {
        auto marker = text.find(statement_breakpoint);
        auto piece = trim_white_space(text.substr(0, marker));
        if (!piece.empty())
            pieces.push_back(piece);
        if (marker == std::string_view::npos)
            return pieces;
        text.remove_prefix(marker + statement_breakpoint.size());
    }
}

}

struct Connection::State {
    struct CachedStatement {
        std::string sql;
        sqlite3_stmt* statement = nullptr;
        bool in_use = false;
    };

    sqlite3* db = nullptr;
    const Clock* clock = nullptr;
    // Reserved once: leases point into it, so it must never reallocate.
    std::vector<CachedStatement> cache = [] {
        std::vector<CachedStatement> reserved;
        reserved.reserve(statement_cache_size);
        return reserved;
    }();

    ~State()
    {
        // sqlite3_close refuses while statements live, so the cache goes first.
        for (auto& cached : cache)
            sqlite3_finalize(cached.statement);
        if (db)
            sqlite3_close(db);
    }
};

namespace {

// A prepared statement borrowed for one call: from the cache when free, else made for this call
// alone. Hands it back reset, with its bindings cleared, whatever way the call ends.
class Lease {
public:
    static Result<Lease> take(Connection::State& state, Sql sql)
    {
        for (auto& cached : state.cache) {
            if (!cached.in_use && cached.sql == sql.text()) {
                cached.in_use = true;
                return Lease(&cached, cached.statement);
            }
        }
        sqlite3_stmt* statement = nullptr;
        const char* tail = nullptr;
        if (sqlite3_prepare_v3(state.db, sql.text(), -1, SQLITE_PREPARE_PERSISTENT, &statement, &tail)
            != SQLITE_OK)
            return last_sqlite_error(state.db);
        if (!trim_white_space(tail).empty()) {
            sqlite3_finalize(statement);
            return Error { "SQL text holds more than one statement" };
        }
        if (state.cache.size() < statement_cache_size) {
            state.cache.push_back({ .sql = sql.text(), .statement = statement, .in_use = true });
            return Lease(&state.cache.back(), statement);
        }
        return Lease(nullptr, statement);
    }

    Lease(Lease&& other) noexcept
        : m_cached(std::exchange(other.m_cached, nullptr))
        , m_statement(std::exchange(other.m_statement, nullptr))
    { }
    Lease& operator=(Lease&&) = delete;

    ~Lease()
    {
        if (!m_statement)
            return;
        if (!m_cached) {
            sqlite3_finalize(m_statement);
            return;
        }
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
        m_cached->in_use = false;
    }

    sqlite3_stmt* statement() const { return m_statement; }

private:
    Lease(Connection::State::CachedStatement* cached, sqlite3_stmt* statement)
        : m_cached(cached)
        , m_statement(statement)
    { }

    Connection::State::CachedStatement* m_cached;
    sqlite3_stmt* m_statement;
};

Result<void> bind_parameters(sqlite3* db, sqlite3_stmt* statement, SqlParams params)
{
    const int expected = sqlite3_bind_parameter_count(statement);
    if (expected != static_cast<int>(params.size()))
        return Error { "Wrong number of parameters passed to query. Got " + std::to_string(params.size())
            + ", needed " + std::to_string(expected) };
    // SQLite binds NULL for a null data pointer, so empty texts and blobs get a pointer of their own.
    static const char empty[1] = "";
    int index = 1;
    for (const auto& param : params) {
        int code = std::visit(
            [&](const auto& value) {
                using Value = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<Value, std::monostate>)
                    return sqlite3_bind_null(statement, index);
                else if constexpr (std::is_same_v<Value, std::string_view>)
                    return sqlite3_bind_text64(statement, index, value.empty() ? empty : value.data(),
                        value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
                else if constexpr (std::is_same_v<Value, std::span<const std::uint8_t>>)
                    return sqlite3_bind_blob64(statement, index,
                        value.empty() ? static_cast<const void*>(empty) : value.data(), value.size(),
                        SQLITE_TRANSIENT);
                else
                    return sqlite3_bind_int64(statement, index, value);
            },
            param.value());
        if (code != SQLITE_OK)
            return last_sqlite_error(db);
        ++index;
    }
    return {};
}

// A leased statement with `params` bound, ready to step.
Result<Lease> take_bound(Connection::State& state, Sql sql, SqlParams params)
{
    auto lease = Lease::take(state, sql);
    if (!lease)
        return lease.error();
    if (auto bound = bind_parameters(state.db, lease->statement(), params); !bound)
        return bound.error();
    return lease;
}

const char* storage_class_name(int type)
{
    switch (type) {
    case SQLITE_INTEGER:
        return "Integer";
    case SQLITE_FLOAT:
        return "Real";
    case SQLITE_TEXT:
        return "Text";
    case SQLITE_BLOB:
        return "Blob";
    default:
        return "Null";
    }
}

}

Error Row::type_mismatch(int column, std::string_view wanted) const
{
    const char* name = sqlite3_column_name(m_statement, column);
    return Error { "Invalid column type "
        + std::string(storage_class_name(sqlite3_column_type(m_statement, column)))
        + " at index: " + std::to_string(column) + ", name: " + (name ? name : "?") + " (expected "
        + std::string(wanted) + ")" };
}

Result<std::string> Row::text(int column) const
{
    if (sqlite3_column_type(m_statement, column) != SQLITE_TEXT)
        return type_mismatch(column, "Text");
    auto data = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    return std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(m_statement, column)));
}

Result<std::optional<std::string>> Row::optional_text(int column) const
{
    if (sqlite3_column_type(m_statement, column) == SQLITE_NULL)
        return std::optional<std::string> {};
    auto value = text(column);
    if (!value)
        return value.error();
    return std::optional<std::string> { std::move(value).value() };
}

Result<Blob> Row::blob(int column) const
{
    if (sqlite3_column_type(m_statement, column) != SQLITE_BLOB)
        return type_mismatch(column, "Blob");
    auto data = static_cast<const std::uint8_t*>(sqlite3_column_blob(m_statement, column));
    auto size = static_cast<std::size_t>(sqlite3_column_bytes(m_statement, column));
    return Blob(data, data + size);
}

Result<std::optional<Blob>> Row::optional_blob(int column) const
{
    if (sqlite3_column_type(m_statement, column) == SQLITE_NULL)
        return std::optional<Blob> {};
    auto value = blob(column);
    if (!value)
        return value.error();
    return std::optional<Blob> { std::move(value).value() };
}

Result<std::int64_t> Row::integer(int column) const
{
    if (sqlite3_column_type(m_statement, column) != SQLITE_INTEGER)
        return type_mismatch(column, "Integer");
    return static_cast<std::int64_t>(sqlite3_column_int64(m_statement, column));
}

Connection::Connection(std::unique_ptr<State> state)
    : m_state(std::move(state))
{ }
Connection::Connection(Connection&&) noexcept = default;

const Clock& Connection::clock() const
{
    return *m_state->clock;
}
Connection& Connection::operator=(Connection&&) noexcept = default;
Connection::~Connection() = default;

Result<std::int64_t> Connection::execute(Sql sql, SqlParams params)
{
    auto lease = take_bound(*m_state, sql, params);
    if (!lease)
        return lease.error();
    int code;
    while ((code = sqlite3_step(lease->statement())) == SQLITE_ROW) { }
    if (code != SQLITE_DONE)
        return last_sqlite_error(m_state->db);
    return static_cast<std::int64_t>(sqlite3_changes64(m_state->db));
}

Result<void> Connection::for_each_row(Sql sql, SqlParams params, const RowReader& read)
{
    auto lease = take_bound(*m_state, sql, params);
    if (!lease)
        return lease.error();
    int code;
    while ((code = sqlite3_step(lease->statement())) == SQLITE_ROW) {
        if (auto row = read(Row(lease->statement())); !row)
            return row.error();
    }
    if (code != SQLITE_DONE)
        return last_sqlite_error(m_state->db);
    return {};
}

Result<bool> Connection::read_first_row(Sql sql, SqlParams params, const RowReader& read)
{
    auto lease = take_bound(*m_state, sql, params);
    if (!lease)
        return lease.error();
    int code = sqlite3_step(lease->statement());
    if (code == SQLITE_DONE)
        return false;
    if (code != SQLITE_ROW)
        return last_sqlite_error(m_state->db);
    if (auto row = read(Row(lease->statement())); !row)
        return row.error();
    return true;
}

bool Connection::in_transaction() const
{
    return sqlite3_get_autocommit(m_state->db) == 0;
}

Result<void> Connection::execute_script(std::string_view script)
{
    std::string text(script);
    const char* next = text.c_str();
    while (!trim_white_space(next).empty()) {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v3(m_state->db, next, -1, 0, &raw, &next) != SQLITE_OK)
            return last_sqlite_error(m_state->db);
        if (!raw)
            continue; // a comment or a lone semicolon
        Owned<sqlite3_stmt, sqlite3_finalize> statement(raw);
        int code;
        while ((code = sqlite3_step(statement.get())) == SQLITE_ROW) { }
        if (code != SQLITE_DONE)
            return last_sqlite_error(m_state->db);
    }
    return {};
}

namespace {

// Runs one set-up statement on a bare handle; SQLite's code and, on failure, its message.
struct StepOutcome {
    int code = SQLITE_OK;
    std::string message;
};

StepOutcome run_set_up_statement(sqlite3* db, Sql sql)
{
    sqlite3_stmt* raw = nullptr;
    if (int code = sqlite3_prepare_v3(db, sql.text(), -1, 0, &raw, nullptr); code != SQLITE_OK)
        return { code, last_sqlite_error(db).message };
    Owned<sqlite3_stmt, sqlite3_finalize> statement(raw);
    int code;
    while ((code = sqlite3_step(statement.get())) == SQLITE_ROW) { }
    if (code != SQLITE_DONE)
        return { code, last_sqlite_error(db).message };
    return {};
}

// Switching a fresh file to write-ahead logging needs the write lock and fails at once with
// "database is locked" while another connection, of this process or another, holds it: the busy
// handler does not apply to it. Retry with a short back-off within the usual 5000 ms.
StepOutcome enable_write_ahead_log(sqlite3* db)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(busy_timeout_ms);
    auto pause = std::chrono::milliseconds(2);
    while (true) {
        auto outcome = run_set_up_statement(db, "pragma journal_mode = wal");
        if (!is_busy(outcome.code) || std::chrono::steady_clock::now() + pause > deadline)
            return outcome;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

Result<void> set_up_connection(sqlite3* db)
{
    return set_up_section().with([&]() -> Result<void> {
        // One statement at a time, so that the retry of the journal-mode switch wraps it alone.
        auto outcome = run_set_up_statement(db, "pragma foreign_keys = on");
        if (outcome.code == SQLITE_OK)
            outcome = enable_write_ahead_log(db);
        if (outcome.code == SQLITE_OK)
            outcome = run_set_up_statement(db,
                "create table if not exists __tallowmere_migrations (name text primary key not null, "
                "applied_at text not null)");
        if (outcome.code != SQLITE_OK)
            return Error { outcome.message };
        return {};
    });
}

}

Result<Connection> open_database_file(const std::filesystem::path& file, const Clock& clock)
{
    if (auto created = create_private_file(file); !created)
        return created.error();

    auto state = std::make_unique<Connection::State>();
    state->clock = &clock;
    int code = sqlite3_open_v2(file.c_str(), &state->db, open_flags, nullptr);
    if (code != SQLITE_OK) {
        if (!state->db)
            return Error { sqlite3_errstr(code) };
        return last_sqlite_error(state->db);
    }
    sqlite3_extended_result_codes(state->db, 1);
    sqlite3_busy_timeout(state->db, busy_timeout_ms);
    if (auto set_up = set_up_connection(state->db); !set_up)
        return set_up.error();
    return Connection(std::move(state));
}

namespace {

Result<bool> is_migration_recorded(Connection& connection, std::string_view name)
{
    return connection.read_first_row("select name from __tallowmere_migrations where name = ?1", { name },
        [](const Row&) -> Result<void> { return {}; });
}

}

Result<void> apply_migrations(Connection& connection, std::span<const Migration> migrations)
{
    return set_up_section().with([&]() -> Result<void> {
        for (const auto& migration : migrations) {
            auto recorded = is_migration_recorded(connection, migration.name);
            if (!recorded)
                return recorded.error();
            if (*recorded)
                continue;

            // IMMEDIATE takes the write lock (waiting out the busy time-out) before the check below, so
            // of two processes opening a fresh file one applies the migration and the other sees its row.
            if (auto begun = connection.execute("BEGIN IMMEDIATE"); !begun)
                return begun.error();
            auto applied = [&]() -> Result<void> {
                auto recorded_meanwhile = is_migration_recorded(connection, migration.name);
                if (!recorded_meanwhile)
                    return recorded_meanwhile.error();
                if (*recorded_meanwhile)
                    return {};
                for (auto piece : split_migration(migration.sql.text())) {
                    if (auto ran = connection.execute_script(piece); !ran)
                        return ran.error();
                }
                auto stamp = now_timestamp_text(connection.clock());
                auto inserted = connection.execute(
                    "insert into __tallowmere_migrations (name, applied_at) values (?1, ?2)",
                    { migration.name, stamp });
                if (!inserted)
                    return inserted.error();
                return {};
            }();
            if (applied) {
                if (auto committed = connection.execute("COMMIT"); !committed)
                    applied = committed.error();
            }
            if (!applied) {
                if (connection.in_transaction())
                    (void)connection.execute("ROLLBACK");
                return applied.error();
            }
        }
        return {};
    });
}

Result<Connection> open_agent_database_in(const std::filesystem::path& data_dir, const Clock& clock)
{
    if (auto created = create_private_directories(data_dir); !created)
        return created.error();
    auto connection = open_database_file(data_dir / database_file_name, clock);
    if (!connection)
        return connection.error();
    if (auto migrated = apply_migrations(*connection, agent_migrations()); !migrated)
        return migrated.error();
    return connection;
}

Result<Connection> open_agent_database(const AppHandle& app)
{
    return open_agent_database_in(app.paths.data_dir, app.clock);
}
