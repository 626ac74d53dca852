#pragma once

#include "base/result.hpp"
#include "platform/unique_fd.hpp"

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Where a child's standard stream goes: a pipe to us, /dev/null, or the same as ours.
enum class ChildStream { Pipe, Null, Inherit };

// Whether the kernel kills the child (SIGKILL) when the thread that started it ends. Linux ties
// the parent-death signal to the spawning *thread*: start such children from a thread that lives
// as long as the program (a Runtime thread), never from a short-lived one.
enum class DieWithParent { No, Yes };

// Whether the child leads a process group of its own, so that one kill reaches whatever it starts.
enum class ProcessGroup { Ours, Own };

struct ChildSpec {
    std::string program; // a path, or a name looked up in our $PATH
    std::vector<std::string> arguments; // after argv[0], which is `program`
    std::optional<std::vector<std::string>> environment; // "NAME=value" entries; none: child_environment()
    std::optional<std::filesystem::path> working_directory; // none: ours
    ChildStream stdin_to = ChildStream::Pipe;
    ChildStream stdout_to = ChildStream::Pipe;
    ChildStream stderr_to = ChildStream::Pipe;
    DieWithParent die_with_parent = DieWithParent::No;
    ProcessGroup process_group = ProcessGroup::Ours;
    // Our descriptors the child gets as 3, 4, … (in this order); every other one from 3 up is closed.
    std::vector<int> handed_over;
};

// A child process we started, with our ends of its piped streams. Movable, not copyable; when it
// goes, the child (its whole group when it leads one) is killed (SIGKILL) and reaped, so none
// outlives its owner or lingers as a zombie.
// Not thread-safe: one owner at a time (the worker slot guards its own with a lock).
class ChildProcess {
public:
    // Starts the child with an argument list (never a shell), with only descriptors 0–2 inherited
    // and SIGPIPE and the signal mask back at their defaults. Error: "Could not start <program>: <why>".
    static Result<ChildProcess> spawn(const ChildSpec& spec);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const { return m_pid; }
    bool is_running() const { return m_pid > 0; }
    // Our ends of the pipes; closed (not open) for a stream that is not a pipe.
    UniqueFd& stdin_pipe() { return m_stdin; }
    UniqueFd& stdout_pipe() { return m_stdout; }
    UniqueFd& stderr_pipe() { return m_stderr; }

    // Waits for the child to end: its exit code, or 128 + the signal number that ended it.
    // Closes nothing; afterwards the child is reaped and is_running() is false.
    Result<int> wait_for_exit();

    // Whether the child has ended, without waiting; an ended child is reaped here.
    bool has_exited();

    // SIGKILL (the group kill below for a group leader), then wait for it; failures of either are
    // ignored (it may have ended already). Closes the pipes. Does nothing for a child already reaped.
    void kill_and_reap() noexcept;

    // For a child that leads its own group: SIGKILL to the whole group, then wait for the child,
    // whatever the kill returned. The unreaped child keeps the group id reserved until then, so the
    // signal cannot reach a stranger. Closes the pipes; does nothing for a child already reaped.
    void kill_group_and_reap() noexcept;

private:
    ChildProcess(pid_t pid, bool own_group, UniqueFd stdin_pipe, UniqueFd stdout_pipe, UniqueFd stderr_pipe);

    pid_t m_pid = -1;
    bool m_own_group = false;
    UniqueFd m_stdin;
    UniqueFd m_stdout;
    UniqueFd m_stderr;
};
