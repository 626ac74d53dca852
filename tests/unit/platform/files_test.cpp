#include "platform/files.hpp"

#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>

namespace {

std::string describe(const Result<std::optional<std::string>>& read)
{
    if (!read)
        return "error: " + read.error().message;
    return read.value() ? "content: " + *read.value() : "missing";
}

std::set<std::string> names_in(const std::filesystem::path& directory)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.insert(entry.path().filename().string());
    return names;
}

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
        m_applied = set_flag(true);
    }
    ~ImmutableFile()
    {
        if (m_applied)
            set_flag(false);
        ::close(m_fd);
    }
    bool applied() const { return m_applied; }

private:
    bool set_flag(bool on)
    {
        int flags = 0;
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
    const std::string old_bytes = std::string("[{\"thread_id\":\"t1\"}]\n\0\xff", 24);
    put(path, old_bytes);
    ImmutableFile frozen(path);
    if (!frozen.applied())
        GTEST_SKIP()
            << "this file system or user cannot mark a file immutable, so rename cannot be made to fail";

    auto written = write_file_atomically(path, "[]");

    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, "Could not write " + path.string() + ": Operation not permitted");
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
    EXPECT_EQ(written.error().message, "Could not write " + path.string() + ": No such file or directory");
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
        { "folder", "error: Could not read " + (dir.path() / "folder").string() + ": Is a directory" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe(read_file(dir.path() / c.name)), c.expected) << c.name;
}
