/*
 * Records each HTTPS request and picks the answer from its target. The record and the stop flag
 * share one mutex, which a stalled handler gives up while it waits. The destructor raises the flag
 * so that stalled handlers can return before the server member joins its threads.
 */
#include "tests/fakes/fake_unsubscribe.hpp"

FakeUnsubscribe::FakeUnsubscribe(const std::string& certificate_file, const std::string& private_key_file)
    : m_server([this](const ScriptedRequest& request) { return handle(request); },
        ScriptedHttpServer::Tls { certificate_file, private_key_file })
{ }

FakeUnsubscribe::~FakeUnsubscribe()
{
    // Released at the end of this body, before m_server is destroyed: a woken handler needs the
    // mutex to return.
    std::lock_guard lock(m_mutex);
    m_stopped = true;
    m_stopping.notify_all();
}

std::vector<ScriptedRequest> FakeUnsubscribe::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

ScriptedAnswer FakeUnsubscribe::handle(const ScriptedRequest& request)
{
    std::unique_lock lock(m_mutex);
    m_requests.push_back(request);
    if (request.target == "/stall") {
        m_stopping.wait(lock, [this] { return m_stopped; });
        return { 200, {}, "" };
    }
    if (request.target.starts_with("/status/")) {
        int status = std::stoi(request.target.substr(8));
        if (status == 302)
            return { 302, { { "Location", origin() + "/followed" } }, "" };
        return { status, { { "Content-Type", "text/plain" } }, "answer body" };
    }
    return { 200, {}, "followed" };
}
