#pragma once

#include "base/result.hpp"

#include <filesystem>

// Where the program keeps its files: $XDG_DATA_HOME/com.brambleworks.inbox (0700; files 0600).
struct AppPaths {
    std::filesystem::path data_dir; // created on first use by ensure_data_dir()
    std::filesystem::path resource_dir; // the folder of the running binary (agent-worker.js beside it)

    // The page's own storage (its local storage among it), inside the data directory.
    std::filesystem::path webview_dir() const { return data_dir / "webview"; }

    // Creates the data directory with mode 0700 when missing; its OS error text otherwise.
    Result<std::filesystem::path> ensure_data_dir() const;
};

// Resolves the folders from the environment ($XDG_DATA_HOME, else $HOME/.local/share).
Result<AppPaths> resolve_app_paths();
