#pragma once

#include "base/result.hpp"
#include "platform/file_lock.hpp"
#include "platform/unique_fd.hpp"

#include <chrono>
#include <filesystem>
#include <variant>

// One running copy per data folder: two copies would each keep their own copy of the page's
// storage and each save over the other's. The copy that holds instance.lock in the folder serves
// instance.socket beside it; a later start on the same folder asks it to come to the front.
class InstanceClaim {
public:
    InstanceClaim(FileLock lock, UniqueFd listener)
        : m_lock(std::move(lock))
        , m_listener(std::move(listener))
    { }

    // The socket on which later copies call; -1 when it could not be made (they then give up).
    int listener_fd() const { return m_listener.get(); }
    // Tells every copy waiting on the socket that it has been heard; call once the window is in
    // front. Never blocks.
    void answer_waiting();
    // From now on a later copy waits for the folder instead of handing over: this one is ending.
    void stop_answering() { m_listener.reset(); }

private:
    FileLock m_lock;
    UniqueFd m_listener;
};

struct HandedOver { };

// The claim when no running copy holds `data_dir`; HandedOver once the running one has answered.
// While the holder is ending (no answer, the lock still held) it waits up to `patience` for the
// folder to come free. Error: why neither happened.
Result<std::variant<InstanceClaim, HandedOver>> claim_data_folder(
    const std::filesystem::path& data_dir, std::chrono::milliseconds patience);
