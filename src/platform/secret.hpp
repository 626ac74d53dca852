#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// A secret text (token, key, password) that overwrites its bytes when it is destroyed or replaced.
// It has no operator<< on purpose: a secret reaches a log only by someone writing .view() there.
class Secret {
public:
    Secret() = default;
    explicit Secret(std::string text)
        : m_text(std::move(text))
    { }
    Secret(const Secret& other)
        : m_text(other.m_text)
    { }
    Secret(Secret&& other) noexcept
        : m_text(std::move(other.m_text))
    {
        other.wipe();
    }
    Secret& operator=(const Secret& other)
    {
        if (this != &other) {
            wipe();
            m_text = other.m_text;
        }
        return *this;
    }
    Secret& operator=(Secret&& other) noexcept
    {
        if (this != &other) {
            wipe();
            m_text = std::move(other.m_text);
            other.wipe();
        }
        return *this;
    }
    ~Secret() { wipe(); }

    std::string_view view() const { return m_text; }
    bool empty() const { return m_text.empty(); }
    bool operator==(const Secret& other) const { return m_text == other.m_text; }

    // Overwrites every byte of the buffer (capacity included) in a way the optimiser keeps, then
    // empties it.
    void wipe() noexcept
    {
        m_text.resize(m_text.capacity());
        volatile char* bytes = m_text.data();
        for (std::size_t i = 0; i < m_text.size(); ++i)
            bytes[i] = 0;
        m_text.clear();
    }

private:
    std::string m_text;
};

// A text read from JSON or a reply becomes a secret as it arrives: its buffer moves in, not a copy.
inline std::optional<Secret> to_secret(std::optional<std::string> text)
{
    if (!text)
        return std::nullopt;
    return Secret(std::move(*text));
}
