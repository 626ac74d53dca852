/*
 * Adapters for the reminder store, the reminder checker, the remote image fetch and unsubscribing.
 * The synchronous ones answer before they return. The tasks take the Invocation by value, so it
 * lives in the coroutine frame and can still be answered after a co_await. Arguments that fail to
 * read are rejected before any body is called.
 */
#include "lib/commands/adapters_mail.hpp"

#include "agent_unsubscribe/unsubscribe_exec.hpp"
#include "commands/args.hpp"
#include "commands/reply.hpp"
#include "lib/remote_image.hpp"
#include "platform/app_handle.hpp"
#include "platform/clock.hpp"
#include "snooze/reminder_checker.hpp"
#include "snooze/reminders.hpp"

void run_set_reminder(Invocation&& invocation)
{
    auto args = read_args<std::string, std::string, std::uint64_t, std::string>(
        invocation, { "accountId", "threadId", "wakeAtMs", "subject" });
    if (!args)
        return invocation.reply.reject(args.error().message);
    auto& [account_id, thread_id, wake_at_ms, subject] = *args;
    const auto& app = command_app_handle(invocation);
    // Reminder is filled by position, and its first two values are both strings, so their order
    // matters.
    respond(invocation.reply,
        set_reminder(
            app.paths, Reminder { account_id, thread_id, wake_at_ms, subject }, app.clock.now_millis()));
}

void run_list_reminders(Invocation&& invocation)
{
    // There is no error branch: the list goes straight through to_reply_json.
    respond_json(invocation.reply, to_reply_json(list_reminders(command_app_handle(invocation).paths)));
}

void run_remove_reminder(Invocation&& invocation)
{
    auto args = read_args<std::string>(invocation, { "threadId" });
    if (!args)
        return invocation.reply.reject(args.error().message);
    const auto& app = command_app_handle(invocation);
    respond(invocation.reply, remove_reminder(app.paths, std::get<0>(*args), app.clock.now_millis()));
}

Task<void> run_start_reminder_checker(Invocation invocation)
{
    process_reminder_checker().start(
        command_app_handle(invocation), log_reminder_to_stderr, reminder_checker_timings());
    // start is called, not awaited, so null says only that the call returned. The co_return below
    // makes this function a coroutine.
    respond_null(invocation.reply);
    co_return;
}

Task<void> run_fetch_remote_image(Invocation invocation)
{
    auto args = read_args<std::string>(invocation, { "url" });
    if (!args) {
        // A coroutine cannot use a plain return, so rejecting and leaving are two steps.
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
    // These refer into args, which stays in the coroutine frame while the unsubscribe is awaited.
    auto& [text, action] = *args;
    // Checked first, so a refused URL never reaches execute_unsubscribe, which gets the validated
    // value and not the raw text.
    auto url = validate_unsubscribe_url(text);
    if (!url) {
        invocation.reply.reject(url.error().message);
        co_return;
    }
    respond(invocation.reply, co_await execute_unsubscribe(command_app_handle(invocation), *url, action));
}
