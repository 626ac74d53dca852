#pragma once

#include "commands/invocation.hpp"
#include "platform/task.hpp"

#include <string_view>

// One entry of the command table. A sync adapter runs on the command thread and has answered the
// call when it returns; an async adapter is a task on the async run time that answers when it ends.
struct CommandRow {
    std::string_view name;
    void (*run_sync)(Invocation&&) = nullptr;
    Task<void> (*run_async)(Invocation) = nullptr;
};
