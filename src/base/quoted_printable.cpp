/*
 * Turns text into quoted-printable lines in two layers. The outer loop repairs ill-formed UTF-8,
 * cuts the text at its line ends and writes CR LF for each; encode_line then encodes one such line
 * character by character and inserts soft breaks.
 */
#include "base/quoted_printable.hpp"

#include "base/utf8.hpp"

#include <vector>

namespace {

constexpr std::size_t max_line = 76;

void append_hex_group(unsigned char byte, std::string& out)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    out += '=';
    out += digits[byte >> 4];
    out += digits[byte & 15];
}

// "=" is excluded because it starts every escape and soft break.
bool is_literal(unsigned char byte)
{
    return byte == ' ' || byte == '\t' || (byte >= 0x21 && byte <= 0x7E && byte != '=');
}

// One character as it goes on the wire: itself, or the =XX groups of its bytes.
std::string encoded_character(std::string_view character, bool must_encode)
{
    std::string token;
    for (char c : character) {
        auto byte = static_cast<unsigned char>(c);
        if (!must_encode && character.size() == 1 && is_literal(byte))
            token += c;
        else
            append_hex_group(byte, token);
    }
    return token;
}

void encode_line(std::string_view line, std::string& out)
{
    // By code point, so that one character's bytes stay on one encoded line.
    std::vector<std::size_t> starts;
    for (std::size_t offset = 0; offset < line.size(); next_code_point(line, offset))
        starts.push_back(offset);
    // The closing offset gives the last character an end; an empty line has only this entry, so
    // the loop writes nothing.
    starts.push_back(line.size());
    std::string current;
    for (std::size_t i = 0; i + 1 < starts.size();) {
        auto character = line.substr(starts[i], starts[i + 1] - starts[i]);
        bool last = i + 2 == starts.size();
        // Only the input line's last blank needs this: one before a soft break is followed by "=".
        bool trailing_blank = last && (character == " " || character == "\t");
        bool line_start = current.empty()
            && (character == "." || (character == "F" && line.substr(starts[i + 1]).starts_with("rom ")));
        auto token = encoded_character(character, trailing_blank || line_start);
        // A line that goes on ends in "=", so it holds one character less.
        if (current.size() + token.size() > (last ? max_line : max_line - 1)) {
            out += current;
            out += "=\r\n";
            current.clear();
            // The same character is tried again with `current` empty, since it now starts an
            // encoded line: a "." that did not fit becomes "=2E". This ends because a token has at
            // most 12 characters (four bytes).
            continue;
        }
        current += token;
        ++i;
    }
    out += current;
}

} // namespace

std::string quoted_printable_encode(std::string_view text)
{
    auto clean = utf8_sanitize(text);
    std::string out;
    out.reserve(clean.size() + clean.size() / 8);
    std::string_view rest = clean;
    for (;;) {
        auto end = rest.find_first_of("\r\n");
        encode_line(rest.substr(0, end), out);
        if (end == std::string_view::npos)
            return out;
        out += "\r\n";
        // At the very end of the text the comparison sees one byte and gives 1. A text ending in a
        // line break leaves `rest` empty, and the next round returns with that break kept.
        auto length = rest.compare(end, 2, "\r\n") == 0 ? 2 : 1;
        rest.remove_prefix(end + length);
    }
}
