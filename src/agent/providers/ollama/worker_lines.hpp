#pragma once

#include "base/line_splitter.hpp"
#include "base/result.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Cuts the worker's answer into lines as its bytes arrive: only an unfinished line is held back.
class WorkerLineBuffer {
public:
    // Appends `bytes` and gives the lines they completed, each decoded (ill-formed UTF-8 becomes
    // U+FFFD) and trimmed of white space, blank ones left out. A line growing past 8 MiB fails with
    // "Local agent worker stream failed: line longer than 8 MiB".
    Result<std::vector<std::string>> add(std::string_view bytes);
    // The rest at the end of the answer, as one last line when it is not blank.
    std::optional<std::string> finish();

private:
    LineSplitter m_lines { 8 << 20, LineOverflow::Stop };
};
