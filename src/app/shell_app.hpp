#pragma once

#include "agent/tools/executor.hpp"
#include "app/main_window.hpp"
#include "app/shell_plugins.hpp"
#include "base/result.hpp"
#include "platform/instance_claim.hpp"
#include "platform/settings.hpp"

#include <memory>

// What start-up hands the shell: the settings of the build (and, in test-hook builds, of the test
// environment), the compiled-in configuration, built on the context thread, and what runs the
// agent's Gmail tools.
struct ShellConfig {
    Settings settings;
    AppContext context;
    Automation automation = Automation::Off;
    GmailToolRunner gmail_tools;
    InstanceClaim instance; // this copy's hold on the data folder; later starts call on it
};

enum class AfterLoop { Exit, Restart };

// The running application: the platform services, the AppHandle every command receives, the
// command thread, the page's script queue and event hub, and the window. Built and run on the GTK
// main thread, which it keeps until an exit request (window closed, SIGTERM/SIGINT, restart).
class ShellApp {
public:
    // Error: why the application could not be built (start-up ends with exit code 101).
    static Result<std::unique_ptr<ShellApp>> build(ShellConfig config);
    ~ShellApp();

    // Shows the window and runs the GTK loop until the exit request has stopped the worker.
    AfterLoop run();

    struct Impl;
    explicit ShellApp(std::unique_ptr<Impl> impl);

private:
    std::unique_ptr<Impl> m_impl;
};
