// The fake Google as a program for the end-to-end test: `fake_google --port 0 --client-id ID
// --client-secret SECRET` prints the port it listens on, then serves until it is killed.
#include "tests/fakes/fake_google.hpp"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    unsigned short port = 0;
    std::string client_id, client_secret;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i];
        if (flag == "--port")
            port = static_cast<unsigned short>(std::stoi(argv[i + 1]));
        else if (flag == "--client-id")
            client_id = argv[i + 1];
        else if (flag == "--client-secret")
            client_secret = argv[i + 1];
    }
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    FakeGoogle google(client_id, client_secret, port);
    std::cout << google.port() << std::endl;
    int received = 0;
    sigwait(&stop_signals, &received);
    return 0;
}
