#pragma once

#include "commands/arg_list.hpp"
#include "commands/reply.hpp"
#include "platform/task.hpp"

#include <concepts>
#include <string_view>
#include <tuple>

// An adapter's whole body in one call: reads the command's declared arguments in order (read_args)
// and, when every one reads, hands the calling web view's application handle and the values to `run`
// and answers with the Result it returns (by the rules of respond). A bad argument rejects with its
// message and `run` is never called. The values reach `run` as lvalues it may move from:
//     answer_with_args(invocation, logout_args,
//         [](AppHandle& app, std::string& account_id) { return logout(app.credentials, account_id); });
template <typename... T, typename Run>
requires std::invocable<Run&, AppHandle&, T&...>
void answer_with_args(const Invocation& invocation, const ArgList<T...>& declared, Run&& run)
{
    auto args = read_args(invocation, declared);
    if (!args)
        return invocation.reply.reject(args.error().message);
    auto& app = command_app_handle(invocation);
    respond(invocation.reply, std::apply([&](auto&... values) { return run(app, values...); }, *args));
}

// The same for an asynchronous command: `run` returns a Task of the Result. It is awaited while the
// values stay alive in this coroutine, so the task may hold references to them.
template <typename... T, typename Run>
requires std::invocable<Run&, AppHandle&, T&...> Task<void> answer_with_args_async(
    Invocation invocation, ArgList<T...> declared, Run run)
{
    auto args = read_args(invocation, declared);
    if (!args) {
        invocation.reply.reject(args.error().message);
        co_return;
    }
    auto& app = command_app_handle(invocation);
    auto result = co_await std::apply([&](auto&... values) { return run(app, values...); }, *args);
    respond(invocation.reply, result);
}

// The same for an asynchronous command that takes no arguments.
template <typename Run> Task<void> answer_async(Invocation invocation, Run run)
{
    auto& app = command_app_handle(invocation);
    auto result = co_await run(app);
    respond(invocation.reply, result);
}
