#pragma once

#include "tests/support/temp_dir.hpp"

#include <sys/mount.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

// A real file system that runs out of room: a small tmpfs mounted on a fresh folder (this needs
// root, as CI has; elsewhere `mounted()` is false and the test skips). `fill()` takes every free
// byte with a filler file, `make_room()` removes it again.
class FullDisk {
public:
    explicit FullDisk(std::size_t bytes = 1024 * 1024)
    {
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
        m_mounted = ::mount("tmpfs", m_dir.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
        m_why = m_mounted ? "" : std::string("cannot mount a small tmpfs here: ") + std::strerror(errno);
    }
    ~FullDisk()
    {
        if (m_mounted)
            ::umount2(m_dir.path().c_str(), MNT_DETACH);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    bool mounted() const { return m_mounted; }
    const std::string& why_not() const { return m_why; }
    const std::filesystem::path& path() const { return m_dir.path(); }

    // Writes until the file system refuses; true when it ended for want of room.
    bool fill()
    {
        std::FILE* filler = std::fopen((path() / "filler").c_str(), "wb");
        if (!filler)
            return errno == ENOSPC;
        const std::string block(4096, 'f');
        bool full = false;
        while (!full) {
            full = std::fwrite(block.data(), 1, block.size(), filler) != block.size()
                || std::fflush(filler) != 0;
        }
        const bool out_of_room = errno == ENOSPC;
        std::fclose(filler);
        return out_of_room;
    }

    void make_room() { std::filesystem::remove(path() / "filler"); }

private:
    TempDir m_dir;
    bool m_mounted = false;
    std::string m_why;
};
