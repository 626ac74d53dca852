#pragma once

#include "base/unique_names.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

// An enumeration written once: a constexpr array of rows, one per value in declaration order, each
// with at least `value` (the enum value, equal to its index) and `name` (the text it is stored and
// sent as). Everything else about the value (display names, rules) is a further member of the row.
// The enumeration ends with `Count`, which is no value: the table is sized by it, so a value added
// without its row leaves an empty row that `is_enum_table` refuses at compile time.

template <typename Enum> inline constexpr std::size_t enum_count = static_cast<std::size_t>(Enum::Count);

template <typename Enum> struct EnumName {
    Enum value;
    std::string_view name;
};

// The table of `Enum`, one `Row` per value.
template <typename Enum, typename Row = EnumName<Enum>> using EnumTable = std::array<Row, enum_count<Enum>>;

// The rows' names in order, the form enum readers and writers take.
template <typename Row, std::size_t count>
constexpr std::array<std::string_view, count> enum_names(const std::array<Row, count>& rows)
{
    std::array<std::string_view, count> names {};
    for (std::size_t i = 0; i < count; ++i)
        names[i] = rows[i].name;
    return names;
}

// Whether the table has one named row per value, each at its value's index, and no name is
// repeated; every table asserts it.
template <typename Row, std::size_t count> constexpr bool is_enum_table(const std::array<Row, count>& rows)
{
    if (count != enum_count<decltype(Row::value)>)
        return false;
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

// The text `value` is stored and sent as.
template <typename Row, std::size_t count, typename Enum>
constexpr std::string_view name_of(const std::array<Row, count>& rows, Enum value)
{
    return enum_row(rows, value).name;
}

// The value named `text` exactly (byte for byte), or nothing.
template <typename Row, std::size_t count>
constexpr std::optional<decltype(Row::value)> parse_enum(
    const std::array<Row, count>& rows, std::string_view text)
{
    for (const auto& row : rows)
        if (row.name == text)
            return row.value;
    return std::nullopt;
}
