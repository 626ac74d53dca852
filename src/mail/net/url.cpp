/*
 * Turns the text of an absolute URL into its normalised parts and joins such parts back into text.
 * parse_url reads the scheme first, because the scheme decides whether a backslash counts as a
 * slash, how the host is read and which port is left out. It then cuts off fragment and query,
 * splits what remains into authority and path, and hands the authority to parse_host, which
 * chooses between IPv6, IPv4, domain and opaque host. The parts are stored already encoded, so
 * href() only concatenates them. A rejected input gives the same error whichever step refused it.
 */
#include "mail/net/url.hpp"

#include "base/ascii.hpp"
#include "base/hex.hpp"
#include "base/percent.hpp"

#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

namespace {

const Error invalid_url { "Invalid URL" };

bool is_ascii_alpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char c)
{
    return c >= '0' && c <= '9';
}
bool is_ascii_hex(char c)
{
    return hex_digit_value(c) >= 0;
}

// The percent-encode sets of the URL rules; every byte outside printable ASCII is always encoded.
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

// None of the sets lists "%", so an escape already in the text, such as %20, is left as it is and
// does not become %2520.
bool needs_encoding(unsigned char c, EncodeSet set)
{
    if (c < 0x20 || c > 0x7E)
        return true;
    auto in
        = [c](std::string_view chars) { return chars.find(static_cast<char>(c)) != std::string_view::npos; };
    switch (set) {
    case EncodeSet::C0Control:
        return false;
    case EncodeSet::Fragment:
        return in(" \"<>`");
    case EncodeSet::Query:
        return in(" \"#<>");
    case EncodeSet::SpecialQuery:
        return in(" \"#<>'");
    case EncodeSet::Path:
        return in(" \"#<>?`{}");
    case EncodeSet::Userinfo:
        return in(" \"#<>?`{}/:;=@[\\]^|");
    }
    // The named sets have all returned by now; a value outside the enum would have every byte
    // encoded.
    return true;
}

// Wraps the set in the byte test that the shared encoder takes. The leading "::" selects that
// shared function, not this one of the same name.
std::string percent_encode(std::string_view text, EncodeSet set)
{
    return ::percent_encode(text, [set](unsigned char byte) { return needs_encoding(byte, set); });
}

// Compares exactly, so the scheme must already be in lower case, as parse_url stores it.
bool is_special_scheme(std::string_view scheme)
{
    constexpr std::array<std::string_view, 6> special { "ftp", "file", "http", "https", "ws", "wss" };
    return std::find(special.begin(), special.end(), scheme) != special.end();
}

// The special schemes read hosts as domains and take a backslash for "/"; other schemes do neither.
enum class SchemeKind { Special, Other };

SchemeKind scheme_kind(std::string_view scheme)
{
    return is_special_scheme(scheme) ? SchemeKind::Special : SchemeKind::Other;
}

// No value for "file" and for schemes that are not special; parse_authority then keeps whatever
// port was written.
std::optional<std::uint16_t> default_port(std::string_view scheme)
{
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    if (scheme == "ftp")
        return 21;
    return std::nullopt;
}

// --- IPv4 -------------------------------------------------------------------------------------

std::vector<std::string_view> split_on_dots(std::string_view text)
{
    // Empty parts are kept, so the result has at least one element and back() is valid even for
    // empty text: "1..2" gives "1", "" and "2".
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        auto dot = text.find('.', start);
        parts.push_back(
            text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos)
            return parts;
        start = dot + 1;
    }
}

// A last label of digits, or of "0x" and hex digits, makes the host an IPv4 address (or an error).
bool ends_in_number(std::string_view host)
{
    auto parts = split_on_dots(host);
    if (parts.back().empty()) {
        // One trailing dot is allowed, so "1.2.3.4." is judged by its "4". A host that is empty
        // altogether has no label to judge.
        if (parts.size() == 1)
            return false;
        parts.pop_back();
    }
    auto last = parts.back();
    // all_of is true for an empty range, so without the first test a host such as "a.." would
    // count as a number.
    if (!last.empty() && std::all_of(last.begin(), last.end(), is_ascii_digit))
        return true;
    // A bare "0x" passes too, since no digits follow to fail the test; parse_ipv4_number reads it
    // as 0.
    if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X'))
        return std::all_of(last.begin() + 2, last.end(), is_ascii_hex);
    return false;
}

// One part of an IPv4 host in decimal, octal ("0" prefix) or hex ("0x" prefix).
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part)
{
    if (part.empty())
        return std::nullopt;
    int radix = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        radix = 16;
        part.remove_prefix(2);
    } else if (part.size() >= 2 && part[0] == '0') {
        // "010" is therefore 8, and "08" is an error. A single "0" is too short for this branch
        // and stays decimal.
        radix = 8;
        part.remove_prefix(1);
    }
    std::uint64_t value = 0;
    for (char c : part) {
        int digit = -1;
        if (radix == 16 && is_ascii_hex(c))
            digit = hex_digit_value(c);
        else if (radix == 10 && is_ascii_digit(c))
            digit = c - '0';
        else if (radix == 8 && c >= '0' && c <= '7')
            digit = c - '0';
        if (digit < 0)
            return std::nullopt;
        value = value * radix + digit;
        if (value > 0xFFFF'FFFFull * 256) // already too large for any position; stop before overflowing
            value = 0xFFFF'FFFFull * 256;
    }
    return value;
}

// Accepts one to four parts and writes plain dotted decimal. parse_host calls it once
// ends_in_number has said yes, so a failure here rejects the host and does not fall back to a
// domain: "example.1" is an error.
Result<std::string> parse_ipv4(std::string_view host)
{
    auto parts = split_on_dots(host);
    if (parts.back().empty() && parts.size() > 1)
        parts.pop_back();
    if (parts.size() > 4)
        return invalid_url;
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto number = parse_ipv4_number(part);
        if (!number)
            return invalid_url;
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255)
            return invalid_url;
    // The last part fills all the bytes that the earlier parts leave. In "127.1" there are two
    // parts, so the last may use three bytes and must be below 1 << 24.
    std::uint64_t last_limit = 1ull << (8 * (5 - numbers.size()));
    if (numbers.back() >= last_limit)
        return invalid_url;
    std::uint64_t address = numbers.back();
    // Each earlier part goes to its own byte from the top. For "127.1" the sum is 1 + (127 << 24),
    // written as 127.0.0.1.
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        address += numbers[i] << (8 * (3 - i));
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255) + "."
        + std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

// --- IPv6 -------------------------------------------------------------------------------------

Result<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input)
{
    // Pieces start at zero, so a "::" needs no filling in, only a shift of the pieces after it.
    std::array<std::uint16_t, 8> pieces {};
    int piece_index = 0;
    std::optional<int> compress;
    std::size_t pointer = 0;
    // Reading past the end gives a NUL, which is neither a hex digit, a dot nor a colon, so the
    // lookahead below needs no bounds checks of its own.
    auto at = [&](std::size_t i) { return i < input.size() ? input[i] : '\0'; };
    if (at(0) == ':') {
        if (at(1) != ':')
            return invalid_url;
        pointer = 2;
        // The "::" stands for at least one zero piece, hence the step forward. `compress` holds
        // the index of the first piece after the gap.
        compress = ++piece_index;
    }
    while (pointer < input.size()) {
        // Keeps the writes to `pieces` inside the array: with eight pieces filled, any further
        // text is an error.
        if (piece_index == 8)
            return invalid_url;
        if (input[pointer] == ':') {
            // A second "::" would leave it open how many zeros each one stands for.
            if (compress)
                return invalid_url;
            ++pointer;
            compress = ++piece_index;
            continue;
        }
        unsigned value = 0;
        int length = 0;
        while (length < 4 && is_ascii_hex(at(pointer))) {
            value = value * 16 + hex_digit_value(input[pointer]);
            ++pointer;
            ++length;
        }
        if (at(pointer) == '.') {
            if (length == 0)
                return invalid_url;
            // The digits just read as hex are really the first decimal number of an embedded IPv4
            // address, so go back and read them again.
            pointer -= length;
            // The IPv4 address takes two pieces, so it can start at index 6 at the latest.
            if (piece_index > 6)
                return invalid_url;
            int numbers_seen = 0;
            while (pointer < input.size()) {
                std::optional<unsigned> ipv4_piece;
                if (numbers_seen > 0) {
                    if (input[pointer] == '.' && numbers_seen < 4)
                        ++pointer;
                    else
                        return invalid_url;
                }
                if (!is_ascii_digit(at(pointer)))
                    return invalid_url;
                while (is_ascii_digit(at(pointer))) {
                    unsigned number = input[pointer] - '0';
                    if (!ipv4_piece)
                        ipv4_piece = number;
                    else if (*ipv4_piece == 0)
                        return invalid_url;
                    else
                        ipv4_piece = *ipv4_piece * 10 + number;
                    if (*ipv4_piece > 255)
                        return invalid_url;
                    ++pointer;
                }
                pieces[piece_index] = static_cast<std::uint16_t>(pieces[piece_index] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4)
                    ++piece_index;
            }
            if (numbers_seen != 4)
                return invalid_url;
            break;
        }
        if (at(pointer) == ':') {
            ++pointer;
            // A single colon at the end is an error, as in "1:". In "1::" the second colon is
            // still unread here and is taken as the gap on the next round.
            if (pointer >= input.size())
                return invalid_url;
        } else if (pointer < input.size()) {
            return invalid_url;
        }
        pieces[piece_index++] = static_cast<std::uint16_t>(value);
    }
    if (compress) {
        // Moves the pieces after the gap to the end. "1::2" has read 1, 0, 2 with compress = 2 and
        // piece_index = 3, so one swap exchanges pieces 7 and 2 and the zeros end up in between.
        int swaps = piece_index - *compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(pieces[piece_index], pieces[*compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        return invalid_url;
    }
    return pieces;
}

// Writes lower-case hex without leading zeros and adds the brackets, so different spellings of one
// address come out the same.
std::string serialize_ipv6(const std::array<std::uint16_t, 8>& pieces)
{
    // The first longest run of two or more zero pieces is written as "::".
    int best_start = -1, best_length = 1;
    for (int i = 0; i < 8;) {
        int j = i;
        while (j < 8 && pieces[j] == 0)
            ++j;
        // The strict comparison keeps the first of two equally long runs, and starting from a
        // length of 1 leaves a lone zero written as "0".
        if (j - i > best_length) {
            best_start = i;
            best_length = j - i;
        }
        i = (j == i) ? i + 1 : j;
    }
    std::string out = "[";
    for (int i = 0; i < 8; ++i) {
        if (i == best_start) {
            // Past index 0 the piece before the run has already written one colon. 1, six zeros
            // and 2 give "1:", then ":", then "2".
            out += (i == 0) ? "::" : ":";
            i += best_length - 1;
            continue;
        }
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "%x", pieces[i]);
        out += buffer;
        if (i != 7)
            out += ':';
    }
    return out + "]";
}

// --- hosts ------------------------------------------------------------------------------------

bool is_forbidden_host_byte(char c)
{
    // The explicit length is needed because the list begins with a NUL, which would otherwise end
    // it at once.
    return std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17).find(c) != std::string_view::npos;
}

// "%" is refused here but not for opaque hosts: domains arrive already decoded, so a "%" that is
// left is part of the name itself.
bool is_forbidden_domain_byte(char c)
{
    auto byte = static_cast<unsigned char>(c);
    return is_forbidden_host_byte(c) || byte <= 0x1F || c == '%' || byte == 0x7F;
}

// UTS #46 processing with the URL rules' choices: non-transitional, bidi and joiner checks on,
// hyphen and DNS length checks off.
Result<std::string> domain_to_ascii(const std::string& domain)
{
    // Plain ASCII needs only lower-casing. A label starting with "xn--" is ASCII as well, but it
    // holds encoded Unicode that has to be validated, so it goes through ICU.
    bool needs_idna = std::any_of(domain.begin(), domain.end(), [](char c) { return c & 0x80; });
    std::string lower = ascii_lower(domain);
    needs_idna = needs_idna || lower.starts_with("xn--") || lower.find(".xn--") != std::string::npos;
    if (!needs_idna)
        return lower;

    UErrorCode status = U_ZERO_ERROR;
    // Opened on the first call that needs it and kept for the rest of the process. `status` is
    // filled by that first call alone, so the pointer is what gets tested.
    static const UIDNA* idna
        = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
    if (idna == nullptr)
        return invalid_url;
    // If the result does not fit, ICU sets a failing status, so an overlong name is rejected
    // rather than cut short.
    std::string out(std::max<std::size_t>(domain.size() * 4, 64), '\0');
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    status = U_ZERO_ERROR;
    int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
        out.data(), static_cast<int32_t>(out.size()), &info, &status);
    constexpr uint32_t ignored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG
        | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN
        | UIDNA_ERROR_HYPHEN_3_4;
    // ICU reports faulty labels in info.errors while `status` can still be a success, so both have
    // to be looked at.
    if (U_FAILURE(status) || (info.errors & ~ignored) != 0)
        return invalid_url;
    out.resize(static_cast<std::size_t>(length));
    return out;
}

// `input` is the host alone, without user info or port. Brackets mean IPv6 for both kinds of
// scheme.
Result<std::string> parse_host(std::string_view input, SchemeKind kind)
{
    if (input.starts_with('[')) {
        if (!input.ends_with(']'))
            return invalid_url;
        auto pieces = parse_ipv6(input.substr(1, input.size() - 2));
        if (!pieces)
            return pieces.error();
        return serialize_ipv6(*pieces);
    }
    // An opaque host keeps its case and its escapes. No domain or IPv4 reading takes place, so
    // "1.2" stays "1.2".
    if (kind == SchemeKind::Other) {
        if (std::any_of(input.begin(), input.end(), is_forbidden_host_byte))
            return invalid_url;
        return percent_encode(input, EncodeSet::C0Control);
    }
    // Decoding comes before the byte check, so an escaped delimiter is caught: "a%2Fb" becomes
    // "a/b" and is refused.
    auto ascii = domain_to_ascii(percent_decode(input));
    if (!ascii)
        return ascii;
    if (ascii->empty() || std::any_of(ascii->begin(), ascii->end(), is_forbidden_domain_byte))
        return invalid_url;
    // Checked on the converted name, so digits that ICU maps to ASCII are seen as digits here.
    if (ends_in_number(*ascii))
        return parse_ipv4(*ascii);
    return ascii;
}

// --- paths ------------------------------------------------------------------------------------

bool is_single_dot(std::string_view segment)
{
    return segment == "." || equals_ascii_ignoring_case(segment, "%2e");
}

bool is_double_dot(std::string_view segment)
{
    return segment == ".." || equals_ascii_ignoring_case(segment, ".%2e")
        || equals_ascii_ignoring_case(segment, "%2e.") || equals_ascii_ignoring_case(segment, "%2e%2e");
}

// `input` is the path as written, starting at its first separator (or empty).
std::string parse_path(std::string_view input, SchemeKind kind)
{
    // Has to agree with is_slash in parse_url, which decides where the authority ends and this
    // path begins.
    auto is_separator = [kind](char c) { return c == '/' || (kind == SchemeKind::Special && c == '\\'); };
    std::vector<std::string> segments;
    // An empty path stays empty for other schemes. For a special one the loop below still runs
    // once and yields a single empty segment, so the result is "/".
    if (!input.empty() && is_separator(input[0]))
        input.remove_prefix(1);
    else if (input.empty() && kind == SchemeKind::Other)
        return "";
    while (true) {
        auto end = std::find_if(input.begin(), input.end(), is_separator);
        std::string_view segment(input.begin(), end);
        bool is_last = end == input.end();
        if (is_double_dot(segment)) {
            // At the root there is nothing to remove, so "/../x" becomes "/x".
            if (!segments.empty())
                segments.pop_back();
            // A dot segment at the end leaves a trailing slash: "/a/b/.." drops "b", adds an empty
            // segment and gives "/a/".
            if (is_last)
                segments.emplace_back();
        } else if (is_single_dot(segment)) {
            if (is_last)
                segments.emplace_back();
        } else {
            segments.push_back(percent_encode(segment, EncodeSet::Path));
        }
        if (is_last)
            break;
        input = std::string_view(end + 1, input.end());
    }
    std::string out;
    for (const auto& segment : segments)
        out += "/" + segment;
    return out;
}

// The pieces of the text between "//" and the path. On success `host` is set, possibly to "",
// because href() writes "//" only when there is a host.
struct Authority {
    std::string username, password;
    std::optional<std::string> host;
    std::optional<std::uint16_t> port;
};

Result<Authority> parse_authority(std::string_view input, const std::string& scheme, SchemeKind kind)
{
    Authority authority;
    auto at = input.rfind('@');
    if (at != std::string_view::npos) {
        auto userinfo = input.substr(0, at);
        auto colon = userinfo.find(':');
        authority.username = percent_encode(userinfo.substr(0, colon), EncodeSet::Userinfo);
        if (colon != std::string_view::npos)
            authority.password = percent_encode(userinfo.substr(colon + 1), EncodeSet::Userinfo);
        input.remove_prefix(at + 1);
        if (input.empty())
            return invalid_url;
    }
    // A ":" inside brackets belongs to an IPv6 address, not to the port.
    std::size_t port_colon = std::string_view::npos;
    bool in_brackets = false;
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (input[i] == '[')
            in_brackets = true;
        else if (input[i] == ']')
            in_brackets = false;
        else if (input[i] == ':' && !in_brackets) {
            // Stopping at the first such colon puts any later one into the port text, where the
            // digit check refuses it, as in "x.test:1:2".
            port_colon = i;
            break;
        }
    }
    auto host_text = input.substr(0, port_colon);
    if (host_text.empty()) {
        if (kind == SchemeKind::Special || port_colon != std::string_view::npos
            || at != std::string_view::npos)
            return invalid_url;
        authority.host = "";
        return authority;
    }
    auto host = parse_host(host_text, kind);
    if (!host)
        return host.error();
    authority.host = std::move(*host);
    if (port_colon != std::string_view::npos) {
        auto port_text = input.substr(port_colon + 1);
        // Passes for empty text, so "x.test:" is accepted and simply has no port.
        if (!std::all_of(port_text.begin(), port_text.end(), is_ascii_digit))
            return invalid_url;
        if (!port_text.empty()) {
            std::uint32_t port = 0;
            for (char c : port_text) {
                port = port * 10 + (c - '0');
                // Checked after each digit, so a long run of digits cannot overflow, while leading
                // zeros do no harm: "00080" is 80.
                if (port > 65535)
                    return invalid_url;
            }
            // https with 443 stores no port, but http with 443 keeps it. A scheme without a
            // default compares unequal to every number.
            if (default_port(scheme) != port)
                authority.port = static_cast<std::uint16_t>(port);
        }
    }
    return authority;
}

// Shortens `rest` to what comes before both parts. The fragment goes first, so in "a#b?c" the "?"
// belongs to the fragment. An empty query or fragment is stored as "", which keeps its "?" or "#"
// in href().
void take_query_and_fragment(std::string_view& rest, Url& url)
{
    auto hash = rest.find('#');
    if (hash != std::string_view::npos) {
        url.fragment = percent_encode(rest.substr(hash + 1), EncodeSet::Fragment);
        rest = rest.substr(0, hash);
    }
    auto question = rest.find('?');
    if (question != std::string_view::npos) {
        // The encode set depends on the scheme, so url.scheme must be filled in before this call.
        url.query = percent_encode(
            rest.substr(question + 1), url.is_special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
        rest = rest.substr(0, question);
    }
}

std::string_view trim_c0_and_space(std::string_view text)
{
    // Without the unsigned cast, UTF-8 bytes would be negative where char is signed and would be
    // trimmed as blanks.
    auto is_blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace

bool Url::is_special() const
{
    return is_special_scheme(scheme);
}

std::string Url::href() const
{
    std::string out = scheme + ":";
    if (host) {
        out += "//";
        // A password without a user name is written as ":pw@"; when both are empty the "@" is
        // dropped.
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty())
                out += ":" + password;
            out += "@";
        }
        out += *host;
        if (port) {
            // Two appends, not `":" + std::to_string(...)`, which g++ 12 at -O2 takes for an
            // overlapping copy (-Wrestrict).
            out += ':';
            out += std::to_string(*port);
        }
    } else if (!has_opaque_path && path.starts_with("//")) {
        // Without this, a path such as "//y" would be read back as a host. "foo:/.//y" parses to
        // the path "//y" and is written as "foo:/.//y" again.
        out += "/.";
    }
    out += path;
    if (query)
        out += "?" + *query;
    if (fragment)
        out += "#" + *fragment;
    return out;
}

Result<Url> parse_url(std::string_view text)
{
    // Browsers drop surrounding blanks and controls, and tabs and line breaks anywhere.
    std::string input;
    for (char c : trim_c0_and_space(text))
        if (c != '\t' && c != '\n' && c != '\r')
            input += c;

    // The scheme must start with a letter, so text without one, such as "/a" or "//x.test", is
    // refused: there is no base URL to resolve it against.
    if (input.empty() || !is_ascii_alpha(input[0]))
        return invalid_url;
    auto colon = input.find(':');
    if (colon == std::string::npos)
        return invalid_url;
    Url url;
    for (char c : std::string_view(input).substr(0, colon)) {
        if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.')
            return invalid_url;
        url.scheme += ascii_lower(c);
    }
    // A view into `input`, which must stay unchanged from here on; the fields of `url` get copies.
    std::string_view rest = std::string_view(input).substr(colon + 1);
    auto kind = scheme_kind(url.scheme);
    take_query_and_fragment(rest, url);

    auto is_slash = [kind](char c) { return c == '/' || (kind == SchemeKind::Special && c == '\\'); };
    bool has_authority = false;
    if (url.scheme == "file") {
        // With fewer than two slashes there is no host part: "file:/a" and "file:a" both get an
        // empty host and the path "/a".
        if (rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1])) {
            rest.remove_prefix(2);
            has_authority = true;
        } else {
            url.host = "";
        }
    } else if (kind == SchemeKind::Special) {
        // Special schemes ignore any run of slashes before the host: "https:x.test" is https://x.test/.
        while (!rest.empty() && is_slash(rest.front()))
            rest.remove_prefix(1);
        has_authority = true;
    } else if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        has_authority = true;
    } else if (!rest.starts_with('/')) {
        // For "mailto:" and the like the rest is taken whole, with no splitting at slashes and no
        // removal of dot segments.
        url.has_opaque_path = true;
        url.path = percent_encode(rest, EncodeSet::C0Control);
        return url;
    }

    if (has_authority) {
        auto end = std::find_if(rest.begin(), rest.end(), is_slash);
        std::string_view authority_text(rest.begin(), end);
        rest = std::string_view(end, rest.end());
        if (url.scheme == "file") {
            // A file URL has no user info or port, so the whole authority is read as the host, and
            // a ":" or "@" in a domain makes it fail.
            auto host = authority_text.empty() ? Result<std::string>(std::string())
                                               : parse_host(authority_text, SchemeKind::Special);
            if (!host)
                return host.error();
            // parse_host has already lower-cased the name, so "LOCALHOST" is dropped as well.
            url.host = (*host == "localhost") ? "" : *host;
        } else {
            auto authority = parse_authority(authority_text, url.scheme, kind);
            if (!authority)
                return authority.error();
            url.username = std::move(authority->username);
            url.password = std::move(authority->password);
            url.host = std::move(authority->host);
            url.port = authority->port;
        }
    }
    url.path = parse_path(rest, kind);
    return url;
}
