/*
 * Keeps two views of the environment: the process's own, which setenv changes, and the one handed
 * to child programs, where a changed variable goes back to what it was. set_for_this_program
 * records the earlier value and child_environment looks it up while walking environ. The other
 * helpers turn strings into an exec array and cut a search path.
 */
#include "platform/environment.hpp"

#include <cstdlib>
#include <utility>

extern char** environ;

namespace {

// The user's values of what the program set for itself. Written only before threads start.
std::vector<std::pair<std::string, std::optional<std::string>>>& users_values()
{
    static std::vector<std::pair<std::string, std::optional<std::string>>> values;
    return values;
}

const std::optional<std::string>* users_value(std::string_view name)
{
    for (const auto& [changed, value] : users_values()) {
        if (changed == name)
            return &value;
    }
    return nullptr;
}

} // namespace

std::optional<std::string> environment_value(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

void set_for_this_program(const char* name, const std::string& value)
{
    // The old value must be read before setenv replaces it. A second call for the name finds the
    // record, even one that holds no value, and keeps it.
    if (!users_value(name))
        users_values().emplace_back(name, environment_value(name));
    ::setenv(name, value.c_str(), 1);
}

std::vector<std::string> child_environment()
{
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry) {
        std::string_view text = *entry;
        auto name = text.substr(0, text.find('='));
        // A null pointer means the variable was never changed here; an empty optional means the
        // user had none, so the entry is dropped.
        if (auto user = users_value(name)) {
            if (*user)
                entries.push_back(std::string(name) + "=" + **user);
            continue;
        }
        entries.emplace_back(text);
    }
    return entries;
}

std::vector<char*> exec_array(const std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (const auto& text : texts)
        pointers.push_back(const_cast<char*>(text.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

std::vector<std::string_view> search_path_folders(std::string_view search_path)
{
    std::vector<std::string_view> folders;
    for (;;) {
        auto colon = search_path.find(':');
        // Without a colon the length is npos, which takes the whole rest: "a::b" gives "a", "" and
        // "b".
        folders.push_back(search_path.substr(0, colon));
        if (colon == std::string_view::npos)
            return folders;
        search_path.remove_prefix(colon + 1);
    }
}
