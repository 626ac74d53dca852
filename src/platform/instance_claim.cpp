/*
 * Settles which of several starts on one data folder runs, with a file lock for the decision and a
 * Unix socket for the message. claim_data_folder tries the lock; the winner binds the socket, and
 * a loser connects and waits for one byte, which the winner sends from answer_waiting. Connecting
 * alone proves nothing, since the kernel queues callers before anyone accepts them.
 */
#include "platform/instance_claim.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

constexpr char heard = '1';

std::optional<sockaddr_un> socket_address(const fs::path& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const auto& text = path.native();
    // The path needs room for its terminating null, which the memcpy below copies too: a sun_path
    // of 108 bytes holds 107 characters.
    if (text.size() >= sizeof address.sun_path)
        return std::nullopt; // a folder this deep has no socket; later copies then give up
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

UniqueFd listen_on(const fs::path& path)
{
    auto address = socket_address(path);
    if (!address)
        return {};
    // We hold the lock: a socket file there is left from a copy that has ended.
    ::unlink(path.c_str());
    // Non-blocking, so that accept4 in answer_waiting returns once the queue is empty.
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.is_open() || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&*address), sizeof *address) != 0
        || ::listen(fd.get(), SOMAXCONN) != 0)
        return {};
    return fd;
}

// Whether the running copy said it has come to the front before `until`.
bool call_running_copy(const fs::path& path, Steady::time_point until)
{
    auto address = socket_address(path);
    if (!address)
        return false;
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.is_open() || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&*address), sizeof *address) != 0)
        return false;
    for (;;) {
        // Worked out anew each round, so interruptions do not stretch the deadline. Less than a
        // millisecond rounds down to 0 and counts as expired.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Steady::now()).count();
        if (left <= 0)
            return false;
        pollfd wait { fd.get(), POLLIN, 0 };
        int ready = ::poll(&wait, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        char answer = 0;
        auto got = ::recv(fd.get(), &answer, 1, 0);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero bytes mean the holder closed the connection without answering, which counts as no
        // answer.
        return got == 1 && answer == heard;
    }
}

} // namespace

void InstanceClaim::answer_waiting()
{
    while (m_listener.is_open()) {
        UniqueFd caller(::accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!caller.is_open()) {
            // A caller that gave up while queued must not keep the ones behind it from their
            // answer.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return; // no one else waiting
        }
        (void)::send(caller.get(), &heard, 1, MSG_NOSIGNAL);
    }
}

Result<std::variant<InstanceClaim, HandedOver>> claim_data_folder(
    const fs::path& data_dir, std::chrono::milliseconds patience)
{
    auto lock_path = data_dir / "instance.lock";
    auto socket_path = data_dir / "instance.socket";
    auto until = Steady::now() + patience;
    for (;;) {
        // Tried again each round, so a holder that ends meanwhile leaves the folder to us.
        auto lock = try_lock_file(lock_path);
        if (!lock)
            return lock.error();
        if (*lock)
            return std::variant<InstanceClaim, HandedOver>(
                InstanceClaim(std::move(**lock), listen_on(socket_path)));
        // Refused or unanswered: the holder is starting (no socket yet) or ending; try again.
        if (call_running_copy(socket_path, until))
            return std::variant<InstanceClaim, HandedOver>(HandedOver {});
        // Checked only after an attempt, so even a patience of 0 tries the lock once.
        if (Steady::now() >= until)
            return Error { "another copy is running on " + data_dir.string() + " and did not answer" };
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}
