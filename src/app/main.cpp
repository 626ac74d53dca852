// Tallowmere: start-up and shutdown of the program.

#include "agent/tools/gmail_tools.hpp"
#include "app/context_thread.hpp"
#include "app/exit_steps.hpp"
#include "app/process_restart.hpp"
#include "app/shell_app.hpp"
#include "app/web_process_environment.hpp"
#include "platform/app_paths.hpp"
#include "platform/instance_claim.hpp"

#ifdef TALLOWMERE_TEST_HOOKS
#include "agent/turn_command/scripted_driver.hpp"
#endif

#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <variant>

namespace {

constexpr int startup_failure = 101;

[[noreturn]] void fail_startup(const std::string& message)
{
    std::fprintf(stderr, "tallowmere: %s\n", message.c_str());
    std::fflush(nullptr);
    _exit(startup_failure);
}

Automation automation_requested(int argc, char** argv)
{
#ifdef TALLOWMERE_TEST_HOOKS
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--automation") == 0)
            return Automation::On;
    }
#else
    (void)argc;
    (void)argv;
#endif
    return Automation::Off; // a release build cannot be driven from outside
}

// A copy already running on our data folder comes to the front and this start ends; a copy that
// is ending is waited for.
InstanceClaim claim_our_data_folder()
{
    auto paths = resolve_app_paths();
    if (!paths)
        fail_startup(paths.error().message);
    auto data_dir = paths->ensure_data_dir();
    if (!data_dir)
        fail_startup(data_dir.error().message);
    auto claim = claim_data_folder(*data_dir, std::chrono::seconds(15));
    if (!claim)
        fail_startup(claim.error().message);
    if (std::holds_alternative<HandedOver>(*claim)) {
        std::fprintf(
            stderr, "tallowmere: already running on %s; its window is in front\n", data_dir->c_str());
        std::fflush(nullptr);
        _exit(0);
    }
    return std::move(std::get<InstanceClaim>(*claim));
}

} // namespace

int main(int argc, char** argv)
{
    record_launch(argc, argv);
    prepare_web_process_environment();
    // A peer that closes a socket or pipe early must fail the write, not end the program.
    std::signal(SIGPIPE, SIG_IGN);
#ifdef TALLOWMERE_TEST_HOOKS
    if (auto scripted = install_turn_script_from_environment(); !scripted)
        fail_startup(scripted.error().message);
#endif
    auto automation = automation_requested(argc, argv);

    auto configuration = build_configuration();
    if (!configuration)
        fail_startup(configuration.error().message);

    auto instance = claim_our_data_folder();

    if (!gtk_init_check(&argc, &argv))
        fail_startup("Failed to setup app: cannot open the display");
    auto app = ShellApp::build(
        // The executor reaches Gmail only through the runner it is given; tests give it their own.
        { std::move(configuration->settings), std::move(configuration->context), automation,
            execute_gmail_tool, std::move(instance) });
    if (!app)
        fail_startup("failed to build the application: " + app.error().message);

    auto after = (*app)->run();
    // The second stop of the shutdown finds the slot empty unless a worker started meanwhile.
    stop_worker_for(ExitStep::Exit);
    if (after == AfterLoop::Restart) {
        restart_program();
        _exit(1); // the restart failed: not a clean exit
    }
    // Leave without running destructors: threads of the run time may still hold work, and
    // nothing of it needs to finish.
    std::fflush(nullptr);
    _exit(0);
}
