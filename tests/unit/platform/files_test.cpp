/*
 * Exercises write_file_atomically, read_file and check_room_for against real file systems,
 * comparing stored bytes, modes, folder listings and exact error texts. The helpers turn each
 * outcome into a plain value: describe makes a read result a string, and names_in makes a folder a
 * set, so a stray temporary file shows up as an extra name. Failures are provoked for real, by an
 * immutable target, an absent folder or a disk filled on purpose. Where the machine cannot provide
 * the immutable flag or the mounted disk, the test skips instead of failing.
 */
#include "platform/files.hpp"

#include "tests/support/full_disk.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

namespace {

using namespace std::chrono_literals;

// Folds the three outcomes of a read into one string, so a single comparison covers them all and a
// mismatch prints readably. An empty file gives "content: ", which stays distinct from "missing".
std::string describe(const Result<std::optional<std::string>>& read)
{
    if (!read)
        return "error: " + read.error().message;
    return read.value() ? "content: " + *read.value() : "missing";
}

// Collects bare file names into a set, because directory_iterator gives entries in no fixed order.
// Hidden files are included, so a leftover temporary file with a leading dot is seen too.
std::set<std::string> names_in(const std::filesystem::path& directory)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.insert(entry.path().filename().string());
    return names;
}

// The stream is a temporary, so the bytes are flushed and the file closed by the end of the
// statement; the caller can read it at once. Any existing content is truncated first.
void put(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Marks a file immutable for the life of the object: even root cannot rename over it then.
class ImmutableFile {
public:
    explicit ImmutableFile(const std::filesystem::path& path)
        : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
        // Stays false when the open or either ioctl fails, for instance without the needed
        // privilege or on a file system without these flags. Callers must ask applied() before
        // relying on the freeze.
        m_applied = set_flag(true);
    }
    ~ImmutableFile()
    {
        // The flag has to come off again, since an immutable file cannot be deleted with its
        // folder. It is cleared through the descriptor, so the close comes last.
        if (m_applied)
            set_flag(false);
        ::close(m_fd);
    }
    bool applied() const { return m_applied; }

private:
    bool set_flag(bool on)
    {
        int flags = 0;
        // Reads the current flags first, because the set call replaces the whole set; only the
        // immutable bit changes and the others are written back as they were.
        if (m_fd < 0 || ::ioctl(m_fd, FS_IOC_GETFLAGS, &flags) != 0)
            return false;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        return ::ioctl(m_fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    int m_fd;
    bool m_applied = false;
};

}

TEST(WriteFileAtomically, ReplacesTheWholeFileWithMode0600AndLeavesNoTemporaryFile)
{
    struct Case {
        const char* name;
        std::optional<std::string> before;
        std::string after;
    };
    // The two length cases catch a write that appends or leaves an old tail, and the three-byte
    // string with its explicit length catches one that stops at the first NUL.
    const Case cases[] = {
        { "new file", std::nullopt, R"([{"account_id":"gmail:a@b.c"}])" },
        { "longer replaces shorter", "[]", std::string(100'000, 'x') },
        { "shorter replaces longer", std::string(100'000, 'x'), "[]" },
        { "empty content", "old", "" },
        { "bytes with a NUL", "old", std::string("a\0b", 3) },
    };
    for (const auto& c : cases) {
        TempDir dir;
        auto path = dir.path() / "reminders.json";
        // An existing file starts out as 0644, so the 0600 expected below cannot simply have been
        // carried over from a file that already had it.
        if (c.before) {
            put(path, *c.before);
            ::chmod(path.c_str(), 0644);
        }

        auto written = write_file_atomically(path, c.after);
        ASSERT_TRUE(written) << c.name << ": " << written.error().message;

        EXPECT_EQ(describe(read_file(path)), "content: " + c.after) << c.name;
        struct stat status { };
        ASSERT_EQ(::stat(path.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u) << c.name;
        EXPECT_EQ(names_in(dir.path()), std::set<std::string> { "reminders.json" }) << c.name;
    }
}

TEST(WriteFileAtomically, AFailingRenameLeavesTheOldFileByteIdentical)
{
    TempDir dir;
    auto path = dir.path() / "reminders.json";
    // The explicit length keeps the NUL from cutting the string short: 20 bytes of JSON, a
    // newline, a NUL, 0xff and the literal's own terminator make 24.
    const std::string old_bytes = std::string("[{\"thread_id\":\"t1\"}]\n\0\xff", 24);
    put(path, old_bytes);
    // Declared after dir, so it is destroyed first and the flag is gone before the folder's own
    // clean-up runs.
    ImmutableFile frozen(path);
    if (!frozen.applied())
        GTEST_SKIP()
            << "this file system or user cannot mark a file immutable, so rename cannot be made to fail";

    auto written = write_file_atomically(path, "[]");

    ASSERT_FALSE(written);
    EXPECT_EQ(
        written.error().message, "Could not write " + path.filename().string() + ": Operation not permitted");
    EXPECT_EQ(describe(read_file(path)), "content: " + old_bytes);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string> { "reminders.json" })
        << "the temporary file is removed";
}

TEST(WriteFileAtomically, NamesThePathWhenTheFolderIsMissing)
{
    TempDir dir;
    auto path = dir.path() / "gone" / "reminders.json";
    auto written = write_file_atomically(path, "[]");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message,
        "Could not write " + path.filename().string() + ": No such file or directory");
}

TEST(ReadFile, TellsAMissingFileApartFromOneThatCannotBeRead)
{
    TempDir dir;
    put(dir.path() / "present", "hello");
    std::filesystem::create_directory(dir.path() / "folder");
    struct Case {
        const char* name;
        std::string expected;
    };
    const Case cases[] = {
        { "present", "content: hello" },
        { "absent", "missing" },
        { "folder", "error: Could not read folder: Is a directory" },
    };
    // The case name doubles as the file name under the temporary folder, which is why the expected
    // error mentions "folder".
    for (const auto& c : cases)
        EXPECT_EQ(describe(read_file(dir.path() / c.name)), c.expected) << c.name;
}

// Each writer on a disk with no room: its error says so in plain words first and keeps the OS's
// text after them; nothing already stored is touched, and once there is room again it succeeds.
TEST(FileWrites, AFullDiskReadsInPlainWordsAndTheNextWriteWithRoomSucceeds)
{
    FullDisk disk;
    if (!disk.mounted())
        GTEST_SKIP() << disk.why_not();
    const auto stored = disk.path() / "reminders.json";
    put(stored, "[\"kept\"]");
    struct Case {
        const char* name;
        // Held as a callable because each case runs the same write twice, once on the full disk
        // and once after room is made.
        std::function<Result<void>()> write;
        std::string detail;
    };
    const Case cases[] = {
        { "a file replaced whole", [&] { return write_file_atomically(stored, std::string(8192, 'n')); },
            "Could not write reminders.json: No space left on device" },
        { "a check of room for a later write", [&] { return check_room_for(disk.path(), 8192); },
            "Could not write to " + disk.path().filename().string() + ": No space left on device" },
    };
    // The disk is filled anew for each case, since make_room at the end of the previous round gave
    // the space back.
    for (const auto& c : cases) {
        ASSERT_TRUE(disk.fill()) << c.name;

        auto refused = c.write();
        ASSERT_FALSE(refused) << c.name;
        EXPECT_EQ(refused.error().message, "Couldn't save: the disk is full (" + c.detail + ")") << c.name;
        EXPECT_EQ(describe(read_file(stored)), "content: [\"kept\"]") << c.name;
        // The filler belongs to the FullDisk and is expected here; a third name would be a
        // temporary file the refused write failed to remove.
        EXPECT_EQ(names_in(disk.path()), (std::set<std::string> { "filler", "reminders.json" }))
            << c.name << ": no temporary file is left";

        disk.make_room();
        auto written = c.write();
        EXPECT_TRUE(written) << c.name << ": " << (written ? "" : written.error().message);
        // The first case has just replaced the file with 8192 bytes of 'n'. Putting the old text
        // back lets the next case make the same check on its content.
        put(stored, "[\"kept\"]");
    }
}

TEST(CheckRoomFor, TouchesNothingAndNamesAFolderItCannotWriteTo)
{
    TempDir dir;
    // An old stamp on the folder: a probe file made and removed there would renew it.
    const std::filesystem::file_time_type long_ago
        = std::filesystem::file_time_type::clock::now() - 24h * 365;
    // A folder's modification time changes when an entry is created or removed in it, so an
    // unchanged stamp rules out even a file that names_in would come too late to see.
    std::filesystem::last_write_time(dir.path(), long_ago);
    struct Case {
        const char* name;
        std::size_t bytes;
    };
    for (const auto& c :
        { Case { "nothing", 0 }, Case { "one byte", 1 }, Case { "several blocks", 200'000 } }) {
        auto checked = check_room_for(dir.path(), c.bytes);
        EXPECT_TRUE(checked) << c.name << ": " << (checked ? "" : checked.error().message);
        EXPECT_TRUE(names_in(dir.path()).empty()) << c.name;
        EXPECT_EQ(std::filesystem::last_write_time(dir.path()), long_ago)
            << c.name << ": nothing was written";
    }
    auto gone = dir.path() / "gone";
    auto refused = check_room_for(gone, 1);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Could not write to gone: No such file or directory");
}

TEST(CheckRoomFor, RefusesMoreThanTheDiskHasFree)
{
    FullDisk disk;
    if (!disk.mounted())
        GTEST_SKIP() << disk.why_not();
    // The two sizes bracket the free room: 524,288 bytes must fit and 2,097,152 must not, so a
    // change to the size of the FullDisk has to keep it between them.
    EXPECT_TRUE(check_room_for(disk.path(), 512 * 1024));
    auto refused = check_room_for(disk.path(), 2 * 1024 * 1024);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
        "Couldn't save: the disk is full (Could not write to " + disk.path().filename().string()
            + ": No space left on device)");
}
