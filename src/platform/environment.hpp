#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A variable of the program's environment; none when it is not set.
std::optional<std::string> environment_value(const char* name);

// Sets a variable for this process and the libraries it loads (WebKit's own processes inherit it)
// while the programs it starts get the value the user had: child_environment() puts it back.
// Call before any thread starts; only the first call for a name remembers the user's value.
void set_for_this_program(const char* name, const std::string& value);

// The environment for a program we start, as "NAME=value" entries: ours, with every variable that
// set_for_this_program changed back at the user's value, and left out when the user had none.
std::vector<std::string> child_environment();

// The texts as the null-terminated array that exec takes (argv, envp); valid while `texts` lives
// unchanged.
std::vector<char*> exec_array(const std::vector<std::string>& texts);

// The folders of a search path such as $PATH, in order: the text cut at every ':'. An empty piece
// (from a leading, trailing or doubled ':', or an empty text) stays as an empty folder, which
// each caller reads its own way.
std::vector<std::string_view> search_path_folders(std::string_view search_path);
