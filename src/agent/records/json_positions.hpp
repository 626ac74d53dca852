#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// Where things are in a JSON text, so a reader that works on the parsed value can still say where
// a fault lies. Paths are JSON pointers ("" for the root, "/rules/0/text").
struct JsonPositions {
    std::map<std::string, std::size_t> value_end; // offset just past each value
    std::optional<std::size_t>
        first_repeated_key_end; // offset just past the first key seen twice in one object
};

// Scans `text` once. Meant for text that parsed, but stops quietly wherever it stops making sense.
JsonPositions scan_json_positions(std::string_view text);

// "/" and the key with "~" and "/" escaped as in a JSON pointer.
std::string json_pointer_child(const std::string& parent, std::string_view key);

// " at line L column C" for the byte offset `end` (column: bytes of that line up to `end`).
std::string describe_position(std::string_view text, std::size_t end);
