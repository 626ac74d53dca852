#pragma once

#include "base/unique_names.hpp"
#include "commands/args.hpp"

#include <array>
#include <concepts>
#include <cstddef>
#include <functional>
#include <span>
#include <string_view>
#include <tuple>

// One argument as the command table carries it, so the page's command map can be compared with
// what the core reads.
struct ArgSpec {
    std::string_view key;
    ArgType type = ArgType::Any;
    bool optional = false; // absent and null both read as "not given"
    std::span<const std::string_view> values {}; // an enum's names
};

// A type a command may declare: its ArgTraits says what it is (args.hpp).
template <typename T>
concept DeclaredArg = requires
{
    {
        ArgTraits<T>::type
        } -> std::convertible_to<ArgType>;
};

namespace args_detail {

template <typename T> struct Declared {
    static constexpr bool optional = false;
    using Inner = T;
};
template <typename T> struct Declared<std::optional<T>> {
    static constexpr bool optional = true;
    using Inner = T;
};

template <typename T> consteval ArgSpec spec_of(std::string_view key)
{
    using Inner = typename Declared<T>::Inner;
    ArgSpec spec { key, ArgTraits<Inner>::type, Declared<T>::optional };
    if constexpr (ArgTraits<Inner>::type == ArgType::Enum)
        spec.values = ArgTraits<Inner>::values;
    return spec;
}

} // namespace args_detail

// A command's arguments, written once: the keys in the order they are read, each with the C++ type
// its adapter reads. The adapter reads through it (answer_with_args) and the table's row carries its
// specs, so what the core reads and what it says it reads cannot differ:
//     inline constexpr ArgList<std::string, std::optional<std::string>> create_chat_record_args {
//         "accountId", "title" };
template <typename... T> class ArgList {
    static_assert((DeclaredArg<typename args_detail::Declared<T>::Inner> && ...),
        "every argument type says what it is to the page (ArgTraits<T>::type)");

public:
    static constexpr std::size_t size = sizeof...(T);

    // One key per type; refuses, at compile time, an empty key and a key given twice.
    template <std::convertible_to<std::string_view>... Key>
    consteval explicit ArgList(Key... keys)
        : m_keys { std::string_view(keys)... }
        , m_specs { args_detail::spec_of<T>(std::string_view(keys))... }
    {
        static_assert(sizeof...(Key) == size, "one key per argument type");
        for (auto key : m_keys)
            if (key.empty())
                throw "argument keys are not empty";
        if (!names_are_unique(m_keys, std::identity {}))
            throw "argument keys are unique";
    }

    constexpr const std::array<std::string_view, size>& keys() const { return m_keys; }
    constexpr std::span<const ArgSpec> specs() const { return m_specs; }

private:
    std::array<std::string_view, size> m_keys;
    std::array<ArgSpec, size> m_specs;
};

template <typename... T>
Result<std::tuple<T...>> read_args(const Invocation& invocation, const ArgList<T...>& args)
{
    return read_args<T...>(invocation, args.keys());
}
