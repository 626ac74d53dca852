#pragma once

#include "store/db.hpp"

#include <optional>
#include <string>

// Reads the columns of one row in order and keeps the first failure, so a record is read in one
// expression and checked once: a failed read gives an empty value and failure() tells why.
class RowValues {
public:
    explicit RowValues(const Row& row)
        : m_row(row)
    { }

    std::string text(int column) { return take(m_row.text(column)); }
    std::optional<std::string> optional_text(int column) { return take(m_row.optional_text(column)); }
    Blob blob(int column) { return take(m_row.blob(column)); }
    std::optional<Blob> optional_blob(int column) { return take(m_row.optional_blob(column)); }

    const std::optional<Error>& failure() const { return m_failure; }

private:
    template <typename T> T take(Result<T> value)
    {
        if (value)
            return std::move(value).value();
        if (!m_failure)
            m_failure = value.error();
        return T {};
    }

    const Row& m_row;
    std::optional<Error> m_failure;
};
