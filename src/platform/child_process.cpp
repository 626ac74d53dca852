#include "platform/child_process.hpp"

#include "platform/environment.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// Our end and the child's end of one standard stream; the child's end is closed for Inherit.
struct StreamEnds {
    UniqueFd ours;
    UniqueFd theirs;
};

// Keeps a new descriptor clear of 0–2 (and of the handed-over range above them), so that placing
// the child's descriptors can never overwrite one of them when our own standard streams happen to be
// closed.
int above_standard_streams(int fd, int lowest = 3)
{
    if (fd < 0 || fd >= lowest)
        return fd;
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, lowest);
    int saved = errno;
    ::close(fd);
    errno = saved;
    return moved;
}

// Which way a piped stream flows, seen from the child.
enum class Flow { ChildReads, ChildWrites };

Result<StreamEnds> make_stream(ChildStream how, Flow flow)
{
    StreamEnds ends;
    if (how == ChildStream::Inherit)
        return ends;
    if (how == ChildStream::Null) {
        ends.theirs.reset(above_standard_streams(::open("/dev/null", O_RDWR | O_CLOEXEC)));
        if (!ends.theirs.is_open())
            return Error { std::strerror(errno) };
        return ends;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return Error { std::strerror(errno) };
    UniqueFd read_end(above_standard_streams(fds[0]));
    UniqueFd write_end(above_standard_streams(fds[1]));
    if (!read_end.is_open() || !write_end.is_open())
        return Error { std::strerror(errno) };
    bool child_reads = flow == Flow::ChildReads;
    ends.ours = child_reads ? std::move(write_end) : std::move(read_end);
    ends.theirs = child_reads ? std::move(read_end) : std::move(write_end);
    return ends;
}

bool is_executable_file(const std::string& path)
{
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Looked up here, before any fork, because the child of a fork may only make async-signal-safe
// calls and execvp's own search is not one.
Result<std::string> resolve_program(const std::string& program)
{
    if (program.empty())
        return Error { std::strerror(ENOENT) };
    if (program.find('/') != std::string::npos)
        return program;
    auto search_path = environment_value("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
    for (auto directory : search_path_folders(search_path)) {
        std::string candidate = std::string(directory.empty() ? "." : directory) + "/" + program;
        if (is_executable_file(candidate))
            return candidate;
    }
    return Error { std::strerror(ENOENT) };
}

struct Launch {
    std::string path;
    std::vector<std::string> argv_strings;
    std::vector<char*> argv;
    std::vector<char*> envp;
    std::array<int, 3> streams; // the child's ends for 0, 1, 2; -1 keeps ours
    std::vector<int> handed_over; // for 3, 4, …; all above that range
    const char* working_directory;
    bool own_group;
};

// The first descriptor the child does not keep.
int first_closed(const Launch& launch)
{
    return 3 + static_cast<int>(launch.handed_over.size());
}

class SpawnActions {
public:
    SpawnActions() { ::posix_spawn_file_actions_init(&m_actions); }
    ~SpawnActions() { ::posix_spawn_file_actions_destroy(&m_actions); }
    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

class SpawnAttributes {
public:
    SpawnAttributes() { ::posix_spawnattr_init(&m_attributes); }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&m_attributes); }
    posix_spawnattr_t* get() { return &m_attributes; }

private:
    posix_spawnattr_t m_attributes;
};

// The usual way: posix_spawn reports a failed exec as its own return value.
Result<pid_t> launch_with_posix_spawn(const Launch& launch)
{
    SpawnActions actions;
    for (int target = 0; target < 3; ++target) {
        if (launch.streams[target] >= 0)
            ::posix_spawn_file_actions_adddup2(actions.get(), launch.streams[target], target);
    }
    // dup2 clears close-on-exec on the copy; the sources sit above the range, so none is overwritten.
    for (std::size_t i = 0; i < launch.handed_over.size(); ++i)
        ::posix_spawn_file_actions_adddup2(actions.get(), launch.handed_over[i], 3 + static_cast<int>(i));
    ::posix_spawn_file_actions_addclosefrom_np(actions.get(), first_closed(launch));
    if (launch.working_directory)
        ::posix_spawn_file_actions_addchdir_np(actions.get(), launch.working_directory);

    // We ignore SIGPIPE; an ignored signal stays ignored across exec, so give the child the default.
    SpawnAttributes attributes;
    sigset_t no_signals, pipe_signal;
    sigemptyset(&no_signals);
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    ::posix_spawnattr_setsigmask(attributes.get(), &no_signals);
    ::posix_spawnattr_setsigdefault(attributes.get(), &pipe_signal);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (launch.own_group) {
        ::posix_spawnattr_setpgroup(attributes.get(), 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    ::posix_spawnattr_setflags(attributes.get(), flags);

    pid_t pid = -1;
    int failed = ::posix_spawn(
        &pid, launch.path.c_str(), actions.get(), attributes.get(), launch.argv.data(), launch.envp.data());
    if (failed != 0)
        return Error { std::strerror(failed) };
    return pid;
}

[[noreturn]] void report_and_exit(int report_fd, int error_number)
{
    [[maybe_unused]] auto ignored = ::write(report_fd, &error_number, sizeof error_number);
    ::_exit(127);
}

// Runs in the child of a fork: only async-signal-safe calls from here to exec.
[[noreturn]] void become_child(const Launch& launch, int report_fd, pid_t parent)
{
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        report_and_exit(report_fd, errno);
    // The parent may have gone before the signal was armed; then nobody would ever kill us.
    if (::getppid() != parent)
        ::_exit(127);
    if (launch.own_group && ::setpgid(0, 0) != 0)
        report_and_exit(report_fd, errno);
    sigset_t no_signals;
    sigemptyset(&no_signals);
    ::sigprocmask(SIG_SETMASK, &no_signals, nullptr);
    struct sigaction default_action { };
    default_action.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &default_action, nullptr);
    for (int target = 0; target < 3; ++target) {
        if (launch.streams[target] >= 0 && ::dup2(launch.streams[target], target) < 0)
            report_and_exit(report_fd, errno);
    }
    for (std::size_t i = 0; i < launch.handed_over.size(); ++i) {
        if (::dup2(launch.handed_over[i], 3 + static_cast<int>(i)) < 0)
            report_and_exit(report_fd, errno);
    }
    if (launch.working_directory && ::chdir(launch.working_directory) != 0)
        report_and_exit(report_fd, errno);
    // Everything past the handed-over range goes, except the report pipe, which closes itself on a
    // good exec (it sits above the range).
    int kept = first_closed(launch);
    if (report_fd > kept)
        ::close_range(static_cast<unsigned>(kept), static_cast<unsigned>(report_fd) - 1, 0);
    ::close_range(static_cast<unsigned>(report_fd) + 1, ~0U, 0);
    ::execve(launch.path.c_str(), launch.argv.data(), launch.envp.data());
    report_and_exit(report_fd, errno);
}

// posix_spawn cannot set a parent-death signal, so a child that must die with us is forked; a
// failed exec sends its errno back through a close-on-exec pipe.
Result<pid_t> launch_with_fork(const Launch& launch)
{
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return Error { std::strerror(errno) };
    UniqueFd report_read(above_standard_streams(report[0], first_closed(launch)));
    UniqueFd report_write(above_standard_streams(report[1], first_closed(launch)));
    if (!report_read.is_open() || !report_write.is_open())
        return Error { std::strerror(errno) };

    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0)
        return Error { std::strerror(errno) };
    if (pid == 0)
        become_child(launch, report_write.get(), parent);
    // The child sets its group too; doing it on both sides leaves no moment in which a group kill
    // could miss it (the one that comes second fails harmlessly).
    if (launch.own_group)
        ::setpgid(pid, pid);

    report_write.reset();
    int error_number = 0;
    ssize_t got;
    do {
        got = ::read(report_read.get(), &error_number, sizeof error_number);
    } while (got < 0 && errno == EINTR);
    if (got == 0)
        return pid;
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) { }
    return Error { std::strerror(got == sizeof error_number ? error_number : EIO) };
}

}

Result<ChildProcess> ChildProcess::spawn(const ChildSpec& spec)
{
    auto failure
        = [&](const Error& why) { return Error { "Could not start " + spec.program + ": " + why.message }; };

    auto path = resolve_program(spec.program);
    if (!path)
        return failure(path.error());
    auto in = make_stream(spec.stdin_to, Flow::ChildReads);
    if (!in)
        return failure(in.error());
    auto out = make_stream(spec.stdout_to, Flow::ChildWrites);
    if (!out)
        return failure(out.error());
    auto err = make_stream(spec.stderr_to, Flow::ChildWrites);
    if (!err)
        return failure(err.error());

    Launch launch;
    launch.path = std::move(*path);
    launch.argv_strings.push_back(spec.program);
    launch.argv_strings.insert(launch.argv_strings.end(), spec.arguments.begin(), spec.arguments.end());
    launch.argv = exec_array(launch.argv_strings);
    auto environment = spec.environment ? *spec.environment : child_environment();
    launch.envp = exec_array(environment);
    launch.streams = { in->theirs.get(), out->theirs.get(), err->theirs.get() };
    // Copies above the range 3…, so that placing one never overwrites another (or itself, which
    // would keep its close-on-exec flag).
    std::vector<UniqueFd> handed_copies;
    int lowest_copy = 3 + static_cast<int>(spec.handed_over.size());
    for (int fd : spec.handed_over) {
        handed_copies.emplace_back(::fcntl(fd, F_DUPFD_CLOEXEC, lowest_copy));
        if (!handed_copies.back().is_open())
            return failure(Error { std::strerror(errno) });
        launch.handed_over.push_back(handed_copies.back().get());
    }
    launch.working_directory = spec.working_directory ? spec.working_directory->c_str() : nullptr;
    launch.own_group = spec.process_group == ProcessGroup::Own;

    auto pid = spec.die_with_parent == DieWithParent::Yes ? launch_with_fork(launch)
                                                          : launch_with_posix_spawn(launch);
    if (!pid)
        return failure(pid.error());
    return ChildProcess(
        *pid, launch.own_group, std::move(in->ours), std::move(out->ours), std::move(err->ours));
}

ChildProcess::ChildProcess(
    pid_t pid, bool own_group, UniqueFd stdin_pipe, UniqueFd stdout_pipe, UniqueFd stderr_pipe)
    : m_pid(pid)
    , m_own_group(own_group)
    , m_stdin(std::move(stdin_pipe))
    , m_stdout(std::move(stdout_pipe))
    , m_stderr(std::move(stderr_pipe))
{ }

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1))
    , m_own_group(other.m_own_group)
    , m_stdin(std::move(other.m_stdin))
    , m_stdout(std::move(other.m_stdout))
    , m_stderr(std::move(other.m_stderr))
{ }

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept
{
    if (this != &other) {
        kill_and_reap();
        m_pid = std::exchange(other.m_pid, -1);
        m_own_group = other.m_own_group;
        m_stdin = std::move(other.m_stdin);
        m_stdout = std::move(other.m_stdout);
        m_stderr = std::move(other.m_stderr);
    }
    return *this;
}

ChildProcess::~ChildProcess()
{
    kill_and_reap();
}

Result<int> ChildProcess::wait_for_exit()
{
    if (m_pid <= 0)
        return Error { "The process has already been waited for" };
    int status = 0;
    pid_t reaped;
    do {
        reaped = ::waitpid(m_pid, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    if (reaped < 0) {
        std::string why = std::strerror(errno);
        return Error { "Could not wait for process " + std::to_string(std::exchange(m_pid, -1)) + ": "
            + why };
    }
    m_pid = -1;
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

bool ChildProcess::has_exited()
{
    if (m_pid <= 0)
        return true;
    pid_t reaped;
    do {
        reaped = ::waitpid(m_pid, nullptr, WNOHANG);
    } while (reaped < 0 && errno == EINTR);
    if (reaped == 0)
        return false;
    m_pid = -1;
    return true;
}

void ChildProcess::kill_and_reap() noexcept
{
    if (m_own_group) {
        kill_group_and_reap();
        return;
    }
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) { }
        m_pid = -1;
    }
    m_stdin.reset();
    m_stdout.reset();
    m_stderr.reset();
}

void ChildProcess::kill_group_and_reap() noexcept
{
    if (m_pid > 0) {
        if (::kill(-m_pid, SIGKILL) != 0)
            ::kill(m_pid, SIGKILL);
        while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) { }
        m_pid = -1;
    }
    m_stdin.reset();
    m_stdout.reset();
    m_stderr.reset();
}
