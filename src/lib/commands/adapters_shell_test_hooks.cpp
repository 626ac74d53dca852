/*
 * Emits a named event in a synchronous loop and answers afterwards, all within one call.
 */
#include "lib/commands/adapters_shell_test_hooks.hpp"

#include "commands/args.hpp"
#include "commands/reply.hpp"
#include "platform/app_handle.hpp"
#include "platform/event_sink.hpp"

void run_test_emit_events(Invocation&& invocation)
{
    auto args = read_args<std::string, std::uint64_t>(invocation, { "event", "count" });
    if (!args)
        return invocation.reply.reject(args.error().message);
    auto& [event, count] = *args;
    auto& events = command_app_handle(invocation).events;
    // A count of 0 emits nothing and still answers null; 3 sends 0, 1 and 2.
    for (std::uint64_t n = 0; n < count; ++n)
        events.emit(event, "{\"n\":" + std::to_string(n) + "}");
    respond_null(invocation.reply);
}
