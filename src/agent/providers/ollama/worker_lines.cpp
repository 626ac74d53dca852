#include "agent/providers/ollama/worker_lines.hpp"

#include "base/text.hpp"
#include "base/utf8.hpp"

namespace {

constexpr std::size_t line_limit = 8 << 20;

std::optional<std::string> readable_line(std::string_view bytes)
{
    auto decoded = utf8_sanitize(bytes);
    auto line = trim_white_space(decoded);
    if (line.empty())
        return std::nullopt;
    return std::string(line);
}

}

Result<std::vector<std::string>> WorkerLineBuffer::add(std::string_view bytes)
{
    m_pending.append(bytes);
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (auto end = m_pending.find('\n'); end != std::string::npos; end = m_pending.find('\n', start)) {
        if (auto line = readable_line(std::string_view(m_pending).substr(start, end - start)))
            lines.push_back(std::move(*line));
        start = end + 1;
    }
    m_pending.erase(0, start);
    if (m_pending.size() > line_limit)
        return Error { "Local agent worker stream failed: line longer than 8 MiB" };
    return lines;
}

std::optional<std::string> WorkerLineBuffer::finish()
{
    auto line = readable_line(m_pending);
    m_pending.clear();
    return line;
}
