#pragma once

#include "commands/arg_list.hpp"
#include "commands/invocation.hpp"
#include "platform/task.hpp"

#include <span>
#include <string_view>

using SyncAdapter = void (*)(Invocation&&);
using AsyncAdapter = Task<void> (*)(Invocation);

// One entry of the command table. A sync adapter runs on the command thread and has answered the
// call when it returns; an async adapter is a task on the async run time that answers when it ends.
// `args` are the arguments the adapter reads, from the same ArgList it reads them with; a command
// that reads none is written without one.
struct CommandRow {
    std::string_view name;
    SyncAdapter run_sync = nullptr;
    AsyncAdapter run_async = nullptr;
    std::span<const ArgSpec> args {};

    constexpr CommandRow() = default;
    constexpr CommandRow(std::string_view row_name, SyncAdapter run)
        : name(row_name)
        , run_sync(run)
    { }
    constexpr CommandRow(std::string_view row_name, AsyncAdapter run)
        : name(row_name)
        , run_async(run)
    { }
    template <typename... T>
    constexpr CommandRow(std::string_view row_name, const ArgList<T...>& declared, SyncAdapter run)
        : name(row_name)
        , run_sync(run)
        , args(declared.specs())
    { }
    template <typename... T>
    constexpr CommandRow(std::string_view row_name, const ArgList<T...>& declared, AsyncAdapter run)
        : name(row_name)
        , run_async(run)
        , args(declared.specs())
    { }
};
