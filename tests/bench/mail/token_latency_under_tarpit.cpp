// How long the page waits for an access token while a mail's images hang on a server that accepts
// and never answers (goal: under 50 ms). Eight image fetches start first; the app's own thread
// counts are used. Prints the median and the worst of 20 token calls; passes unless a call fails.

#include "accounts/accounts.hpp"
#include "accounts/tokens.hpp"
#include "mail/remote_image.hpp"
#include "tests/fakes/tarpit_server.hpp"
#include "tests/support/test_app.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr int hanging_images = 8;
constexpr int token_calls = 20;
constexpr const char* account = "gmail:bench@example.com";

Task<void> fetch_and_forget(const AppHandle& app, std::string url)
{
    (void)co_await fetch_remote_image(app, std::move(url));
}

double milliseconds(std::chrono::steady_clock::duration elapsed)
{
    return std::chrono::duration<double, std::milli>(elapsed).count();
}

} // namespace

int main()
{
    TarpitServer tarpit;
    TestApp app({ .tasks = 4, .blocking = 4 }); // as the app starts it
    app.settings.test_allow_loopback = true;
    (void)save_tokens(app.credentials, account,
        TokenData { Secret("access"), Secret("refresh"), app.clock.now_millis() + 3'600'000 });

    for (int n = 0; n < hanging_images; ++n)
        app.runtime.spawn(
            fetch_and_forget(app.handle, tarpit.origin() + "/image-" + std::to_string(n) + ".png"));
    for (int waited = 0; tarpit.accepted_connections() < 6 && waited < 200; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    std::vector<double> latencies;
    for (int n = 0; n < token_calls; ++n) {
        auto started = std::chrono::steady_clock::now();
        auto token = app.run(get_valid_access_token(app.handle, account));
        latencies.push_back(milliseconds(std::chrono::steady_clock::now() - started));
        if (!token) {
            std::printf("get_valid_access_token failed: %s\n", token.error().message.c_str());
            return 1;
        }
    }
    std::ranges::sort(latencies);
    std::printf("token latency while %d image fetches hang on a tarpit (%zu connections held): "
                "median %.3f ms, worst %.3f ms (goal: under 50 ms)\n",
        hanging_images, tarpit.accepted_connections(), latencies[latencies.size() / 2], latencies.back());
    app.runtime.stop(); // the hanging fetches end at their low-speed limit
    return 0;
}
