// The Gmail thread-modify fake, the image fake and the one-click unsubscribe fake as one program for
// the end-to-end tests:
//   fake_gmail_modify --cert server.pem --key server.key
// prints "gmail <port>" (HTTPS), "images <port>" (plain HTTP) and "unsubscribe <origin>" (HTTPS),
// then one line "modify <thread id> <Authorization header>" per modify call it receives, one line
// "image <path> <User-Agent header>" per image request and one line "unsubscribe-request <method>
// <path>" per unsubscribe request, until SIGTERM.
#include "tests/fakes/fake_gmail_modify.hpp"
#include "tests/fakes/fake_images.hpp"
#include "tests/fakes/fake_unsubscribe.hpp"

#include <csignal>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

int main(int argc, char** argv)
{
    std::string certificate, key;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i];
        if (flag == "--cert")
            certificate = argv[i + 1];
        else if (flag == "--key")
            key = argv[i + 1];
    }
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    FakeGmailModify gmail(certificate, key);
    FakeImages images;
    FakeUnsubscribe unsubscribe(certificate, key);
    std::cout << "gmail " << gmail.port() << "\nimages " << images.port() << "\nunsubscribe "
              << unsubscribe.origin() << std::endl;
    std::mutex output; // one line at a time from both reporters
    std::thread reporter([&gmail, &output] {
        std::size_t reported = 0;
        for (;;) {
            if (!gmail.wait_for_calls(reported + 1, std::chrono::hours(24)))
                continue;
            auto calls = gmail.calls();
            std::lock_guard lock(output);
            for (; reported < calls.size(); ++reported)
                std::cout << "modify " << calls[reported].thread_id << " " << calls[reported].authorization
                          << std::endl;
        }
    });
    reporter.detach();
    std::thread image_reporter([&images, &output] {
        std::size_t reported = 0;
        for (;;) {
            auto requests = images.requests();
            {
                std::lock_guard lock(output);
                for (; reported < requests.size(); ++reported)
                    std::cout << "image " << requests[reported].target << " "
                              << requests[reported].header("User-Agent") << std::endl;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    image_reporter.detach();
    std::thread unsubscribe_reporter([&unsubscribe, &output] {
        std::size_t reported = 0;
        for (;;) {
            auto requests = unsubscribe.requests();
            {
                std::lock_guard lock(output);
                for (; reported < requests.size(); ++reported)
                    std::cout << "unsubscribe-request " << requests[reported].method << " "
                              << requests[reported].target << std::endl;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    unsubscribe_reporter.detach();
    int received = 0;
    sigwait(&stop_signals, &received);
    std::_Exit(0); // the reporter thread waits forever; nothing is left to flush
}
