#include "mail/commands.hpp"

#include "commands/args.hpp"
#include "commands/reply.hpp"
#include "mail/remote_image.hpp"
#include "mail/unsubscribe_exec.hpp"
#include "platform/app_handle.hpp"

Task<void> run_fetch_remote_image(Invocation invocation)
{
    auto args = read_args<std::string>(invocation, { "url" });
    if (!args) {
        invocation.reply.reject(args.error().message);
        co_return;
    }
    auto image = co_await fetch_remote_image(command_app_handle(invocation), std::move(std::get<0>(*args)));
    respond(invocation.reply, image);
}

Task<void> run_perform_unsubscribe_action(Invocation invocation)
{
    auto args = read_args<std::string, std::string>(invocation, { "unsubscribeUrl", "action" });
    if (!args) {
        invocation.reply.reject(args.error().message);
        co_return;
    }
    auto& [text, action] = *args;
    auto url = validate_unsubscribe_url(text);
    if (!url) {
        invocation.reply.reject(url.error().message);
        co_return;
    }
    respond(invocation.reply, co_await execute_unsubscribe(command_app_handle(invocation), *url, action));
}
