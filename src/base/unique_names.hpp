#pragma once

#include <cstddef>
#include <functional>
#include <iterator>

// Whether no two items of a table share a name (`name_of` a member pointer or a function of an
// item): the compile-time check of every table whose rows are found by name.
template <typename Items, typename NameOf> constexpr bool names_are_unique(const Items& items, NameOf name_of)
{
    for (auto first = std::begin(items); first != std::end(items); ++first)
        for (auto second = std::next(first); second != std::end(items); ++second)
            if (std::invoke(name_of, *first) == std::invoke(name_of, *second))
                return false;
    return true;
}
