/*
 * Encoding goes through Base64Writer, which gives whole groups of three bytes to OpenSSL and holds
 * back one or two until the next append or finish. base64_encode is one run of that writer, and
 * base64url_encode rewrites its result. Decoding walks the symbols through a table instead, so
 * that it can refuse text that is not canonical and say at which offset.
 */
#include "base/base64.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>

namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Indexed by the byte as unsigned, so bytes above 127 stay in range; -1 marks a byte outside the
// alphabet, which is why the elements are signed.
constexpr std::array<std::int8_t, 256> decoding_table = [] {
    std::array<std::int8_t, 256> table {};
    table.fill(-1);
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}();

Error symbol_error(std::string_view kind, unsigned char symbol, std::size_t offset)
{
    // The symbol is printed as its byte value, not as a character: 'B' reads "symbol 66".
    return Error { "Invalid " + std::string(kind) + "symbol " + std::to_string(symbol) + ", offset "
        + std::to_string(offset) + "." };
}

}

std::string base64_encode(std::span<const std::uint8_t> bytes)
{
    Base64Writer writer;
    writer.reserve_for(bytes.size());
    writer.append(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return writer.finish();
}

void Base64Writer::append(std::string_view bytes)
{
    // Completes the group an earlier call left open; flushing sets the size to 0, which ends the
    // loop. After "ab", appending "cdefg" flushes "abc", encodes "def" directly and keeps "g".
    while (!bytes.empty() && m_pending_size > 0 && m_pending_size < 3) {
        m_pending[m_pending_size++] = static_cast<unsigned char>(bytes.front());
        bytes.remove_prefix(1);
        if (m_pending_size == 3)
            flush_pending();
    }
    std::size_t whole = bytes.size() / 3 * 3;
    encode(reinterpret_cast<const unsigned char*>(bytes.data()), whole);
    for (char c : bytes.substr(whole))
        m_pending[m_pending_size++] = static_cast<unsigned char>(c);
}

std::string Base64Writer::finish()
{
    // Only here may a group of one or two bytes be encoded, so padding appears nowhere but at the
    // end. The text is moved out, which makes this the last call on a writer.
    if (m_pending_size > 0)
        flush_pending();
    return std::move(m_text);
}

void Base64Writer::flush_pending()
{
    encode(m_pending.data(), m_pending_size);
    m_pending_size = 0;
}

// EVP_EncodeBlock pads and never breaks lines (EVP_EncodeUpdate would insert newlines).
void Base64Writer::encode(const unsigned char* data, std::size_t size)
{
    // A multiple of 3, so no chunk before the last gets padding in mid-text; it also keeps each
    // size well within the int OpenSSL takes.
    constexpr std::size_t step = 3 * 16384;
    for (std::size_t offset = 0; offset < size; offset += step) {
        std::size_t n = std::min(step, size - offset);
        std::size_t start = m_text.size();
        // The extra byte is for the NUL that EVP_EncodeBlock writes after the text; the second
        // resize cuts it off. Four bytes need 8 characters, so 9 are made available.
        m_text.resize(start + (n + 2) / 3 * 4 + 1);
        int written = EVP_EncodeBlock(
            reinterpret_cast<unsigned char*>(m_text.data() + start), data + offset, static_cast<int>(n));
        m_text.resize(start + static_cast<std::size_t>(written));
    }
}

std::string base64url_encode(std::span<const std::uint8_t> bytes)
{
    std::string text = base64_encode(bytes);
    for (char& c : text)
        c = c == '+' ? '-' : c == '/' ? '_' : c;
    while (!text.empty() && text.back() == '=')
        text.pop_back();
    return text;
}

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text)
{
    if (text.size() % 4 != 0)
        return Error { "Invalid padding" };
    std::size_t padding = 0;
    // Counts two "=" at most; a third stays among the symbols and is refused in the loop.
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
            // Keeps only the bits not yet written out, so that what remains after the loop is the
            // unused tail of the last symbol.
            bits &= (1u << bit_count) - 1;
        }
    }
    // A final group of one symbol cannot hold a byte; leftover bits must be zero to be canonical.
    if (symbols % 4 == 1)
        return Error { "Invalid padding" };
    // "QUI=" leaves two zero bits and decodes to "AB"; "QUJ=" would give the same bytes but leaves
    // 01, so it fails with symbol 74, offset 2.
    if (bits != 0)
        return symbol_error("last ", static_cast<unsigned char>(text[symbols - 1]), symbols - 1);
    return bytes;
}
