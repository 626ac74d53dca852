#pragma once

#include "base/unique_names.hpp"

#include <array>
#include <cstddef>
#include <string_view>

// An enumeration written once: a constexpr array of rows, one per value in declaration order, each
// with at least `value` (the enum value, equal to its index) and `name` (the text it is stored and
// sent as). Everything else about the value (display names, rules) is a further member of the row.

template <typename Enum> struct EnumName {
    Enum value;
    std::string_view name;
};

// The rows' names in order, the form enum readers and writers take.
template <typename Row, std::size_t count>
constexpr std::array<std::string_view, count> enum_names(const std::array<Row, count>& rows)
{
    std::array<std::string_view, count> names {};
    for (std::size_t i = 0; i < count; ++i)
        names[i] = rows[i].name;
    return names;
}

// Whether each row stands at its value's index and no name is repeated; tables assert it.
template <typename Row, std::size_t count> constexpr bool is_enum_table(const std::array<Row, count>& rows)
{
    for (std::size_t i = 0; i < count; ++i)
        if (static_cast<std::size_t>(rows[i].value) != i || rows[i].name.empty())
            return false;
    return names_are_unique(rows, &Row::name);
}

template <typename Row, std::size_t count, typename Enum>
constexpr const Row& enum_row(const std::array<Row, count>& rows, Enum value)
{
    return rows[static_cast<std::size_t>(value)];
}
