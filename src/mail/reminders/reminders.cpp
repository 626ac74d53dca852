#include "mail/reminders/reminders.hpp"

#include "base/locked.hpp"
#include "base/strict_json.hpp"
#include "commands/reply.hpp"
#include "platform/app_paths.hpp"
#include "platform/event_sink.hpp"
#include "platform/file_lock.hpp"
#include "platform/files.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

namespace {

constexpr const char* file_name = "reminders.json";

std::filesystem::path reminders_path(const AppPaths& paths)
{
    return paths.data_dir / file_name;
}

// Commands run on the command thread and checker passes on the run time's threads, and a second
// copy of the program may be running on the same data folder: all of them change the one file, so
// every load–change–save holds the lock file beside it. Readers need no lock, as a save replaces
// the file whole.
Result<FileLock> lock_store(const AppPaths& paths)
{
    auto dir = paths.ensure_data_dir();
    if (!dir)
        return dir.error();
    return lock_file(paths.data_dir / (std::string(file_name) + ".lock"));
}

Result<Reminder> reminder_from_json(const nlohmann::json& element)
{
    const Error malformed { "reminders.json holds a malformed reminder" };
    if (!element.is_object())
        return malformed;
    Reminder reminder;
    for (auto [key, target] : { std::pair { "account_id", &reminder.account_id },
             std::pair { "thread_id", &reminder.thread_id }, std::pair { "subject", &reminder.subject } }) {
        auto it = element.find(key);
        if (it == element.end() || !it->is_string())
            return malformed;
        *target = it->get<std::string>();
    }
    auto wake = element.find("wake_at_ms");
    if (wake == element.end())
        return malformed;
    auto wake_at_ms = read_strict_u64(*wake);
    if (!wake_at_ms)
        return malformed;
    reminder.wake_at_ms = *wake_at_ms;
    return reminder;
}

struct Loaded {
    std::vector<Reminder> reminders;
    std::size_t unreadable = 0;
    bool damaged = false;
    std::string text; // as read, when damaged
};

// The damaged file the page was last told of, so that each one is told once, not every pass.
Locked<std::optional<std::string>>& damage_told()
{
    static Locked<std::optional<std::string>> told;
    return told;
}

// How many of a damaged file's reminders the page has yet to hear could not be read.
std::size_t not_yet_told(const Loaded& loaded)
{
    if (!loaded.damaged || loaded.unreadable == 0)
        return 0;
    return damage_told().with([&](std::optional<std::string>& told) {
        if (told == loaded.text)
            return std::size_t { 0 };
        told = loaded.text;
        return loaded.unreadable;
    });
}

// Reads the file for a writer: Missing is an empty list, a read error is the error, and a damaged
// file is reported as such so that the writer moves it aside instead of overwriting it.
Result<Loaded> load_for_change(const AppPaths& paths)
{
    auto text = read_file(reminders_path(paths));
    if (!text)
        return text.error();
    if (!text->has_value())
        return Loaded {};
    auto salvaged = salvage_reminders(**text);
    auto damaged_text = salvaged.damaged ? std::move(**text) : std::string();
    return Loaded { std::move(salvaged.reminders), salvaged.unreadable, salvaged.damaged,
        std::move(damaged_text) };
}

// Where the element that starts at `from` ends (one past it), skipping strings and nested
// brackets; npos when the text ends first.
std::size_t element_end(std::string_view text, std::size_t from)
{
    std::size_t depth = 0;
    for (std::size_t i = from; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i)
                i += text[i] == '\\';
            if (i >= text.size())
                return std::string_view::npos;
            if (depth == 0)
                return i + 1;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (depth == 0)
                return i; // a bare value ended by the list's end
            if (--depth == 0)
                return i + 1;
        } else if (depth == 0 && (c == ',' || c == ' ' || c == '\n' || c == '\r' || c == '\t')) {
            return i;
        }
    }
    return std::string_view::npos;
}

Result<void> move_aside(const AppPaths& paths, std::uint64_t now_ms)
{
    auto from = reminders_path(paths);
    auto to = paths.data_dir / (std::string(file_name) + ".corrupt-" + std::to_string(now_ms));
    if (::rename(from.c_str(), to.c_str()) != 0)
        return Error { "Could not move aside " + shown_name(from) + ": " + std::strerror(errno) };
    return {};
}

Result<void> save(const AppPaths& paths, const std::vector<Reminder>& reminders)
{
    auto dir = paths.ensure_data_dir();
    if (!dir)
        return dir.error();
    return write_file_atomically(reminders_path(paths), serialize_reminders(reminders));
}

template <typename Change>
Result<std::size_t> change_store(const AppPaths& paths, std::uint64_t now_ms, Change change)
{
    auto lock = lock_store(paths);
    if (!lock)
        return lock.error();
    auto loaded = load_for_change(paths);
    if (!loaded)
        return loaded.error();
    if (loaded->damaged) {
        auto moved = move_aside(paths, now_ms);
        if (!moved)
            return moved.error();
    }
    if (!change(loaded->reminders) && !loaded->damaged)
        return std::size_t { 0 };
    auto saved = save(paths, loaded->reminders);
    if (!saved)
        return saved.error();
    return not_yet_told(*loaded);
}

void drop_thread(std::vector<Reminder>& reminders, std::string_view thread_id)
{
    std::erase_if(reminders, [&](const Reminder& r) { return r.thread_id == thread_id; });
}

} // namespace

nlohmann::ordered_json to_reply_json(const std::vector<Reminder>& reminders)
{
    auto array = nlohmann::ordered_json::array();
    for (const auto& reminder : reminders)
        array.push_back(reply_json(reminder));
    return array;
}

std::string serialize_reminders(const std::vector<Reminder>& reminders)
{
    // Strings came in as JSON text, so they are valid UTF-8; `replace` only keeps the writer from
    // throwing should that ever change.
    return to_reply_json(reminders).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Result<std::vector<Reminder>> parse_reminders(std::string_view text)
{
    auto json = parse_strict_json(text);
    if (!json)
        return json.error();
    if (!json->is_array())
        return Error { "reminders.json does not hold a list" };
    std::vector<Reminder> reminders;
    for (const auto& element : *json) {
        auto reminder = reminder_from_json(element);
        if (!reminder)
            return reminder.error();
        reminders.push_back(std::move(*reminder));
    }
    return reminders;
}

SalvagedReminders salvage_reminders(std::string_view text)
{
    if (auto strict = parse_reminders(text))
        return { std::move(*strict), 0, false };
    SalvagedReminders salvaged { {}, 0, true };
    auto skip = [&](std::size_t i, std::string_view what) {
        while (i < text.size() && what.find(text[i]) != std::string_view::npos)
            ++i;
        return i;
    };
    std::size_t at = skip(0, " \t\r\n");
    if (at >= text.size() || text[at] != '[') {
        salvaged.unreadable = 1;
        return salvaged;
    }
    for (at = skip(at + 1, " \t\r\n,"); at < text.size() && text[at] != ']'; at = skip(at, " \t\r\n,")) {
        auto end = element_end(text, at);
        if (end == std::string_view::npos || end == at) {
            ++salvaged.unreadable; // cut short inside this one
            break;
        }
        auto element = parse_strict_json(text.substr(at, end - at));
        auto reminder = element ? reminder_from_json(*element) : Result<Reminder>(element.error());
        if (reminder)
            salvaged.reminders.push_back(std::move(*reminder));
        else
            ++salvaged.unreadable;
        at = end;
    }
    return salvaged;
}

Result<std::size_t> set_reminder(const AppPaths& paths, Reminder reminder, std::uint64_t now_ms)
{
    if (!is_valid_thread_id(reminder.thread_id))
        return Error { "Invalid thread id." };
    return change_store(paths, now_ms, [&](std::vector<Reminder>& reminders) {
        // One reminder per thread, whichever account set the older one.
        drop_thread(reminders, reminder.thread_id);
        reminders.push_back(std::move(reminder));
        return true;
    });
}

Result<std::size_t> remove_reminder(const AppPaths& paths, std::string_view thread_id, std::uint64_t now_ms)
{
    return change_store(paths, now_ms, [&](std::vector<Reminder>& reminders) {
        drop_thread(reminders, thread_id);
        return true; // saved also when nothing went: a missing file becomes "[]"
    });
}

std::size_t unreadable_reminders_to_tell(const AppPaths& paths)
{
    auto loaded = load_for_change(paths);
    return loaded ? not_yet_told(*loaded) : 0;
}

void report_unreadable_reminders(EventSink& events, std::size_t count)
{
    if (count > 0)
        events.emit(
            std::string(reminders_unreadable_event), reply_json(RemindersUnreadable { count }).dump());
}

std::vector<Reminder> list_reminders(const AppPaths& paths)
{
    auto loaded = load_for_change(paths);
    if (!loaded)
        return {};
    return std::move(loaded->reminders);
}

Result<std::size_t> remove_fired_reminders(
    const AppPaths& paths, const std::vector<Reminder>& fired, std::uint64_t now_ms)
{
    return change_store(paths, now_ms, [&](std::vector<Reminder>& reminders) {
        auto before = reminders.size();
        std::erase_if(reminders, [&](const Reminder& r) {
            for (const auto& f : fired)
                if (f.thread_id == r.thread_id && f.wake_at_ms == r.wake_at_ms)
                    return true;
            return false;
        });
        return reminders.size() != before;
    });
}
