#pragma once

#include "app/config/app_context.hpp"
#include "base/result.hpp"
#include "platform/settings.hpp"

// The configuration of this run: the build's settings and the compiled-in AppContext.
struct Configuration {
    Settings settings;
    AppContext context;
};

// Builds the configuration on a thread of its own, "gen-app-context", with an 8 MiB stack (the
// main thread's stack is not used for it), and waits for it to end. The error is start-up's one
// message: "unable to create thread with 8MiB stack: …", or that the context failed to build.
Result<Configuration> build_configuration();
