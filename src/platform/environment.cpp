#include "platform/environment.hpp"

#include <cstdlib>

std::optional<std::string> environment_value(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

std::vector<std::string_view> search_path_folders(std::string_view search_path)
{
    std::vector<std::string_view> folders;
    for (;;) {
        auto colon = search_path.find(':');
        folders.push_back(search_path.substr(0, colon));
        if (colon == std::string_view::npos)
            return folders;
        search_path.remove_prefix(colon + 1);
    }
}
