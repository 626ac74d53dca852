#pragma once

#include "commands/arg_list.hpp"
#include "commands/invocation.hpp"
#include "commands/reply_shape.hpp"
#include "platform/task.hpp"

#include <span>
#include <string_view>

using SyncAdapter = void (*)(Invocation&&);
using AsyncAdapter = Task<void> (*)(Invocation);

// One entry of the command table. A sync adapter runs on the command thread and has answered the
// call when it returns; an async adapter is a task on the async run time that answers when it ends.
// `args` are the arguments the adapter reads, from the same ArgList it reads them with; a command
// that reads none is written without one. `reply` is the shape of its answer (`shape<T>` of the
// type its body returns), printed in the bridge's description.
struct CommandRow {
    std::string_view name;
    SyncAdapter run_sync = nullptr;
    AsyncAdapter run_async = nullptr;
    std::span<const ArgSpec> args {};
    ShapeOf reply = nullptr;

    constexpr CommandRow() = default;
    constexpr CommandRow(std::string_view row_name, SyncAdapter run, ShapeOf answer = nullptr)
        : name(row_name)
        , run_sync(run)
        , reply(answer)
    { }
    constexpr CommandRow(std::string_view row_name, AsyncAdapter run, ShapeOf answer = nullptr)
        : name(row_name)
        , run_async(run)
        , reply(answer)
    { }
    template <typename... T>
    constexpr CommandRow(
        std::string_view row_name, const ArgList<T...>& declared, SyncAdapter run, ShapeOf answer = nullptr)
        : name(row_name)
        , run_sync(run)
        , args(declared.specs())
        , reply(answer)
    { }
    template <typename... T>
    constexpr CommandRow(
        std::string_view row_name, const ArgList<T...>& declared, AsyncAdapter run, ShapeOf answer = nullptr)
        : name(row_name)
        , run_async(run)
        , args(declared.specs())
        , reply(answer)
    { }
};
