/*
 * Builds the Content-Security-Policy header of one HTML response together with the page it covers.
 * The configured policy is split into directives, the placeholders in the HTML are swapped for
 * fresh numbers, and those numbers and the recorded hashes are added to the directive of their
 * kind before the list is joined into text again. Filling must come before admitting, because the
 * header has to carry the same numbers that were written into the page.
 */
#include "app/assets/page_policy.hpp"

#include "base/random_bytes.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

struct Directive {
    std::string name;
    std::vector<std::string> sources;
};

std::string_view trim(std::string_view text)
{
    auto start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos)
        return {};
    auto end = text.find_last_not_of(" \t\r\n");
    return text.substr(start, end - start + 1);
}

// Splits on semicolons, then on spaces; the first word names the directive and the rest are its
// sources. "a b;;c" gives a with source b, then c without sources: the empty piece between the
// semicolons is dropped.
std::vector<Directive> parse_policy(std::string_view policy)
{
    std::vector<Directive> directives;
    size_t start = 0;
    while (start <= policy.size()) {
        // find() gives npos for the last piece; capping it at the size makes start one past the
        // end, which ends the loop. The word loop below works the same way.
        auto end = std::min(policy.find(';', start), policy.size());
        auto piece = trim(policy.substr(start, end - start));
        start = end + 1;
        if (piece.empty())
            continue;
        Directive directive;
        size_t word_start = 0;
        while (word_start <= piece.size()) {
            auto word_end = std::min(piece.find(' ', word_start), piece.size());
            std::string word(piece.substr(word_start, word_end - word_start));
            word_start = word_end + 1;
            // The piece is trimmed and not empty, so its first word is the name; later empty words
            // come from doubled spaces and are dropped.
            if (directive.name.empty())
                directive.name = std::move(word);
            else if (!word.empty())
                directive.sources.push_back(std::move(word));
        }
        directives.push_back(std::move(directive));
    }
    return directives;
}

// Replaces every placeholder by its own new number and returns the numbers made.
std::vector<std::string> fill_nonces(std::string& html, std::string_view placeholder)
{
    std::vector<std::string> nonces;
    for (auto at = html.find(placeholder); at != std::string::npos; at = html.find(placeholder, at)) {
        // A nonce must not be guessable by the page's content: 64 bits of the system's source.
        std::array<std::uint8_t, 8> bytes {};
        fill_random_or_abort(bytes, "assets", "no script nonce can be made");
        // The first byte becomes the highest: bytes 0,0,0,0,0,0,1,2 give 1 * 256 + 2, written as
        // "258".
        std::uint64_t number = 0;
        for (auto byte : bytes)
            number = number << 8 | byte;
        auto nonce = std::to_string(number);
        html.replace(at, placeholder.size(), nonce);
        // The search resumes behind the inserted digits, so a nonce is not scanned again.
        at += nonce.size();
        nonces.push_back(std::move(nonce));
    }
    return nonces;
}

void admit(std::vector<Directive>& directives, std::string_view name, const std::vector<std::string>& nonces,
    std::span<const RecordedHash> hashes, HashKind kind)
{
    bool has_hash = std::any_of(hashes.begin(), hashes.end(), [&](const auto& h) { return h.kind == kind; });
    // With nothing to admit the directive stays as configured, and a missing one is not created.
    if (nonces.empty() && !has_hash)
        return;
    auto directive
        = std::find_if(directives.begin(), directives.end(), [&](const auto& d) { return d.name == name; });
    if (directive == directives.end()) {
        directives.push_back(Directive { std::string(name), {} });
        // push_back() may move the elements, so the iterator is taken anew.
        directive = directives.end() - 1;
    }
    auto& sources = directive->sources;
    // A script-src or style-src directive replaces the default-src fallback for its kind, so a
    // newly created one without 'self' would block the page's own files.
    if (std::find(sources.begin(), sources.end(), "'self'") == sources.end())
        sources.push_back("'self'");
    for (const auto& nonce : nonces)
        sources.push_back("'nonce-" + nonce + "'");
    for (const auto& hash : hashes)
        if (hash.kind == kind)
            sources.emplace_back(hash.source);
}

} // namespace

PolicedPage apply_page_policy(
    std::string_view configured_policy, std::span<const RecordedHash> hashes, std::string html)
{
    auto directives = parse_policy(configured_policy);
    auto script_nonces = fill_nonces(html, script_nonce_placeholder);
    admit(directives, "script-src", script_nonces, hashes, HashKind::Script);
    auto style_nonces = fill_nonces(html, style_nonce_placeholder);
    admit(directives, "style-src", style_nonces, hashes, HashKind::Style);

    std::string header;
    for (const auto& directive : directives) {
        if (!header.empty())
            header += "; ";
        header += directive.name;
        for (const auto& source : directive.sources)
            header += " " + source;
    }
    return { std::move(header), std::move(html) };
}
