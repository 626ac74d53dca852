#pragma once

// Template bodies of reply.hpp; include reply.hpp, not this file.

#include "platform/secret.hpp"

#include <concepts>
#include <optional>
#include <type_traits>
#include <vector>

namespace reply_detail {

template <typename T> inline constexpr bool is_optional = false;
template <typename T> inline constexpr bool is_optional<std::optional<T>> = true;

template <typename T> inline constexpr bool is_vector = false;
template <typename T> inline constexpr bool is_vector<std::vector<T>> = true;

} // namespace reply_detail

template <typename T> nlohmann::ordered_json reply_json(const T& value)
{
    if constexpr (std::same_as<T, nlohmann::ordered_json>) {
        return value;
    } else if constexpr (std::same_as<T, nlohmann::json>) {
        // Converting keeps the source's iteration order, which for plain json is ascending by key.
        return nlohmann::ordered_json(value);
    } else if constexpr (std::same_as<T, bool> || std::integral<T> || std::same_as<T, std::string>) {
        return nlohmann::ordered_json(value);
    } else if constexpr (std::same_as<T, Secret>) {
        return nlohmann::ordered_json(value.view());
    } else if constexpr (reply_detail::is_optional<T>) {
        if (!value)
            return nullptr;
        return reply_json(*value);
    } else if constexpr (reply_detail::is_vector<T>) {
        auto array = nlohmann::ordered_json::array();
        for (const auto& element : value)
            array.push_back(reply_json(element));
        return array;
    } else {
        return to_reply_json(value);
    }
}

template <typename T> void respond(const ReplyChannel& reply, const Result<T>& result)
{
    if (!result)
        return reply.reject(result.error().message);
    if constexpr (std::same_as<T, nlohmann::json>)
        respond_json(reply, result.value());
    else
        respond_json(reply, reply_json(result.value()));
}
