#include "mail/reminders/reminders.hpp"

#include "base/strict_json.hpp"
#include "platform/app_paths.hpp"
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
    bool unparseable = false;
};

// Reads the file for a writer: Missing is an empty list, a read error is the error, and text that
// does not parse is reported as such so that the writer moves it aside instead of overwriting it.
Result<Loaded> load_for_change(const AppPaths& paths)
{
    auto text = read_file(reminders_path(paths));
    if (!text)
        return text.error();
    if (!text->has_value())
        return Loaded {};
    auto reminders = parse_reminders(**text);
    if (!reminders)
        return Loaded { .reminders = {}, .unparseable = true };
    return Loaded { .reminders = std::move(*reminders), .unparseable = false };
}

Result<void> move_aside(const AppPaths& paths, std::uint64_t now_ms)
{
    auto from = reminders_path(paths);
    auto to = paths.data_dir / (std::string(file_name) + ".corrupt-" + std::to_string(now_ms));
    if (::rename(from.c_str(), to.c_str()) != 0)
        return Error { "Could not move aside " + from.string() + ": " + std::strerror(errno) };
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
Result<void> change_store(const AppPaths& paths, std::uint64_t now_ms, Change change)
{
    auto lock = lock_store(paths);
    if (!lock)
        return lock.error();
    auto loaded = load_for_change(paths);
    if (!loaded)
        return loaded.error();
    if (loaded->unparseable) {
        auto moved = move_aside(paths, now_ms);
        if (!moved)
            return moved;
    }
    change(loaded->reminders);
    return save(paths, loaded->reminders);
}

void drop_thread(std::vector<Reminder>& reminders, std::string_view thread_id)
{
    std::erase_if(reminders, [&](const Reminder& r) { return r.thread_id == thread_id; });
}

} // namespace

nlohmann::ordered_json to_reply_json(const Reminder& reminder)
{
    return nlohmann::ordered_json { { "account_id", reminder.account_id },
        { "thread_id", reminder.thread_id }, { "wake_at_ms", reminder.wake_at_ms },
        { "subject", reminder.subject } };
}

nlohmann::ordered_json to_reply_json(const std::vector<Reminder>& reminders)
{
    auto array = nlohmann::ordered_json::array();
    for (const auto& reminder : reminders)
        array.push_back(to_reply_json(reminder));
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

Result<void> set_reminder(const AppPaths& paths, Reminder reminder, std::uint64_t now_ms)
{
    if (!is_valid_thread_id(reminder.thread_id))
        return Error { "Invalid thread id." };
    return change_store(paths, now_ms, [&](std::vector<Reminder>& reminders) {
        // One reminder per thread, whichever account set the older one.
        drop_thread(reminders, reminder.thread_id);
        reminders.push_back(std::move(reminder));
    });
}

Result<void> remove_reminder(const AppPaths& paths, std::string_view thread_id, std::uint64_t now_ms)
{
    return change_store(
        paths, now_ms, [&](std::vector<Reminder>& reminders) { drop_thread(reminders, thread_id); });
}

std::vector<Reminder> list_reminders(const AppPaths& paths)
{
    auto loaded = load_for_change(paths);
    if (!loaded)
        return {};
    return std::move(loaded->reminders);
}

Result<void> remove_fired_reminders(const AppPaths& paths, const std::vector<Reminder>& fired)
{
    auto lock = lock_store(paths);
    if (!lock)
        return lock.error();
    auto loaded = load_for_change(paths);
    if (!loaded || loaded->unparseable)
        return loaded ? Error { "reminders.json cannot be parsed" } : loaded.error();
    auto before = loaded->reminders.size();
    std::erase_if(loaded->reminders, [&](const Reminder& r) {
        for (const auto& f : fired)
            if (f.thread_id == r.thread_id && f.wake_at_ms == r.wake_at_ms)
                return true;
        return false;
    });
    if (loaded->reminders.size() == before)
        return {};
    return save(paths, loaded->reminders);
}
