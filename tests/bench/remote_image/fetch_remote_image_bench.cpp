// Fetches a 5 MiB image from the loopback fake and prints the time and the growth of the process's
// peak memory (goal: at most 3 × the image size). The fake runs in a child process so that its own
// copy of the image does not count. Passes unless the fetch itself fails.

#include "mail/remote_image.hpp"
#include "tests/fakes/fake_images.hpp"
#include "tests/unit/mail/mail_test_app.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

constexpr std::size_t image_bytes = 5 * 1024 * 1024;

// A /proc/self/status figure in KiB ("VmRSS", "VmHWM").
long status_kib(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(line.find(':') + 1));
    return -1;
}

[[noreturn]] void serve_image_in_child(int port_pipe)
{
    FakeImages images;
    std::string body(image_bytes, '\x5A');
    body.replace(0, 33, FakeImages::png_bytes().substr(0, 33)); // a 1×1 PNG's header
    images.serve("/big.png", { 200, { { "Content-Type", "image/png" } }, body });
    unsigned short port = images.port();
    (void)!write(port_pipe, &port, sizeof port);
    close(port_pipe);
    pause();
    _exit(0);
}

} // namespace

int main()
{
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        return 1;
    pid_t child = fork(); // before any thread exists in this process
    if (child == 0)
        serve_image_in_child(pipe_ends[1]);
    close(pipe_ends[1]);
    unsigned short port = 0;
    if (read(pipe_ends[0], &port, sizeof port) != sizeof port)
        return 1;

    int failures = 0;
    {
        MailTestApp t;
        t.settings.test_allow_loopback = true;
        std::string url = "http://127.0.0.1:" + std::to_string(port) + "/big.png";
        (void)t.run(fetch_remote_image(t.handle, url)); // warms up libcurl and the run time

        std::ofstream("/proc/self/clear_refs") << "5"; // resets the peak (VmHWM) to the current size
        long rss_before = status_kib("VmRSS:");
        auto started = std::chrono::steady_clock::now();
        auto image = t.run(fetch_remote_image(t.handle, url));
        auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started);
        long peak_after = status_kib("VmHWM:");
        if (!image) {
            std::printf("fetch failed: %s\n", image.error().message.c_str());
            failures = 1;
        } else {
            double growth_mib = (peak_after - rss_before) / 1024.0;
            std::printf("fetch_remote_image of %zu bytes: %.1f ms, %zu bytes kept\n", image_bytes,
                elapsed.count(), image->bytes.size());
            std::printf("peak memory growth: %.2f MiB = %.2f x the image size (goal <= 3.00)\n", growth_mib,
                growth_mib * 1024 * 1024 / image_bytes);
        }
    }
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    return failures;
}
