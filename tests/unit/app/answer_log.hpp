#pragma once

#include "commands/invocation.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

// Collects the answers of many calls, in the order they arrive, from any thread.
class AnswerLog {
public:
    struct Answer {
        std::string call;
        CommandReply reply;
    };

    // A channel whose answer is logged under `call`.
    ReplyChannel channel(std::string call)
    {
        return ReplyChannel([this, call = std::move(call)](CommandReply reply) {
            std::lock_guard lock(m_mutex);
            m_answers.push_back({ call, std::move(reply) });
            m_changed.notify_all();
        });
    }

    // The answers once `count` have arrived (or what arrived within five seconds).
    std::vector<Answer> wait_for(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_answers.size() >= count; });
        return m_answers;
    }

    std::vector<Answer> answers()
    {
        std::lock_guard lock(m_mutex);
        return m_answers;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Answer> m_answers;
};
