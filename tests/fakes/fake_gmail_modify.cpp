/*
 * Answers thread-modify POSTs from state that a test scripts. Server threads enter handle(), which
 * records the call, wakes waiters, parks if the thread is held and then picks the answer. Test
 * threads set answers and holds and wait for progress through the other methods. One mutex guards
 * this state and one condition variable signals its changes.
 */
#include "tests/fakes/fake_gmail_modify.hpp"

namespace {

constexpr std::string_view prefix = "/gmail/v1/users/me/threads/";
constexpr std::string_view suffix = "/modify";

} // namespace

FakeGmailModify::FakeGmailModify(const std::string& certificate_file, const std::string& private_key_file)
    : m_server([this](const ScriptedRequest& request) { return handle(request); },
        ScriptedHttpServer::Tls { certificate_file, private_key_file })
{ }

FakeGmailModify::~FakeGmailModify()
{
    // Wakes handlers parked in handle(), so that m_server, destroyed after this body, is not left
    // with a thread that never returns.
    release();
}

void FakeGmailModify::answer(const std::string& thread_id, int status, std::string body)
{
    std::lock_guard lock(m_mutex);
    m_answers[thread_id] = { status, std::move(body) };
}

void FakeGmailModify::hold(const std::string& thread_id)
{
    std::lock_guard lock(m_mutex);
    m_held_threads.insert(thread_id);
    m_released = false;
}

bool FakeGmailModify::wait_until_held(const std::string& thread_id, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_waiting_threads.contains(thread_id); });
}

void FakeGmailModify::release()
{
    std::lock_guard lock(m_mutex);
    m_released = true;
    m_held_threads.clear();
    m_changed.notify_all();
}

std::vector<FakeGmailModify::Call> FakeGmailModify::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

bool FakeGmailModify::wait_for_calls(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_calls.size() >= count; });
}

ScriptedAnswer FakeGmailModify::handle(const ScriptedRequest& request)
{
    std::string_view target = request.target;
    if (request.method != "POST" || !target.starts_with(prefix) || !target.ends_with(suffix))
        return { 404, { { "Content-Type", "application/json" } }, R"({"error":{"code":404}})" };
    // What lies between prefix and suffix: "/gmail/v1/users/me/threads/abc/modify" gives "abc".
    std::string thread_id(target.substr(prefix.size(), target.size() - prefix.size() - suffix.size()));

    std::unique_lock lock(m_mutex);
    // Recorded before any hold, so calls() and wait_for_calls() see a call whose answer is still
    // held back.
    m_calls.push_back({ thread_id, request.target, request.header("Authorization"),
        request.header("Content-Type"), request.body });
    m_changed.notify_all();
    if (m_held_threads.contains(thread_id)) {
        m_waiting_threads.insert(thread_id);
        m_changed.notify_all();
        // The wait frees m_mutex, so release() and answer() can run meanwhile.
        m_changed.wait(lock, [&] { return m_released; });
        m_waiting_threads.erase(thread_id);
    }
    // Looked up after the hold, so an answer() made while the call waited still counts.
    auto it = m_answers.find(thread_id);
    if (it != m_answers.end())
        return { it->second.first, { { "Content-Type", "application/json" } }, it->second.second };
    return { 200, { { "Content-Type", "application/json" } }, R"({"id":")" + thread_id + R"("})" };
}
