/*
 * Gives the end-to-end tests commands with predictable answers and events. Each command reads its
 * arguments through its own ArgList, rejects the call if that fails, and otherwise answers after
 * its work is done.
 */
#include "app/test_hook_commands.hpp"

#include "commands/reply.hpp"
#include "platform/app_handle.hpp"
#include "platform/event_sink.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>

// Taken by value so that the coroutine owns the call, and its reply, across the wait.
Task<void> run_test_delayed_echo(Invocation invocation)
{
    auto args = read_args(invocation, test_delayed_echo_args);
    if (!args) {
        invocation.reply.reject(args.error().message);
        co_return;
    }
    auto& [delay_ms, tag] = *args;
    boost::asio::steady_timer timer(
        co_await boost::asio::this_coro::executor, std::chrono::milliseconds(delay_ms));
    // A run time that stops cancels the wait; the call is answered all the same.
    boost::system::error_code cancelled;
    // redirect_error stores a cancellation in `cancelled` instead of throwing, so the answer below
    // is still sent.
    co_await timer.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, cancelled));
    respond_json(invocation.reply, tag);
}

void run_test_echo(Invocation&& invocation)
{
    auto args = read_args(invocation, test_echo_args);
    if (!args)
        return invocation.reply.reject(args.error().message);
    respond_json(invocation.reply, std::get<0>(*args));
}

void run_test_emit_events(Invocation&& invocation)
{
    auto args = read_args(invocation, test_emit_events_args);
    if (!args)
        return invocation.reply.reject(args.error().message);
    auto& [event, count] = *args;
    auto& events = command_app_handle(invocation).events;
    // A count of 3 sends n = 0, 1 and 2; a count of 0 sends nothing and still answers null.
    for (std::uint64_t n = 0; n < count; ++n)
        events.emit(event, "{\"n\":" + std::to_string(n) + "}");
    respond_null(invocation.reply);
}
