#include "base/base64.hpp"

#include <array>

namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> decoding_table = [] {
    std::array<std::int8_t, 256> table {};
    table.fill(-1);
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}();

Error symbol_error(std::string_view kind, unsigned char symbol, std::size_t offset)
{
    return Error { "Invalid " + std::string(kind) + "symbol " + std::to_string(symbol) + ", offset "
        + std::to_string(offset) + "." };
}

}

std::string base64_encode(std::span<const std::uint8_t> bytes)
{
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t group = std::uint32_t(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            group |= std::uint32_t(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            group |= bytes[i + 2];
        text += alphabet[(group >> 18) & 63];
        text += alphabet[(group >> 12) & 63];
        text += i + 1 < bytes.size() ? alphabet[(group >> 6) & 63] : '=';
        text += i + 2 < bytes.size() ? alphabet[group & 63] : '=';
    }
    return text;
}

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text)
{
    if (text.size() % 4 != 0)
        return Error { "Invalid padding" };
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=')
        ++padding;
    const std::size_t symbols = text.size() - padding;

    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3);
    std::uint32_t bits = 0;
    int bit_count = 0;
    for (std::size_t offset = 0; offset < symbols; ++offset) {
        const auto symbol = static_cast<unsigned char>(text[offset]);
        const auto value = decoding_table[symbol];
        if (value < 0)
            return symbol == '=' ? Error { "Invalid padding" } : symbol_error("", symbol, offset);
        bits = (bits << 6) | std::uint32_t(value);
        bit_count += 6;
        if (bit_count >= 8) {
            bit_count -= 8;
            bytes.push_back(static_cast<std::uint8_t>(bits >> bit_count));
            bits &= (1u << bit_count) - 1;
        }
    }
    // A final group of one symbol cannot hold a byte; leftover bits must be zero to be canonical.
    if (symbols % 4 == 1)
        return Error { "Invalid padding" };
    if (bits != 0)
        return symbol_error("last ", static_cast<unsigned char>(text[symbols - 1]), symbols - 1);
    return bytes;
}
