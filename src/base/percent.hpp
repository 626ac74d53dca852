#pragma once

#include <string>
#include <string_view>

// Appends "%XX" (upper-case hex digits) for one byte.
void append_percent_encoded(unsigned char byte, std::string& out);

// Every byte for which `encodes(byte)` is true as "%XX", every other byte as it is.
template <typename Predicate> std::string percent_encode(std::string_view text, Predicate encodes)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (encodes(static_cast<unsigned char>(c)))
            append_percent_encoded(static_cast<unsigned char>(c), out);
        else
            out += c;
    }
    return out;
}

// RFC 3986's unreserved bytes: ASCII letters and digits, "-", ".", "_" and "~".
constexpr bool is_unreserved(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_'
        || c == '.' || c == '~';
}

// Decodes "%XX" (hex digits of either case); a "%" without two hex digits after it stays as
// written (the URL rules' percent-decode).
std::string percent_decode(std::string_view text);
