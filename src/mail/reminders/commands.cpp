/*
 * Connects the page's reminder commands to the reminder store and the checker. Setting and
 * removing go through answer_with_args and then told_of_unreadable, which turns the store's count
 * into an event and an empty result; listing replies with its JSON directly.
 */
#include "mail/reminders/commands.hpp"

#include "commands/answer.hpp"
#include "mail/reminders/reminder_checker.hpp"
#include "mail/reminders/reminders.hpp"
#include "platform/app_handle.hpp"
#include "platform/clock.hpp"

namespace {

// The change is made; the page hears of what a damaged file lost, and the reply is null.
Result<void> told_of_unreadable(AppHandle& app, const Result<std::size_t>& changed)
{
    // A failed change goes back as the command's error, and no count is reported.
    if (!changed)
        return changed.error();
    report_unreadable_reminders(app.events, *changed);
    return {};
}

} // namespace

void run_set_reminder(Invocation&& invocation)
{
    answer_with_args(invocation, set_reminder_args,
        [](AppHandle& app, std::string& account_id, std::string& thread_id, std::uint64_t wake_at_ms,
            std::string& subject) {
            auto set = set_reminder(
                app.paths, Reminder { account_id, thread_id, wake_at_ms, subject }, app.clock.now_millis());
            return told_of_unreadable(app, set);
        });
}

void run_list_reminders(Invocation&& invocation)
{
    respond_json(invocation.reply, to_reply_json(list_reminders(command_app_handle(invocation).paths)));
}

void run_remove_reminder(Invocation&& invocation)
{
    answer_with_args(invocation, remove_reminder_args, [](AppHandle& app, std::string& thread_id) {
        return told_of_unreadable(app, remove_reminder(app.paths, thread_id, app.clock.now_millis()));
    });
}

Task<void> run_start_reminder_checker(Invocation invocation)
{
    // The result of start() is not used: a page that asks while the loop is already running gets
    // the same null reply.
    process_reminder_checker().start(
        command_app_handle(invocation), log_reminder_to_stderr, reminder_checker_timings());
    respond_null(invocation.reply);
    co_return;
}
