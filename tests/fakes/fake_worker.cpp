/*
 * Maps request paths to functions supplied by the test and runs the matching one on the server's
 * connection thread. Recording and route lookup happen under one mutex, which is released before
 * the route runs. A route may therefore call hang(), which takes the same mutex and waits for the
 * destructor's signal.
 */
#include "tests/fakes/fake_worker.hpp"

FakeWorker::FakeWorker()
    : m_server(std::make_unique<ScriptedHttpServer>([this](const ScriptedRequest& request) {
        Route route;
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(request);
            // Routes are found without the query: "/run?id=7" looks up "/run", and a target with
            // no '?' is kept whole.
            auto path = request.target.substr(0, request.target.find('?'));
            if (auto found = m_routes.find(path); found != m_routes.end())
                route = found->second;
        }
        return route ? route(request) : ScriptedAnswer { 404, {}, "no route" };
    }))
{ }

FakeWorker::~FakeWorker()
{
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
    }
    m_closing_changed.notify_all();
    // Joins the server's threads, so it must follow the signal: a handler still waiting in hang()
    // would block it forever.
    m_server.reset();
}

std::uint16_t FakeWorker::port() const
{
    return m_server->port();
}

void FakeWorker::on(const std::string& path, Route route)
{
    std::lock_guard lock(m_mutex);
    m_routes[path] = std::move(route);
}

std::vector<ScriptedRequest> FakeWorker::requests(std::string_view path) const
{
    std::lock_guard lock(m_mutex);
    std::vector<ScriptedRequest> found;
    for (const auto& request : m_requests) {
        if (path.empty() || request.target == path)
            found.push_back(request);
    }
    return found;
}

ScriptedAnswer FakeWorker::hang()
{
    std::unique_lock lock(m_mutex);
    m_closing_changed.wait(lock, [this] { return m_closing; });
    return ScriptedAnswer { 503 };
}

ScriptedAnswer FakeWorker::stream(std::vector<ScriptedChunk> chunks, bool hang)
{
    ScriptedAnswer answer { 200, { { "Content-Type", "application/x-ndjson" } } };
    answer.body_kind = ScriptedAnswer::Body::Timed;
    answer.chunks = std::move(chunks);
    answer.hang = hang;
    return answer;
}
