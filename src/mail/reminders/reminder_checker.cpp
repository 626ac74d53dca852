/*
 * Puts due reminders back into the Gmail inbox from a background loop. ReminderChecker::start
 * launches checker_loop once; each round asks the CheckerLease, runs run_reminder_pass if allowed,
 * and then waits on a timer. A pass reads the reminder file, calls fire for each due entry and
 * removes those that succeeded in one step at the end, so a failed one is simply found again by
 * the next pass.
 */
#include "mail/reminders/reminder_checker.hpp"

#include "accounts/tokens.hpp"
#include "commands/reply.hpp"
#include "mail/gmail/threads.hpp"
#include "mail/reminders/checker_lease.hpp"
#include "mail/reminders/reminders.hpp"
#include "platform/app_handle.hpp"
#include "platform/clock.hpp"
#include "platform/event_sink.hpp"
#include "platform/http_client.hpp"
#include "platform/runtime.hpp"
#include "platform/test_env.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

namespace asio = boost::asio;

namespace {

// Subjects, account ids and Gmail's answers are outside text; a line break in them would forge
// log lines of their own.
std::string printable(std::string_view text)
{
    // Each control byte becomes one space. The unsigned cast keeps UTF-8 bytes from comparing as
    // negative and being blanked too.
    std::string out(text);
    for (char& c : out) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            c = ' ';
    }
    return out;
}

// True when Gmail put the thread back into the inbox.
Task<bool> fire(const AppHandle& app, const Reminder& reminder, const ReminderLog& log,
    std::chrono::milliseconds request_timeout)
{
    // The token is fetched for each reminder, since reminders may belong to different accounts.
    auto token = co_await get_valid_access_token(app, reminder.account_id, {});
    if (!token) {
        log("[reminder] token refresh failed for " + printable(reminder.account_id) + ": "
            + printable(token.error().message));
        co_return false;
    }
    auto response = co_await modify_thread(
        app, *token, reminder.thread_id, R"({"addLabelIds":["INBOX"]})", request_timeout);
    if (!response) {
        log("[reminder] request failed for thread " + reminder.thread_id + ": "
            + printable(response.error().message));
        co_return false;
    }
    // A reply that arrives can still be a refusal, so the HTTP status is checked apart from the
    // transport error above.
    if (!is_success_status(response->status)) {
        log("[reminder] failed for thread " + reminder.thread_id + ": " + printable(response->body));
        co_return false;
    }
    log("[reminder] fired for thread " + reminder.thread_id + " (" + printable(reminder.subject) + ")");
    auto payload = reply_json(ReminderFired { reminder.account_id, reminder.thread_id });
    // The replace handler puts a substitute character for invalid UTF-8; by default dump() would
    // throw, after Gmail has already made the change.
    app.events.emit(std::string(reminder_fired_event),
        payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    co_return true;
}

// The coroutine keeps only a reference to `app`, so the handle must outlive the loop; `log` and
// `timings` are held by value.
Task<void> checker_loop(const AppHandle& app, ReminderLog log, ReminderCheckerTimings timings)
{
    // A stop shows as the error of the wait it ends, or in the cancellation state between waits;
    // it must not throw out of the pass that is under way.
    co_await asio::this_coro::throw_if_cancelled(false);
    asio::steady_timer timer(co_await asio::this_coro::executor);
    CheckerLease lease;
    for (;;) {
        if (lease.is_held(app.paths))
            co_await run_reminder_pass(app, log, timings.request_timeout);
        // A stop during the pass does not end a wait that begins later, so without this check the
        // loop would sleep a full interval and go on.
        if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none)
            co_return;
        timer.expires_after(timings.interval);
        boost::system::error_code error;
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, error));
        if (error) // stopped, or the run time is shutting down
            co_return;
    }
}

} // namespace

void log_reminder_to_stderr(std::string_view line)
{
    std::string text(line);
    text += '\n';
    // Text and line break go out in one call, so another thread's output cannot land between them.
    std::fwrite(text.data(), 1, text.size(), stderr);
}

ReminderCheckerTimings reminder_checker_timings()
{
    ReminderCheckerTimings timings;
    timings.interval = TEST_TUNABLE_MILLIS("TALLOWMERE_TEST_REMINDER_INTERVAL_MS", timings.interval);
    timings.request_timeout
        = TEST_TUNABLE_MILLIS("TALLOWMERE_TEST_REMINDER_TIMEOUT_MS", timings.request_timeout);
    return timings;
}

Task<void> run_reminder_pass(
    const AppHandle& app, const ReminderLog& log, std::chrono::milliseconds request_timeout)
{
    // Read once for the whole pass: a reminder that falls due while requests are running waits for
    // the next one.
    auto now = app.clock.now_millis();
    report_unreadable_reminders(app.events, unreadable_reminders_to_tell(app.paths));
    auto reminders = list_reminders(app.paths);
    std::vector<Reminder> fired;
    for (const auto& reminder : reminders) {
        if (reminder.wake_at_ms > now)
            continue;
        // The reminder is skipped before any request, but it stays in the file and is logged again
        // on each pass.
        if (!is_valid_thread_id(reminder.thread_id)) {
            log("[reminder] skipped thread with an invalid id: " + printable(reminder.thread_id));
            continue;
        }
        if (co_await fire(app, reminder, log, request_timeout))
            fired.push_back(reminder);
    }
    if (!fired.empty()) {
        // On failure they fire again next pass.
        if (auto removed = remove_fired_reminders(app.paths, fired, app.clock.now_millis()))
            report_unreadable_reminders(app.events, *removed);
    }
}

bool ReminderChecker::start(const AppHandle& app, ReminderLog log, ReminderCheckerTimings timings)
{
    // Test and launch happen inside one with() call, so two callers cannot both find the slot
    // empty. The slot stays filled after stop(), which is why a later start() returns false.
    return m_loop.with([&](std::optional<TaskStop>& loop) {
        if (loop)
            return false;
        loop = app.runtime.start(checker_loop(app, std::move(log), timings));
        return true;
    });
}

void ReminderChecker::stop()
{
    // Does nothing if no loop was ever started.
    m_loop.with([](const std::optional<TaskStop>& loop) {
        if (loop)
            loop->stop();
    });
}

ReminderChecker& process_reminder_checker()
{
    // Built on the first call; the language guarantees a single construction even when threads
    // race here.
    static ReminderChecker checker;
    return checker;
}
