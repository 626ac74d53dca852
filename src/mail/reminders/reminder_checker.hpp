#pragma once

#include "base/locked.hpp"
#include "commands/reply_shape.hpp"
#include "platform/runtime.hpp"
#include "platform/task.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

struct AppHandle;

inline constexpr std::string_view reminder_fired_event = "reminder-fired";
// Its payload, keys in ascending order.
struct ReminderFired {
    std::string account_id;
    std::string thread_id;
};
constexpr auto reply_fields(const ReminderFired*)
{
    return reply_record<ReminderFired>("ReminderFired", field("accountId", &ReminderFired::account_id),
        field("threadId", &ReminderFired::thread_id));
}

// Where the checker's log lines go (one line each, without its line break); stderr in the app.
using ReminderLog = std::function<void(std::string_view line)>;
void log_reminder_to_stderr(std::string_view line);

struct ReminderCheckerTimings {
    std::chrono::milliseconds interval { 60'000 }; // from the end of one pass to the next
    std::chrono::milliseconds request_timeout { 30'000 }; // one stalled Gmail call must not stop the rest
};

// The app's timings; test-hook builds may shorten them from the environment.
ReminderCheckerTimings reminder_checker_timings();

// One pass: every due reminder, in file order and one at a time, has INBOX added to its thread in
// Gmail; each success is logged, broadcast as `reminder-fired` and, at the end, taken out of the
// file. Failures are logged and leave the reminder for the next pass.
Task<void> run_reminder_pass(
    const AppHandle& app, const ReminderLog& log, std::chrono::milliseconds request_timeout);

// The background checker: a pass at once, then one `interval` after each pass ends, until the
// process ends or stop() is called. The page asks for it from every mail view, so only the first
// start() runs a loop; and of the loops of all programs on one data folder only the one holding
// the folder's CheckerLease runs passes.
class ReminderChecker {
public:
    // True when this call started the loop; false when it was already running.
    bool start(const AppHandle& app, ReminderLog log, ReminderCheckerTimings timings);

    // Ends the loop: a wait ends at once, a pass in flight at its next wait. The checker does not
    // start again. Call it while the run time runs, after a start() that returned true.
    void stop();

private:
    Locked<std::optional<TaskStop>> m_loop; // set by the first start(), kept after stop()
};

// The one checker of the process.
ReminderChecker& process_reminder_checker();
