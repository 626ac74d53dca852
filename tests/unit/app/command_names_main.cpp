// Prints the names of the core's command table, one a line, test-hook rows left out: the page's
// command map is checked against this list (ui/test/commandNames.check.mjs).
#include "app/command_table.hpp"

#include <cstdio>

int main()
{
    for (auto name : app_command_names())
        std::printf("%.*s\n", static_cast<int>(name.size()), name.data());
    return 0;
}
