/*
 * Builds header lines for outgoing mail out of text from outside. Both header writers pass the
 * value through clean_value first and call fold last, since a CR LF put in any earlier would be
 * blanked. text_header picks the plain or the encoded form for its whole value, while
 * address_header splits its list and decides for each entry's display name alone. Nothing is kept
 * between calls.
 */
#include "mail/mime/outgoing_header.hpp"

#include "base/base64.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"

#include <algorithm>
#include <vector>

namespace {

constexpr std::size_t max_line = 76;
// The UTF-8 bytes of one encoded word: 52 base64 characters, 64 with the word's frame.
constexpr std::size_t max_word_bytes = 39;

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// Folds before a blank: the next line starts with it, so unfolding gives the value back as it was.
std::string fold(std::string_view line)
{
    std::string out;
    std::size_t current = 0; // length of the line being written
    for (std::size_t at = 0; at < line.size();) {
        // One piece: blanks, then the word after them (or blanks alone at the end).
        auto end = at;
        while (end < line.size() && is_blank(line[end]))
            ++end;
        while (end < line.size() && !is_blank(line[end]))
            ++end;
        auto piece = line.substr(at, end - at);
        // Only the first piece can lack a leading blank, and a break needs one to stay reversible.
        // With 70 characters written, a 7-character piece would make 77, so it opens a new line. A
        // piece longer than the limit is written whole, and its line runs over.
        if (current != 0 && current + piece.size() > max_line && is_blank(piece.front())) {
            out += "\r\n";
            current = 0;
        }
        out += piece;
        current += piece.size();
        at = end;
    }
    return out;
}

// Tells whether each line between CR LF pairs keeps to max_line. fold leaves a word without blanks
// whole, so this check is how text_header learns that folding was not enough.
bool fits(std::string_view folded)
{
    for (std::size_t start = 0;;) {
        auto end = folded.find("\r\n", start);
        if ((end == std::string_view::npos ? folded.size() : end) - start > max_line)
            return false;
        if (end == std::string_view::npos)
            return true;
        start = end + 2;
    }
}

bool is_plain_text(std::string_view text)
{
    return std::all_of(
        text.begin(), text.end(), [](char c) { return (c >= 0x20 && c <= 0x7E) || c == '\t'; });
}

// The blank between two encoded words gives fold a place to break, and readers drop it when they
// decode neighbouring words.
void append_encoded_word(std::string_view bytes, std::string& out)
{
    if (!out.empty())
        out += ' ';
    out += "=?UTF-8?B?";
    out += base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    out += "?=";
}

// Encoded words of whole characters, blank between them.
std::string encoded_words(std::string_view text)
{
    std::string out;
    std::size_t start = 0;
    for (std::size_t offset = 0; offset < text.size();) {
        auto before = offset;
        next_code_point(text, offset);
        // The word is closed before the character that would overflow it, so no character is split
        // between two words. With two-byte characters, the twentieth brings the length to 40, over
        // 39: the word takes the 19 before it (38 bytes) and the next one starts at the twentieth.
        if (offset - start > max_word_bytes) {
            append_encoded_word(text.substr(start, before - start), out);
            start = before;
        }
    }
    // The loop closes a word only when a further character overflows it, so the last word is still
    // pending here.
    append_encoded_word(text.substr(start), out);
    return out;
}

std::string clean_value(std::string_view value)
{
    return header_single_line(utf8_sanitize(value));
}

std::vector<std::string> split_addresses(std::string_view list)
{
    std::vector<std::string> out;
    std::string current;
    bool quoted = false;
    int angle = 0;
    int comment = 0;
    auto finish = [&] {
        auto trimmed = trim_white_space(current);
        if (!trimmed.empty())
            out.emplace_back(trimmed);
        current.clear();
    };
    for (std::size_t i = 0; i < list.size(); ++i) {
        char c = list[i];
        // An escaped character is copied unexamined, otherwise the quote in `\"` would end the
        // quoted string and a later comma would split the name.
        if (quoted && c == '\\' && i + 1 < list.size()) {
            current += c;
            current += list[++i];
            continue;
        }
        if (c == '"' && comment == 0)
            quoted = !quoted;
        else if (!quoted) {
            if (c == '<')
                ++angle;
            else if (c == '>' && angle > 0)
                --angle;
            else if (c == '(')
                ++comment;
            else if (c == ')' && comment > 0)
                --comment;
            else if (c == ',' && angle == 0 && comment == 0) {
                finish();
                continue;
            }
        }
        current += c;
    }
    // No comma follows the last entry, so it is added here; after an unclosed quote or bracket
    // that entry holds the rest of the list.
    finish();
    return out;
}

// Gives the text a quoted name stands for: outer quotes off, each backslash pair reduced to its
// second character. A name without both quotes comes back as it is.
std::string unquoted(std::string_view name)
{
    if (name.size() < 2 || name.front() != '"' || name.back() != '"')
        return std::string(name);
    std::string out;
    auto inner = name.substr(1, name.size() - 2);
    for (std::size_t i = 0; i < inner.size(); ++i) {
        if (inner[i] == '\\' && i + 1 < inner.size())
            ++i;
        out += inner[i];
    }
    return out;
}

// RFC 5322 atoms and the blanks between them: a name that needs no quotes.
bool is_atom_phrase(std::string_view name)
{
    constexpr std::string_view specials = "!#$%&'*+-/=?^_`{|}~ \t";
    return std::all_of(name.begin(), name.end(), [&](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
            || specials.find(c) != std::string_view::npos;
    });
}

// True only when the first and last quotes belong to one string. `"a" "b"` fails on its inner
// quotes, so encoded_address escapes them and quotes the whole.
bool is_quoted_string(std::string_view name)
{
    if (name.size() < 2 || name.front() != '"' || name.back() != '"')
        return false;
    auto inner = name.substr(1, name.size() - 2);
    for (std::size_t i = 0; i < inner.size(); ++i) {
        if (inner[i] == '\\' && i + 1 == inner.size())
            return false; // it would escape the closing quote
        if (inner[i] == '\\')
            ++i;
        else if (inner[i] == '"')
            return false;
    }
    return true;
}

std::string encoded_address(const std::string& address)
{
    // "name <addr>": the address is the last angle-bracket group, at the very end.
    auto open = address.rfind('<');
    // An entry not ending in a bracket group, such as a bare address, has no display name to
    // encode and is returned as typed.
    if (address.empty() || address.back() != '>' || open == std::string::npos
        || address.find('>', open) != address.size() - 1)
        return address;
    auto name = trim_white_space(std::string_view(address).substr(0, open));
    auto addr = std::string_view(address).substr(open);
    // Quotes come off before encoding, or the reader would see them as part of the name.
    if (!is_plain_text(name))
        return encoded_words(unquoted(name)) + " " + std::string(addr);
    if (is_atom_phrase(name) || is_quoted_string(name))
        return address;
    std::string quoted = "\"";
    for (char c : name) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\" " + std::string(addr);
}

} // namespace

// Replaces one character by one blank, so the length stays the same and a CR LF pair leaves two
// blanks.
std::string header_single_line(std::string_view value)
{
    std::string line(value);
    std::replace_if(
        line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; }, ' ');
    return line;
}

std::string text_header(std::string_view name, std::string_view value)
{
    auto clean = clean_value(value);
    auto folded = fold(std::string(name) + ": " + clean);
    // The fit is judged on the folded line with its name, so a 100-letter word in plain ASCII
    // still goes out encoded, which gives fold blanks to break at.
    if (is_plain_text(clean) && clean.find("=?") == std::string::npos && fits(folded))
        return folded;
    return fold(std::string(name) + ": " + encoded_words(clean));
}

std::string address_header(std::string_view name, std::string_view list)
{
    std::string line = std::string(name) + ": ";
    bool first = true;
    for (const auto& address : split_addresses(clean_value(list))) {
        if (!first)
            line += ", ";
        line += encoded_address(address);
        first = false;
    }
    // Folding waits until the list is joined, because the line length counts the header name and
    // the entries before; the blank after each comma is a place to break.
    return fold(line);
}

// Takes the same cleaning and splitting steps as address_header, so both see the same entries for
// one list.
std::vector<std::string> address_list_entries(std::string_view list)
{
    return split_addresses(clean_value(list));
}
