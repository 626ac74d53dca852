#pragma once

#include "base/result.hpp"
#include "platform/task.hpp"

#include <memory>
#include <string_view>

class Runtime;
struct AppServerStdinState;

// The standard input of a Codex app-server child: a pipe written by the turn's own requests and by
// cancel_agent_turn. One async lock covers each whole message, so two lines never interleave.
// Shared (shared_ptr) by the turn and the registry entry; lives on the run time it was made with.
class AppServerStdin {
public:
    // Takes ownership of `fd`, the write end of the child's standard input.
    AppServerStdin(Runtime& runtime, int fd);
    ~AppServerStdin();
    AppServerStdin(const AppServerStdin&) = delete;
    AppServerStdin& operator=(const AppServerStdin&) = delete;

    // Writes all of `bytes` under the lock; "Codex app-server write failed: {}" with the error's text.
    Task<Result<void>> write_message(std::string_view bytes);

    // Closes the pipe once no write holds the lock; a later write fails.
    Task<void> close();

private:
    std::unique_ptr<AppServerStdinState> m_state;
};
