// The program's command table: every application command the page may call, one row each.
//
// Adding a command (done by the room that owns its body):
//   1. write its adapter in src/lib/commands/adapters_<room>.{hpp,cpp} (read the arguments with
//      read_args in the table's order, call the body, answer with respond), and add that .cpp and
//      the room's library to tm_commands in src/lib/commands/CMakeLists.txt;
//   2. include "lib/commands/adapters_<room>.hpp" below;
//   3. add one row: { "name", run_sync_adapter } for a sync command (it runs on the shell's command
//      thread and has answered when it returns), or { "name", nullptr, run_async_adapter } for an
//      async one (a Task<void> spawned detached on the async run time).
// Only commands with real bodies get rows. Names are checked at compile time (unique, 1–40 bytes).

#include "lib/commands/table.hpp"

#include "lib/commands/adapters_dispatch.hpp"
#ifdef TALLOWMERE_TEST_HOOKS
#include "lib/commands/adapters_test_hooks.hpp"
#endif

namespace {

constexpr CommandIndex command_index { std::to_array<CommandRow>({
    { "get_client_id", answer_get_client_id },
#ifdef TALLOWMERE_TEST_HOOKS
    { "test_delayed_echo", nullptr, run_test_delayed_echo },
    { "test_echo", run_test_echo },
#endif
}) };

} // namespace

const CommandRow* find_command(std::string_view name) { return command_index.find(name); }

std::vector<std::string_view> command_names()
{
    std::vector<std::string_view> names;
    for (const auto& row : command_index.rows())
        names.push_back(row.name);
    return names;
}
