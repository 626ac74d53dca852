#pragma once

#include "mail/gmail/thread_id.hpp"

#include "base/result.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct AppPaths;

// One snoozed thread. Its keys stay snake_case in reminders.json and in the list_reminders reply.
struct Reminder {
    std::string account_id;
    std::string thread_id;
    std::uint64_t wake_at_ms = 0;
    std::string subject;

    bool operator==(const Reminder&) const = default;
};

nlohmann::ordered_json to_reply_json(const Reminder& reminder);
nlohmann::ordered_json to_reply_json(const std::vector<Reminder>& reminders);

// reminders.json as written: pretty-printed with two spaces, "[]" when empty, no final line break,
// non-ASCII characters as UTF-8.
std::string serialize_reminders(const std::vector<Reminder>& reminders);

// The strict reading of reminders.json: an array of objects with the four keys (others ignored);
// a repeated key, a missing or mistyped one, a negative or fractional wake time fail the whole file.
Result<std::vector<Reminder>> parse_reminders(std::string_view text);

// The store. Every load–change–save of the file, by these commands and by the checker, holds an
// advisory lock on reminders.json.lock beside it, so a command made while a checker pass waits on
// Gmail, or made by a second copy of the program, is never lost.
//
// The writers count only a missing file as empty: a file they cannot read fails the command and
// is left alone, and one they cannot parse is first moved aside to reminders.json.corrupt-<ms>.
// set_reminder refuses a thread id that is_valid_thread_id() does not accept ("Invalid thread id.").
Result<void> set_reminder(const AppPaths& paths, Reminder reminder, std::uint64_t now_ms);
Result<void> remove_reminder(const AppPaths& paths, std::string_view thread_id, std::uint64_t now_ms);

// Never fails: a missing, unreadable or unparseable file gives an empty list.
std::vector<Reminder> list_reminders(const AppPaths& paths);

// Takes out the reminders that a checker pass has fired, reading the file afresh: only entries
// equal to a fired one in thread id AND wake time go, so a re-snooze made meanwhile stays.
// Writes nothing when nothing matches or the file cannot be read.
Result<void> remove_fired_reminders(const AppPaths& paths, const std::vector<Reminder>& fired);
