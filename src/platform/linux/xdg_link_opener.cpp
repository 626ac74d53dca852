#include "platform/linux/xdg_link_opener.hpp"

#include "platform/environment.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// xdg-open may run as long as the browser it starts does, so the caller must not wait for it; one
// small detached thread per link waits instead, so it never stays a zombie. (Ignoring SIGCHLD would
// reap it too, but would also break every other waitpid in the process.)
void reap_in_background(pid_t pid)
{
    try {
        std::thread([pid] {
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) { }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the link is open all the same; this one child stays a zombie.
    }
}

}

Result<void> XdgLinkOpener::open(const std::string& url_or_path)
{
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    // We ignore SIGPIPE; an ignored signal stays ignored across exec, so give xdg-open the default.
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    sigset_t no_signals, pipe_signal;
    sigemptyset(&no_signals);
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    ::posix_spawnattr_setsigmask(&attributes, &no_signals);
    ::posix_spawnattr_setsigdefault(&attributes, &pipe_signal);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // The URL is the one argument after the program's name: nothing in it is ever parsed by a shell.
    char program[] = "xdg-open";
    char* argv[] = { program, const_cast<char*>(url_or_path.c_str()), nullptr };
    auto environment = child_environment();
    auto envp = exec_array(environment);
    pid_t pid = -1;
    int failed = ::posix_spawnp(&pid, program, &actions, &attributes, argv, envp.data());
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        return Error { std::string("Could not start xdg-open: ") + std::strerror(failed) };
    reap_in_background(pid);
    return {};
}
