#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it when the test ends.
class TempDir {
public:
    TempDir()
    {
        const char* base = std::getenv("TMPDIR");
        std::string name_template = std::string(base && *base ? base : "/tmp") + "/tallowmere-test-XXXXXX";
        m_path = ::mkdtemp(name_template.data()) ? name_template : std::string();
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};
