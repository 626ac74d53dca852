#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A variable of the program's environment; none when it is not set.
std::optional<std::string> environment_value(const char* name);

// The folders of a search path such as $PATH, in order: the text cut at every ':'. An empty piece
// (from a leading, trailing or doubled ':', or an empty text) stays as an empty folder, which
// each caller reads its own way.
std::vector<std::string_view> search_path_folders(std::string_view search_path);
