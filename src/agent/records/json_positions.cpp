/*
 * Walks a JSON text once with a single forward-moving byte offset and notes where each value ends,
 * keyed by its JSON pointer path. value picks the routine for what it sees; object and array call
 * it back for their children with a longer path, so a container's end is noted after those of its
 * children. The two free functions build such paths and turn an offset into words for an error
 * message.
 */
#include "agent/records/json_positions.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

namespace {

class PositionScanner {
public:
    explicit PositionScanner(std::string_view text)
        : m_text(text)
    { }

    JsonPositions scan()
    {
        value("");
        return std::move(m_positions);
    }

private:
    // Uses >= because string_token can step two bytes at once and land past the end.
    bool at_end() const { return m_at >= m_text.size(); }
    char peek() const { return at_end() ? '\0' : m_text[m_at]; }

    void skip_blanks()
    {
        while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
            ++m_at;
    }

    // The key's text, decoded; empty when the string does not end.
    std::string string_token()
    {
        std::size_t start = m_at;
        ++m_at;
        // A backslash takes the next byte with it, so the escaped quote in "a\"b" does not end the
        // string.
        while (!at_end() && peek() != '"')
            m_at += peek() == '\\' ? 2 : 1;
        if (at_end())
            return {};
        ++m_at;
        auto decoded = nlohmann::json::parse(m_text.substr(start, m_at - start), nullptr, false);
        return decoded.is_string() ? decoded.get<std::string>() : std::string {};
    }

    void object(const std::string& path)
    {
        ++m_at;
        std::set<std::string> keys;
        while (!at_end()) {
            skip_blanks();
            if (peek() == '}')
                break;
            if (peek() != '"')
                return;
            auto key = string_token();
            // The set belongs to this object alone, but the recorded offset is the first in the
            // whole text. In {"a":1,"a":2} the second key ends at offset 10.
            if (!keys.insert(key).second && !m_positions.first_repeated_key_end)
                m_positions.first_repeated_key_end = m_at;
            skip_blanks();
            if (peek() != ':')
                return;
            ++m_at;
            value(json_pointer_child(path, key));
            skip_blanks();
            if (peek() != ',')
                break;
            ++m_at;
        }
        if (peek() == '}')
            ++m_at;
    }

    void array(const std::string& path)
    {
        ++m_at;
        for (std::size_t index = 0; !at_end(); ++index) {
            skip_blanks();
            if (peek() == ']')
                break;
            value(path + "/" + std::to_string(index));
            skip_blanks();
            if (peek() != ',')
                break;
            ++m_at;
        }
        if (peek() == ']')
            ++m_at;
    }

    void value(const std::string& path)
    {
        skip_blanks();
        switch (peek()) {
        case '{':
            object(path);
            break;
        case '[':
            array(path);
            break;
        case '"':
            string_token();
            break;
        default:
            // Numbers, true, false and null run up to a delimiter, which is left for the caller to
            // read.
            while (!at_end() && std::string_view(",]} \t\r\n").find(peek()) == std::string_view::npos)
                ++m_at;
        }
        // A repeated key has the same path, so its later value overwrites the earlier end.
        m_positions.value_end[path] = m_at;
    }

    std::string_view m_text;
    std::size_t m_at = 0;
    JsonPositions m_positions;
};

} // namespace

JsonPositions scan_json_positions(std::string_view text)
{
    return PositionScanner(text).scan();
}

std::string json_pointer_child(const std::string& parent, std::string_view key)
{
    std::string child = parent + "/";
    // Going byte by byte keeps an added "~" from being escaped again: "a/b~c" under "/x" becomes
    // "/x/a~1b~0c".
    for (char c : key) {
        if (c == '~')
            child += "~0";
        else if (c == '/')
            child += "~1";
        else
            child += c;
    }
    return child;
}

std::string describe_position(std::string_view text, std::size_t end)
{
    end = std::min(end, text.size());
    std::size_t line = 1, line_start = 0;
    for (std::size_t i = 0; i < end; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return " at line " + std::to_string(line) + " column " + std::to_string(end - line_start);
}
