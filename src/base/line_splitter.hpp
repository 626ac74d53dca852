#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// What a line that grows past the splitter's limit costs the stream: only that line, dropped up to
// its line feed, or the rest of the stream.
enum class LineOverflow { SkipLine, Stop };

// Cuts a stream into lines as its bytes arrive ("\r\n" counts as "\n"): only the unfinished line is
// held, and never more than `limit` bytes of it, so a runaway line costs bounded memory.
class LineSplitter {
public:
    LineSplitter(std::size_t limit, LineOverflow overflow)
        : m_limit(limit)
        , m_overflow(overflow)
    { }

    // Hands each line that `bytes` complete to `on_line` (without its line ending) and calls
    // `on_overlong` once for each line that grows past the limit. After a Stop, every later call
    // only calls `on_overlong` again.
    template <typename OnLine, typename OnOverlong>
    void add(std::string_view bytes, OnLine&& on_line, OnOverlong&& on_overlong)
    {
        if (m_stopped) {
            on_overlong();
            return;
        }
        while (!bytes.empty()) {
            auto end = bytes.find('\n');
            auto piece = bytes.substr(0, end);
            if (!m_skipping)
                m_pending.append(piece);
            if (!m_skipping && m_pending.size() > m_limit) {
                m_pending.clear();
                m_pending.shrink_to_fit();
                m_skipping = true;
                m_stopped = m_overflow == LineOverflow::Stop;
                on_overlong();
                if (m_stopped)
                    return;
            }
            if (end == std::string_view::npos)
                return;
            if (!m_skipping)
                on_line(take());
            m_pending.clear();
            m_skipping = false;
            bytes.remove_prefix(end + 1);
        }
    }

    // The unfinished rest at the end of the stream, as one last line when there is any.
    template <typename OnLine> void finish(OnLine&& on_line)
    {
        if (!m_skipping && !m_pending.empty())
            on_line(take());
        m_pending.clear();
    }

private:
    std::string take()
    {
        if (!m_pending.empty() && m_pending.back() == '\r')
            m_pending.pop_back();
        return std::move(m_pending);
    }

    std::size_t m_limit;
    LineOverflow m_overflow;
    std::string m_pending;
    bool m_skipping = false;
    bool m_stopped = false;
};
