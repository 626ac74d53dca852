/*
 * Answers image fetches through one handler that the server calls on its connection threads. A
 * request is recorded first, then looked up among the registered routes, and only then compared
 * with the built-in paths, so a registered route replaces a built-in one. One mutex guards both
 * the routes and the record.
 */
#include "tests/fakes/fake_images.hpp"

#include <chrono>
#include <thread>

std::string FakeImages::png_bytes()
{
    // A 1×1 transparent PNG.
    static const unsigned char bytes[] = { 0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00,
        0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
        0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x00,
        0x01, 0x00, 0x00, 0x05, 0x00, 0x01, 0x0D, 0x0A, 0x2D, 0xB4, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E,
        0x44, 0xAE, 0x42, 0x60, 0x82 };
    // The length is passed because the bytes contain zeros, which would end a C string early.
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

FakeImages::FakeImages()
    : m_server([this](const ScriptedRequest& request) { return handle(request); })
{ }

void FakeImages::serve(const std::string& path, ScriptedAnswer answer)
{
    std::lock_guard lock(m_mutex);
    m_routes[path] = std::move(answer);
}

std::vector<ScriptedRequest> FakeImages::requests()
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

ScriptedAnswer FakeImages::handle(const ScriptedRequest& request)
{
    const std::string& target = request.target;
    {
        // Held only for the record and the lookup. If it lasted through the sleep below, /slow
        // requests would wait for one another and never overlap.
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
        auto route = m_routes.find(target);
        if (route != m_routes.end())
            return route->second;
    }
    if (target == "/png")
        return { 200, { { "Content-Type", "image/png" } }, png_bytes() };
    if (target == "/slow") {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        return { 200, { { "Content-Type", "image/png" } }, png_bytes() };
    }
    // "/status/" is 8 characters long, so /status/503 leaves "503" for the number.
    if (target.starts_with("/status/"))
        return { std::stoi(target.substr(8)), {}, "" };
    if (target.starts_with("/redirect?to="))
        return { 302, { { "Location", target.substr(13) } }, "" };
    if (target == "/chunked-endless")
        return { 200, { { "Content-Type", "image/png" } }, png_bytes().substr(0, 33),
            ScriptedAnswer::Body::EndlessChunked };
    return { 404, {}, "no such image" };
}
