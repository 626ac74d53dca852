#pragma once

#include "commands/reply_shape.hpp"
#include "mail/gmail/thread_id.hpp"

#include "base/result.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct AppPaths;
class EventSink;

// One snoozed thread. Its keys stay snake_case in reminders.json and in the list_reminders reply.
struct Reminder {
    std::string account_id;
    std::string thread_id;
    std::uint64_t wake_at_ms = 0;
    std::string subject;

    bool operator==(const Reminder&) const = default;
};

constexpr auto reply_fields(const Reminder*)
{
    return reply_record<Reminder>("StoredReminder", field("account_id", &Reminder::account_id),
        field("thread_id", &Reminder::thread_id), field("wake_at_ms", &Reminder::wake_at_ms),
        field("subject", &Reminder::subject));
}

// The list as reminders.json holds it and list_reminders answers it.
nlohmann::ordered_json to_reply_json(const std::vector<Reminder>& reminders);

// reminders.json as written: pretty-printed with two spaces, "[]" when empty, no final line break,
// non-ASCII characters as UTF-8.
std::string serialize_reminders(const std::vector<Reminder>& reminders);

// The strict reading of reminders.json: an array of objects with the four keys (others ignored);
// a repeated key, a missing or mistyped one, a negative or fractional wake time fail the whole file.
Result<std::vector<Reminder>> parse_reminders(std::string_view text);

// The careful reading, for a file that the strict one refuses (cut short, one bad entry): every
// element that reads strictly is kept, in order; `unreadable` counts the rest (at least one when
// the text is not even a list). `damaged` says the strict reading failed.
struct SalvagedReminders {
    std::vector<Reminder> reminders;
    std::size_t unreadable = 0;
    bool damaged = false;
};
SalvagedReminders salvage_reminders(std::string_view text);

// The store. Every load–change–save of the file, by these commands and by the checker, holds an
// advisory lock on reminders.json.lock beside it, so a command made while a checker pass waits on
// Gmail, or made by a second copy of the program, is never lost.
//
// The writers count only a missing file as empty: a file they cannot read fails the command and
// is left alone, and a damaged one is first moved aside to reminders.json.corrupt-<ms>, the
// reminders that still read kept. Each writer gives how many could not be read, when the page has
// not been told of that file yet (0 mostly).
// set_reminder refuses a thread id that is_valid_thread_id() does not accept ("Invalid thread id.").
Result<std::size_t> set_reminder(const AppPaths& paths, Reminder reminder, std::uint64_t now_ms);
Result<std::size_t> remove_reminder(const AppPaths& paths, std::string_view thread_id, std::uint64_t now_ms);
// How many reminders of a damaged file could not be read, when the page has not been told of
// this file yet (by a writer's count or an earlier call); 0 otherwise. Writes nothing.
std::size_t unreadable_reminders_to_tell(const AppPaths& paths);

inline constexpr std::string_view reminders_unreadable_event = "reminders-unreadable";
struct RemindersUnreadable {
    std::size_t count = 0;
};
constexpr auto reply_fields(const RemindersUnreadable*)
{
    return reply_record<RemindersUnreadable>(
        "RemindersUnreadable", field("count", &RemindersUnreadable::count));
}

// Tells the page, with the event reminders-unreadable {count}, how many reminders of a damaged
// file could not be read; nothing for none.
void report_unreadable_reminders(EventSink& events, std::size_t count);

// Never fails: a missing or unreadable file gives an empty list, a damaged one what still reads.
std::vector<Reminder> list_reminders(const AppPaths& paths);

// Takes out the reminders that a checker pass has fired, reading the file afresh: only entries
// equal to a fired one in thread id AND wake time go, so a re-snooze made meanwhile stays.
// Writes nothing when nothing matches or the file cannot be read.
Result<std::size_t> remove_fired_reminders(
    const AppPaths& paths, const std::vector<Reminder>& fired, std::uint64_t now_ms);
