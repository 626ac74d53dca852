#pragma once

#include "commands/command_row.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

// A whole-name lookup built at compile time from a list of rows: the rows are grouped by the byte
// length of their names, and a name is compared (memcmp) only with the rows of its own length.
// Byte for byte and case-sensitive: no trimming, no folding, no prefixes. find() allocates nothing.
template <std::size_t N> class CommandIndex {
public:
    static constexpr std::size_t longest_name = 40;

    // Refuses, at compile time, names that are empty, too long or given twice.
    consteval explicit CommandIndex(const std::array<CommandRow, N>& rows)
    {
        for (const auto& row : rows) {
            if (row.name.empty() || row.name.size() > longest_name)
                throw "command names are 1 to 40 bytes long";
            if ((row.run_sync == nullptr) == (row.run_async == nullptr))
                throw "a command is either sync or async";
        }
        // Counting sort by length keeps the rows of one length in table order.
        std::array<std::size_t, longest_name + 2> count {};
        for (const auto& row : rows)
            ++count[row.name.size() + 1];
        for (std::size_t length = 1; length < count.size(); ++length)
            count[length] += count[length - 1];
        for (std::size_t length = 0; length < count.size(); ++length)
            m_first[length] = static_cast<std::uint16_t>(count[length]);
        for (const auto& row : rows)
            m_rows[count[row.name.size()]++] = row;
        for (std::size_t i = 0; i < N; ++i)
            for (std::size_t j = i + 1; j < N && m_rows[j].name.size() == m_rows[i].name.size(); ++j)
                if (m_rows[i].name == m_rows[j].name)
                    throw "command names are unique";
    }

    const CommandRow* find(std::string_view name) const
    {
        if (name.size() > longest_name)
            return nullptr;
        for (std::size_t i = m_first[name.size()]; i < m_first[name.size() + 1]; ++i)
            if (std::memcmp(m_rows[i].name.data(), name.data(), name.size()) == 0)
                return &m_rows[i];
        return nullptr;
    }

    std::span<const CommandRow> rows() const { return m_rows; }

private:
    std::array<CommandRow, N> m_rows {};
    // The rows of names of length L are m_rows[m_first[L]] up to m_rows[m_first[L + 1]].
    std::array<std::uint16_t, longest_name + 2> m_first {};
};
