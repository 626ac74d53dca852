/*
 * Runs the image fetch and unsubscribe commands by giving answer_with_args_async the invocation,
 * an argument list and a body that takes the arguments in that list's order.
 */
#include "mail/commands.hpp"

#include "commands/answer.hpp"
#include "mail/remote_image_cache.hpp"
#include "mail/unsubscribe_exec.hpp"
#include "platform/app_handle.hpp"

Task<void> run_fetch_remote_image(Invocation invocation)
{
    return answer_with_args_async(std::move(invocation), fetch_remote_image_args,
        [](AppHandle& app, std::string& url) { return fetch_remote_image_cached(app, std::move(url)); });
}

Task<void> run_perform_unsubscribe_action(Invocation invocation)
{
    return answer_with_args_async(std::move(invocation), perform_unsubscribe_action_args,
        [](AppHandle& app, std::string& text, std::string& action) -> Task<Result<void>> {
            auto url = validate_unsubscribe_url(text);
            // The error becomes the body's result, and execute_unsubscribe is not called.
            if (!url)
                co_return url.error();
            co_return co_await execute_unsubscribe(app, *url, action);
        });
}
