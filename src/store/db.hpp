#pragma once

#include "base/result.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct AppHandle;
class Clock;
struct sqlite3_stmt;

// SQL text that can only be written as a string literal (or another constant expression): a
// runtime string cannot become one, so outside input reaches SQLite only as a bound parameter.
class Sql {
public:
    consteval Sql(const char* text)
        : m_text(text)
    { }
    const char* text() const { return m_text; }

private:
    const char* m_text;
};

// One schema step compiled into the program: statements separated by "--> statement-breakpoint".
struct Migration {
    std::string_view name;
    Sql sql;
};

using Blob = std::vector<std::uint8_t>;

// One positional parameter (?1, ?2, ...). Null, text, blob or integer; an empty optional binds NULL.
// The viewed bytes must outlive the call that binds them.
class SqlParam {
public:
    using Value = std::variant<std::monostate, std::string_view, std::span<const std::uint8_t>, std::int64_t>;

    SqlParam(std::nullptr_t) { }
    SqlParam(std::string_view text)
        : m_value(text)
    { }
    SqlParam(const std::string& text)
        : m_value(std::string_view(text))
    { }
    SqlParam(const char* text)
        : m_value(std::string_view(text))
    { }
    SqlParam(std::span<const std::uint8_t> bytes)
        : m_value(bytes)
    { }
    SqlParam(const Blob& bytes)
        : m_value(std::span<const std::uint8_t>(bytes))
    { }
    SqlParam(std::int64_t number)
        : m_value(number)
    { }
    SqlParam(const std::optional<std::string>& text)
    {
        if (text)
            m_value = std::string_view(*text);
    }
    SqlParam(std::optional<std::string_view> text)
    {
        if (text)
            m_value = *text;
    }
    SqlParam(const std::optional<Blob>& bytes)
    {
        if (bytes)
            m_value = std::span<const std::uint8_t>(*bytes);
    }

    const Value& value() const { return m_value; }

private:
    Value m_value;
};

using SqlParams = std::initializer_list<SqlParam>;

// One result row; valid only inside the callback that receives it. A column whose stored type is
// not the one asked for fails with a text naming the column (NULL is accepted by optional reads).
class Row {
public:
    Result<std::string> text(int column) const;
    Result<std::optional<std::string>> optional_text(int column) const;
    Result<Blob> blob(int column) const;
    Result<std::optional<Blob>> optional_blob(int column) const;
    Result<std::int64_t> integer(int column) const;

private:
    friend class Connection;
    explicit Row(sqlite3_stmt* statement)
        : m_statement(statement)
    { }
    Error type_mismatch(int column, std::string_view wanted) const;

    sqlite3_stmt* m_statement;
};

using RowReader = std::function<Result<void>(const Row&)>;

// "Query returned no rows": what a single-row lookup fails with when the operation has no text of
// its own for "nothing found".
inline constexpr std::string_view no_rows_message = "Query returned no rows";

// One open connection to an SQLite file, used by one thread at a time for one operation. Keeps up
// to 16 prepared statements, reused by SQL text, and finalizes them before it closes the file.
// Every failure is SQLite's own message for the connection.
class Connection {
public:
    Connection(Connection&&) noexcept;
    Connection& operator=(Connection&&) noexcept;
    ~Connection();

    // Runs one statement to its end; the number of rows it changed (sqlite3_changes64).
    Result<std::int64_t> execute(Sql sql, SqlParams params = {});

    // Calls `read` for every row in order; the first failure, SQLite's or `read`'s, ends the query.
    Result<void> for_each_row(Sql sql, SqlParams params, const RowReader& read);

    // Every row turned into a value by `read` (a Result<T>), in order; the first failure, SQLite's
    // or `read`'s, ends the query.
    template <typename T, typename Read> Result<std::vector<T>> collect(Sql sql, SqlParams params, Read read)
    {
        std::vector<T> values;
        auto listed = for_each_row(sql, params, [&](const Row& row) -> Result<void> {
            auto value = read(row);
            if (!value)
                return value.error();
            values.push_back(std::move(value).value());
            return {};
        });
        if (!listed)
            return listed.error();
        return values;
    }

    // Reads the first row with `read`; false when the query gives no row.
    Result<bool> read_first_row(Sql sql, SqlParams params, const RowReader& read);

    // The first row turned into a value by `read`; std::nullopt when there is no row.
    template <typename T, typename Read>
    Result<std::optional<T>> query_optional_row(Sql sql, SqlParams params, Read read)
    {
        std::optional<T> value;
        auto found = read_first_row(sql, params, [&](const Row& row) -> Result<void> {
            auto read_value = read(row);
            if (!read_value)
                return read_value.error();
            value = std::move(read_value).value();
            return {};
        });
        if (!found)
            return found.error();
        return value;
    }

    // The first row turned into a value by `read`; "Query returned no rows" when there is none.
    template <typename T, typename Read> Result<T> query_row(Sql sql, SqlParams params, Read read)
    {
        auto value = query_optional_row<T>(sql, params, std::move(read));
        if (!value)
            return value.error();
        if (!value->has_value())
            return Error { std::string(no_rows_message) };
        return std::move(**value);
    }

    // Whether a transaction is open (sqlite3_get_autocommit is 0).
    bool in_transaction() const;

    // The application's clock, for the record ids and time stamps written through this connection.
    const Clock& clock() const;

    struct State;

private:
    friend Result<Connection> open_database_file(const std::filesystem::path& file, const Clock& clock);
    friend Result<void> apply_migrations(Connection& connection, std::span<const Migration> migrations);
    explicit Connection(std::unique_ptr<State> state);

    // Runs a text of several statements one after another; only migration texts come here.
    Result<void> execute_script(std::string_view script);

    std::unique_ptr<State> m_state;
};

// Opens (creating when missing, mode 0600) one database file with the agent store's settings:
// flags 0x8046 with extended result codes, busy time-out 5000 ms, foreign keys on, write-ahead
// logging, and the table `__tallowmere_migrations`. No migration is applied.
Result<Connection> open_database_file(const std::filesystem::path& file, const Clock& clock);

// Applies, in order, each migration that `__tallowmere_migrations` does not list, each in its own
// transaction; the first failure ends it with SQLite's text and leaves earlier ones applied.
Result<void> apply_migrations(Connection& connection, std::span<const Migration> migrations);

// `tallowmere.sqlite3` in `data_dir` (created with missing parents, 0700), opened and migrated.
Result<Connection> open_agent_database_in(const std::filesystem::path& data_dir, const Clock& clock);

// The agent database of the application's data directory, opened and migrated; the connection
// belongs to the caller for one operation.
Result<Connection> open_agent_database(const AppHandle& app);
