/*
 * Turns JSON arguments into typed values: read_arg finds one key, converts its value through
 * ArgTraits and completes the error text, and read_args repeats that over a list of keys to fill
 * one tuple. The optional and enum readers hand the value on to another reader and return bare
 * reasons, which read_arg prefixes with key and command.
 */
#pragma once

// Template bodies of args.hpp; include args.hpp, not this file.

#include <type_traits>
#include <utility>

namespace args_detail {

template <typename T> inline constexpr bool is_optional = false;
template <typename T> inline constexpr bool is_optional<std::optional<T>> = true;

// The argument's JSON value; nullptr when the key is absent or the payload is not an object; an
// error (the full message) for a raw-bytes payload, which has no keys at all.
Result<const nlohmann::json*> find_value(const ArgRef& ref);

Error missing_key(const ArgRef& ref);
Error with_context(const ArgRef& ref, const Error& reason);

} // namespace args_detail

template <typename T> Result<std::optional<T>> ArgTraits<std::optional<T>>::read(const nlohmann::json& value)
{
    if (value.is_null())
        return std::optional<T> {};
    auto inner = ArgTraits<T>::read(value);
    if (!inner)
        return inner.error();
    return std::optional<T> { std::move(inner).value() };
}

template <typename E, const auto& names> Result<E> EnumArgTraits<E, names>::read(const nlohmann::json& value)
{
    auto index = read_variant_index(value, names);
    if (!index)
        return index.error();
    // The cast is right only if `names` follows declaration order and the enumerators run 0, 1, 2
    // without gaps: index 1 becomes the enumerator of value 1.
    return static_cast<E>(*index);
}

template <typename T> Result<T> read_arg(const ArgRef& ref)
{
    auto found = args_detail::find_value(ref);
    if (!found)
        return found.error();
    // Absence is settled before any reader runs. A missing key gives an optional its nullopt but
    // fails other types, even nlohmann::json, which does accept a present null.
    if (*found == nullptr) {
        if constexpr (args_detail::is_optional<T>)
            return T {};
        else
            return args_detail::missing_key(ref);
    }
    auto value = ArgTraits<T>::read(**found);
    if (!value)
        return args_detail::with_context(ref, value.error());
    return std::move(value).value();
}

template <typename... T>
Result<std::tuple<T...>> read_args(
    const Invocation& invocation, const std::array<std::string_view, sizeof...(T)>& keys)
{
    return [&]<std::size_t... I>(std::index_sequence<I...>)->Result<std::tuple<T...>>
    {
        // Optionals let the values arrive one by one without T needing a default constructor.
        std::tuple<std::optional<T>...> values;
        std::optional<Error> first_error;
        // Returning false ends the && fold below, so keys after the first failure are not read.
        auto read_one = [&]<std::size_t K>() {
            using Value = std::tuple_element_t<K, std::tuple<T...>>;
            auto value = read_arg<Value>(ArgRef { invocation.name, keys[K], invocation });
            if (!value) {
                first_error = value.error();
                return false;
            }
            std::get<K>(values).emplace(std::move(value).value());
            return true;
        };
        (read_one.template operator()<I>() && ...);
        if (first_error)
            return *first_error;
        // Each optional is filled by now, since a failed read would have set first_error.
        return std::tuple<T...> { std::move(*std::get<I>(values))... };
    }
    (std::index_sequence_for<T...> {});
}
