/*
 * Checks the reminders file from its exact bytes up to the commands that load, change and save it.
 * The first tests pin the written format, the strict reader and the salvaging reader on plain
 * strings; the later ones run set, remove and list on a real data folder and look at what is left
 * on disk. Between them they hold the rules that a reader changes nothing, that a failed write
 * leaves the old content, and that damaged content is moved aside before a new file is written.
 * The last test runs the same commands from several processes at once.
 */
#include "mail/reminders/reminders.hpp"
#include "tests/unit/mail/mail_test_app.hpp"

#include "platform/files.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>

// The atomic write ends in rename(); a test can make that rename fail for real by switching this
// on. Defined in the test binary, it stands in for libc's rename for every caller in the process.
static std::atomic<bool> fail_next_rename { false };
// The signature and C linkage must match libc's, or callers would bind to the real function and
// the switch would have no effect.
extern "C" int rename(const char* from, const char* to)
{
    // exchange reads and clears the switch in one step, so a single rename fails and the ones
    // after it go through, even with several threads renaming.
    if (fail_next_rename.exchange(false)) {
        // The error test looks for the system's text for this code, "Input/output error", in the
        // command's message.
        errno = EIO;
        return -1;
    }
    using Rename = int (*)(const char*, const char*);
    // RTLD_NEXT looks past this binary for the following definition. A plain call to rename here
    // would come back to this function without end. The static keeps the lookup to one per
    // process.
    static auto real_rename = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
    return real_rename(from, to);
}

namespace {

// A file that can't be opened gives an empty string, the same as an empty file, so a test that
// cares about existence has to check it separately.
std::string read_text(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_text(const std::filesystem::path& path, const std::string& text)
{
    // The parent folder is created first because an ofstream doesn't create folders and would fail
    // silently here; an existing folder is no error.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Each reminder is followed by a space, the last one too, so expected strings end in a space and
// an empty list gives "".
std::string describe(const std::vector<Reminder>& reminders)
{
    std::string out;
    for (const auto& r : reminders)
        out += r.account_id + "/" + r.thread_id + "@" + std::to_string(r.wake_at_ms) + "(" + r.subject + ") ";
    return out;
}

} // namespace

TEST(RemindersFile, IsWrittenByteForByteAsTheFormatSays)
{
    struct Case {
        std::vector<Reminder> reminders;
        std::string bytes;
    };
    // The format is indented by two spaces, has no newline at the end, writes non-ASCII text as
    // raw UTF-8 and escapes quotes. The wake time 18446744073709551615 is the largest 64-bit
    // unsigned value; passing it through a double would round it and break both the bytes and the
    // round trip.
    const Case cases[] = {
        { {}, "[]" },
        { { { "gmail:a@x.test", "t1", 5, "Hi" } },
            "[\n  {\n    \"account_id\": \"gmail:a@x.test\",\n    \"thread_id\": \"t1\",\n    "
            "\"wake_at_ms\": 5,\n"
            "    \"subject\": \"Hi\"\n  }\n]" },
        { { { "gmail:a@x.test", "t1", 18446744073709551615ull, "Caf\xC3\xA9 \"q\"" },
              { "gmail:b@x.test", "t2", 0, "" } },
            "[\n  {\n    \"account_id\": \"gmail:a@x.test\",\n    \"thread_id\": \"t1\",\n"
            "    \"wake_at_ms\": 18446744073709551615,\n    \"subject\": \"Caf\xC3\xA9 \\\"q\\\"\"\n  },\n"
            "  {\n    \"account_id\": \"gmail:b@x.test\",\n    \"thread_id\": \"t2\",\n    \"wake_at_ms\": "
            "0,\n"
            "    \"subject\": \"\"\n  }\n]" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(serialize_reminders(c.reminders), c.bytes);
        // The written bytes must also read back to equal reminders, so writer and strict reader
        // can't drift apart unnoticed.
        auto back = parse_reminders(c.bytes);
        ASSERT_TRUE(back.has_value()) << c.bytes;
        EXPECT_EQ(*back, c.reminders);
    }
}

TEST(RemindersFile, TheStrictReaderRefusesWhatASilentChoiceWouldHide)
{
    struct Case {
        const char* text;
        bool readable;
    };
    // An unknown key is accepted, but a repeated known key is not, since either value could be the
    // intended one. 1.0 and 1e3 are whole numbers yet are refused, because the wake time must be
    // written as a plain unsigned integer. Text after the list, a byte that is not valid UTF-8,
    // and empty text make the whole file unreadable.
    const Case cases[] = {
        { R"([{"account_id":"a","thread_id":"t","wake_at_ms":1,"subject":"s","extra":[1]}])", true },
        { R"([{"account_id":"a","thread_id":"t","wake_at_ms":1,"subject":"s","thread_id":"u"}])", false },
        { R"([{"account_id":"a","thread_id":"t","wake_at_ms":1.0,"subject":"s"}])", false },
        { R"([{"account_id":"a","thread_id":"t","wake_at_ms":1e3,"subject":"s"}])", false },
        { R"([{"account_id":"a","thread_id":"t","wake_at_ms":-1,"subject":"s"}])", false },
        { R"([{"account_id":"a","thread_id":"t","wake_at_ms":"1","subject":"s"}])", false },
        { R"([{"account_id":"a","thread_id":"t","wake_at_ms":1}])", false },
        { R"([{"account_id":null,"thread_id":"t","wake_at_ms":1,"subject":"s"}])", false },
        { R"({"account_id":"a","thread_id":"t","wake_at_ms":1,"subject":"s"})", false },
        { R"([1])", false },
        { "[] x", false },
        { "[{\"account_id\":\"\xFF\",\"thread_id\":\"t\",\"wake_at_ms\":1,\"subject\":\"s\"}]", false },
        { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_reminders(c.text).has_value(), c.readable) << c.text;
}

TEST(ReminderCommands, KeepOneReminderPerThreadAtTheEndOfTheList)
{
    struct Step {
        const char* op; // "set" or "remove"
        Reminder reminder;
        const char* expected;
    };
    // The thread id alone is the key. Setting t1 again drops the old entry and appends the new
    // one, so t2 moves to the front; setting t2 for gmail:b replaces the t2 of gmail:a. Removing
    // an unknown id succeeds and leaves the list as it was.
    const Step steps[] = {
        { "set", { "gmail:a", "t1", 10, "one" }, "gmail:a/t1@10(one) " },
        { "set", { "gmail:a", "t2", 20, "two" }, "gmail:a/t1@10(one) gmail:a/t2@20(two) " },
        { "set", { "gmail:a", "t1", 30, "one again" }, "gmail:a/t2@20(two) gmail:a/t1@30(one again) " },
        { "set", { "gmail:b", "t2", 40, "other account" },
            "gmail:a/t1@30(one again) gmail:b/t2@40(other account) " },
        { "remove", { "", "missing", 0, "" }, "gmail:a/t1@30(one again) gmail:b/t2@40(other account) " },
        { "remove", { "", "t1", 0, "" }, "gmail:b/t2@40(other account) " },
    };
    MailTestApp t;
    for (const auto& step : steps) {
        // The last argument is the current time in milliseconds. It would show up in the name of a
        // file moved aside, which doesn't happen here because the file stays sound.
        auto done = std::string(step.op) == "set" ? set_reminder(t.paths, step.reminder, 1)
                                                  : remove_reminder(t.paths, step.reminder.thread_id, 1);
        ASSERT_TRUE(done.has_value()) << done.error().message;
        EXPECT_EQ(describe(list_reminders(t.paths)), step.expected)
            << step.op << " " << step.reminder.thread_id;
    }
}

// Listing doesn't create the file, while a remove writes it even when there was nothing to remove.
TEST(ReminderCommands, RemoveOnAMissingFileWritesAnEmptyListAndListReadsNothing)
{
    MailTestApp t;
    EXPECT_TRUE(list_reminders(t.paths).empty());
    EXPECT_FALSE(std::filesystem::exists(t.reminders_file()));
    ASSERT_TRUE(remove_reminder(t.paths, "t1", 1).has_value());
    EXPECT_EQ(read_text(t.reminders_file()), "[]");
}

TEST(ReminderCommands, RefuseThreadIdsThatCouldReachAnotherGmailCall)
{
    MailTestApp t;
    // The ids hold path, query, space and percent characters, or are empty or too long. The length
    // limit is inclusive: 129 characters are refused here and 128 are accepted below.
    for (std::string id : std::vector<std::string> {
             "../x", "../messages/X/trash?", "", "a b", "t1/modify", "t%2F1", std::string(129, 'a') }) {
        auto done = set_reminder(t.paths, { "gmail:a", id, 1, "s" }, 1);
        ASSERT_FALSE(done.has_value()) << id;
        EXPECT_EQ(done.error().message, "Invalid thread id.");
    }
    EXPECT_TRUE(set_reminder(t.paths, { "gmail:a", std::string(128, 'a'), 1, "s" }, 1).has_value());
    // Digits and letters of both cases pass, so the check must not insist on lower-case hex.
    EXPECT_TRUE(set_reminder(t.paths, { "gmail:a", "18c2f0a9B", 1, "s" }, 1).has_value());
}

TEST(ReminderCommands, KeepTheDataDirectoryAndTheFilePrivate)
{
    MailTestApp t;
    ASSERT_TRUE(set_reminder(t.paths, { "gmail:a", "t1", 1, "s" }, 1).has_value());
    struct stat dir_info {
    }, file_info {};
    ASSERT_EQ(stat(t.paths.data_dir.c_str(), &dir_info), 0);
    ASSERT_EQ(stat(t.reminders_file().c_str(), &file_info), 0);
    // The mask strips the file type bits that st_mode also carries, leaving the permissions. The
    // folder keeps its execute bit for the owner, without which the file inside couldn't be
    // opened.
    EXPECT_EQ(dir_info.st_mode & 0777, 0700u);
    EXPECT_EQ(file_info.st_mode & 0777, 0600u);
}

TEST(ReminderCrashSafety, AFailingRenameLeavesTheOldFileByteIdentical)
{
    MailTestApp t;
    // This first write has to finish before the switch goes on, since the next rename in the
    // process uses it up.
    ASSERT_TRUE(set_reminder(t.paths, { "gmail:a", "t1", 1, "keep me" }, 1).has_value());
    auto before = read_text(t.reminders_file());
    fail_next_rename = true;
    auto done = set_reminder(t.paths, { "gmail:a", "t2", 2, "lost" }, 1);
    ASSERT_FALSE(done.has_value());
    EXPECT_NE(done.error().message.find("Input/output error"), std::string::npos) << done.error().message;
    // The new content had not yet replaced the old when the rename failed, so the file must still
    // hold the first reminder and nothing of the second.
    EXPECT_EQ(read_text(t.reminders_file()), before);
    // No temporary file is left behind beside it (the lock file stays, by design).
    std::size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(t.paths.data_dir))
        entries += entry.path().filename() != "reminders.json.lock";
    // The one entry counted is reminders.json itself; a leftover temporary file would make it two.
    EXPECT_EQ(entries, 1u);
}

// A read error is handled differently from unparseable content: the writers give up and nothing is
// moved aside, because the content is unknown. The list command can't report the error and answers
// with an empty list.
TEST(ReminderCrashSafety, AFileThatCannotBeReadFailsTheWritersAndIsLeftAlone)
{
    MailTestApp t;
    std::filesystem::create_directories(t.reminders_file()); // EISDIR on read, also as root
    auto set = set_reminder(t.paths, { "gmail:a", "t1", 1, "s" }, 1);
    ASSERT_FALSE(set.has_value());
    EXPECT_NE(set.error().message.find("Is a directory"), std::string::npos) << set.error().message;
    auto removed = remove_reminder(t.paths, "t1", 1);
    ASSERT_FALSE(removed.has_value());
    EXPECT_TRUE(std::filesystem::is_directory(t.reminders_file()));
    EXPECT_TRUE(list_reminders(t.paths).empty());
}

TEST(ReminderCrashSafety, UnparseableContentIsMovedAsideNeverOverwritten)
{
    MailTestApp t;
    write_text(t.reminders_file(), "[{\"account_id\": \"gmail:a\", \"thread_id\": \"t1\", garbage");
    EXPECT_TRUE(list_reminders(t.paths).empty());
    EXPECT_EQ(read_text(t.reminders_file()).substr(0, 14), "[{\"account_id\""); // a reader changes nothing

    // The time passed in becomes the suffix of the file moved aside. The old text is kept there
    // unchanged, and the new list starts with the one reminder being set.
    ASSERT_TRUE(set_reminder(t.paths, { "gmail:a", "t2", 2, "new" }, 1'700'000'123'456).has_value());
    auto aside = t.paths.data_dir / "reminders.json.corrupt-1700000123456";
    ASSERT_TRUE(std::filesystem::exists(aside));
    EXPECT_EQ(read_text(aside), "[{\"account_id\": \"gmail:a\", \"thread_id\": \"t1\", garbage");
    EXPECT_EQ(describe(list_reminders(t.paths)), "gmail:a/t2@2(new) ");
}

TEST(RemindersFile, ADamagedFileKeepsEveryReminderThatStillReads)
{
    // The subject holds brackets, braces, a comma and escaped quotes, so a salvage that looks for
    // the end of a record without minding strings would cut this one in the wrong place.
    const std::string a
        = R"({"account_id":"gmail:a","thread_id":"t1","wake_at_ms":1,"subject":"a [1] {x}, \"q\""})";
    const std::string b = R"({"account_id":"gmail:a","thread_id":"t2","wake_at_ms":2,"subject":"b"})";
    // The three records are equally long, so half of the text ends inside the second one: t1 is
    // kept, t2 counts as unreadable, and t3 leaves no trace to be counted.
    auto whole = serialize_reminders(
        { { "gmail:a", "t1", 1, "a" }, { "gmail:a", "t2", 2, "b" }, { "gmail:a", "t3", 3, "c" } });
    struct Case {
        const char* what;
        std::string text;
        const char* kept;
        std::size_t unreadable;
        bool damaged;
    };
    // damaged and unreadable are separate answers. A list cut after a comma or right after its
    // opening bracket is damaged with 0 unreadable entries, since no entry was begun. Text that is
    // no list, even empty text, counts as 1. A bare value and an object with a repeated key count
    // as one each, which gives 2.
    const Case cases[] = {
        { "sound", "[" + a + "," + b + "]", "gmail:a/t1@1(a [1] {x}, \"q\") gmail:a/t2@2(b) ", 0, false },
        { "cut in half", whole.substr(0, whole.size() / 2), "gmail:a/t1@1(a) ", 1, true },
        { "cut after a comma", "[" + a + ",", "gmail:a/t1@1(a [1] {x}, \"q\") ", 0, true },
        { "cut inside a string", "[" + a + ", {\"account_id\": \"gm", "gmail:a/t1@1(a [1] {x}, \"q\") ", 1,
            true },
        { "one mistyped among good ones",
            "[" + a + R"(,{"account_id":"gmail:a","thread_id":"t9","wake_at_ms":-1,"subject":"s"},)" + b
                + "]",
            "gmail:a/t1@1(a [1] {x}, \"q\") gmail:a/t2@2(b) ", 1, true },
        { "a repeated key and a bare value", "[1," + b + R"(,{"thread_id":"x","thread_id":"y"}])",
            "gmail:a/t2@2(b) ", 2, true },
        { "not a list at all", "garbage", "", 1, true },
        { "nothing", "", "", 1, true },
        { "an unclosed list of none", "[", "", 0, true },
    };
    for (const auto& c : cases) {
        auto salvaged = salvage_reminders(c.text);
        EXPECT_EQ(describe(salvaged.reminders), c.kept) << c.what;
        EXPECT_EQ(salvaged.unreadable, c.unreadable) << c.what;
        EXPECT_EQ(salvaged.damaged, c.damaged) << c.what;
    }
}

TEST(ReminderCrashSafety, ACutFileKeepsWhatReadsMovesAsideAndSaysHowManyWereLost)
{
    MailTestApp t;
    auto whole = serialize_reminders({ { "gmail:a", "t1", 1, "a" }, { "gmail:a", "t2", 2, "b" } });
    // The last 10 bytes are the value "b", the space before it and the closing brackets with their
    // line breaks and indent. The second record is left with a subject key and no value, so it
    // can't be read.
    auto cut = whole.substr(0, whole.size() - 10);
    write_text(t.reminders_file(), cut);
    EXPECT_EQ(describe(list_reminders(t.paths)), "gmail:a/t1@1(a) ");
    EXPECT_EQ(read_text(t.reminders_file()), cut) << "a reader changes nothing";

    auto set = set_reminder(t.paths, { "gmail:a", "t3", 3, "c" }, 1'700'000'000'001);
    ASSERT_TRUE(set.has_value()) << set.error().message;
    // The value a successful command returns is the number of unreadable entries it had to leave
    // out, here the cut t2.
    EXPECT_EQ(*set, 1u);
    EXPECT_EQ(read_text(t.paths.data_dir / "reminders.json.corrupt-1700000000001"), cut);
    EXPECT_EQ(describe(list_reminders(t.paths)), "gmail:a/t1@1(a) gmail:a/t3@3(c) ");
    // The set above has rewritten the file in full, so this command finds nothing to salvage,
    // returns 0 and moves nothing aside under its own time.
    auto again = remove_reminder(t.paths, "t9", 1'700'000'000'002);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, 0u) << "the file is sound again";
    EXPECT_FALSE(std::filesystem::exists(t.paths.data_dir / "reminders.json.corrupt-1700000000002"));
}

// Two copies of the program on one data folder change the one file too. Each child process is
// one copy; had any two load–change–save sequences interleaved, one of them would have dropped
// the other's reminder.
TEST(ReminderCommands, EightProcessesSettingFortyRemindersEachKeepAllThreeHundredTwenty)
{
    constexpr int processes = 8;
    constexpr int reminders_each = 40;
    TempDir root;
    AppPaths paths { root.path() / "data", root.path() };
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child must leave through _exit. Returning from the test would run destructors and
        // the rest of the test run in the child, on copies of objects such as root that the parent
        // still uses.
        if (child == 0) {
            for (int r = 0; r < reminders_each; ++r) {
                // Names such as p3r17 are unique across the processes, so no set replaces another
                // and the final count must be 8 × 40 = 320.
                std::string thread = "p" + std::to_string(p) + "r" + std::to_string(r);
                if (!set_reminder(paths, { "gmail:a", thread, 1, "s" }, 1))
                    _exit(1);
            }
            _exit(0);
        }
        children.push_back(child);
    }
    // The list is counted only after the children have ended. A child that was killed or had a
    // failed set is reported here, apart from a reminder lost without an error.
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(list_reminders(paths).size(), std::size_t(processes * reminders_each));
}
