#pragma once

#include <mutex>
#include <utility>

// A value shared between threads, reached only with its lock held: `with` runs the work on the
// value under the lock and returns what the work returns (by value, so nothing of the value leaves
// the lock by reference). The work must not call `with` on the same Locked again.
template <typename T> class Locked {
public:
    Locked() = default;
    template <typename... Args>
    explicit Locked(std::in_place_t, Args&&... args)
        : m_value(std::forward<Args>(args)...)
    { }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    template <typename Work> auto with(Work&& work)
    {
        std::lock_guard lock(m_mutex);
        return std::forward<Work>(work)(m_value);
    }

    template <typename Work> auto with(Work&& work) const
    {
        std::lock_guard lock(m_mutex);
        return std::forward<Work>(work)(std::as_const(m_value));
    }

private:
    mutable std::mutex m_mutex;
    T m_value {};
};

// A lock that guards no value but a run of steps that must not interleave (a load, edit and save
// of one stored list, say): `with` runs the work alone, one caller at a time, and returns what it
// returns. As with Locked<T>, the work must not call `with` on the same one again.
template <> class Locked<void> {
public:
    Locked() = default;
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    template <typename Work> auto with(Work&& work)
    {
        std::lock_guard lock(m_mutex);
        return std::forward<Work>(work)();
    }

private:
    std::mutex m_mutex;
};
