#include "app/process_restart.hpp"

#include "platform/environment.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

std::string g_install_path;
std::vector<std::string> g_arguments;

} // namespace

void record_launch(int argc, char** argv)
{
    std::error_code error;
    g_install_path = std::filesystem::canonical("/proc/self/exe", error).string();
    g_arguments.assign(argv, argv + argc);
}

std::filesystem::path recorded_install_path()
{
    return g_install_path;
}

void restart_program()
{
    std::vector<char*> argv;
    for (auto& argument : g_arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // The new run starts as the user started this one and sets its own WebKit values again.
    auto environment = child_environment();
    auto envp = exec_array(environment);
    std::fflush(nullptr);
    // Nothing of this run may leak into the next one: sockets, pipes to the worker, the keyring bus.
    close_range(3, ~0U, 0);
    // A blocked signal stays blocked across exec; the new run starts with none.
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    execve(g_install_path.c_str(), argv.data(), envp.data());
    std::fprintf(
        stderr, "tallowmere: could not start %s again: %s\n", g_install_path.c_str(), std::strerror(errno));
}
