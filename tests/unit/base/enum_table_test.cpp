#include "base/enum_table.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace {

enum class Shade { Light, Dark, Count };

constexpr EnumTable<Shade> shades { {
    { Shade::Light, "light" },
    { Shade::Dark, "dark_mode" },
} };
static_assert(is_enum_table(shades));

// The compile-time check of every table: a value added to the enumeration without its row leaves
// an empty row, and rows out of order, repeated names or a table of another size are refused too.
constexpr EnumTable<Shade> missing_a_row { { { Shade::Light, "light" } } };
static_assert(!is_enum_table(missing_a_row));
constexpr EnumTable<Shade> out_of_order { { { Shade::Dark, "dark_mode" }, { Shade::Light, "light" } } };
static_assert(!is_enum_table(out_of_order));
constexpr EnumTable<Shade> repeated { { { Shade::Light, "light" }, { Shade::Dark, "light" } } };
static_assert(!is_enum_table(repeated));
constexpr std::array<EnumName<Shade>, 1> short_array { { { Shade::Light, "light" } } };
static_assert(!is_enum_table(short_array));

TEST(EnumTable, ReadsOnlyTheExactNameOfEachValueAndWritesItBack)
{
    struct Case {
        std::string_view text;
        std::optional<Shade> value;
    };
    const Case cases[] = {
        { "light", Shade::Light },
        { "dark_mode", Shade::Dark },
        { "Light", std::nullopt },
        { "light ", std::nullopt },
        { "dark", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& c : cases) {
        auto read = parse_enum(shades, c.text);
        EXPECT_EQ(read, c.value) << c.text;
        if (read) {
            EXPECT_EQ(name_of(shades, *read), c.text);
        }
    }
}

} // namespace
