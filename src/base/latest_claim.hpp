#pragma once

#include <mutex>
#include <stop_token>

// Of the jobs that claimed it, only the newest may finish: each claim stops the token of the one
// before. A job that would publish its outcome does so through `if_current`, so that a claim
// either comes after the publication or prevents it.
class LatestClaim {
public:
    std::stop_token claim();

    // Runs `publish` only while `token` is the newest claim's; true when it ran.
    template <typename F> bool if_current(const std::stop_token& token, F&& publish)
    {
        std::lock_guard lock(m_mutex);
        if (token.stop_requested())
            return false;
        publish();
        return true;
    }

private:
    std::mutex m_mutex;
    std::stop_source m_newest;
};
