/*
 * Feeds arriving bytes to a LineSplitter and puts each line it gives through readable_line, so add
 * and finish clean and drop lines by the same rule.
 */
#include "agent/providers/ollama/worker_lines.hpp"

#include "base/text.hpp"
#include "base/utf8.hpp"

namespace {

std::optional<std::string> readable_line(std::string_view bytes)
{
    // Decoding waits for the whole line, so a character whose bytes came in two chunks is joined
    // first.
    auto decoded = utf8_sanitize(bytes);
    auto line = trim_white_space(decoded);
    if (line.empty())
        return std::nullopt;
    return std::string(line);
}

}

Result<std::vector<std::string>> WorkerLineBuffer::add(std::string_view bytes)
{
    std::vector<std::string> lines;
    bool overlong = false;
    m_lines.add(
        bytes,
        [&](std::string line) {
            if (auto readable = readable_line(line))
                lines.push_back(std::move(*readable));
        },
        [&] { overlong = true; });
    // Lines completed earlier in the same call are dropped with the error.
    if (overlong)
        return Error { "Local agent worker stream failed: line longer than 8 MiB" };
    return lines;
}

std::optional<std::string> WorkerLineBuffer::finish()
{
    std::optional<std::string> last;
    m_lines.finish([&](std::string line) { last = readable_line(line); });
    return last;
}
