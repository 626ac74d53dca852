/*
 * Writes single bytes as "%XX" and decodes whole texts in one pass, so decoded output is never
 * decoded again: "%2541" gives "%41".
 */
#include "base/percent.hpp"

#include "base/hex.hpp"

void append_percent_encoded(unsigned char byte, std::string& out)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    out += '%';
    out += digits[byte >> 4];
    out += digits[byte & 15];
}

std::string percent_decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text: "%41" passes with 0 + 2 < 3, while "%4" is copied
        // as written.
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = hex_digit_value(text[i + 1]), low = hex_digit_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}
