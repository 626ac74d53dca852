/*
 * Builds the settings and the app context on a short-lived thread with a larger, fixed stack while
 * the caller waits. The result passes through an optional on the caller's stack, which the thread
 * fills and the caller reads after the join.
 */
#include "app/context_thread.hpp"

#include "app/assets/embedded_assets.hpp"
#include "app/config/settings_loader.hpp"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <optional>

namespace {

constexpr std::size_t context_stack_size = 8 * 1024 * 1024;
constexpr const char* context_thread_name = "gen-app-context"; // Linux allows 15 bytes

Result<Configuration> generate_configuration()
{
    // Settings come first because the context is assembled from them.
    auto settings = load_settings();
    if (!settings)
        return settings.error();
    auto context = generate_app_context(embedded_assets(), *settings);
    if (!context)
        return context.error();
    return Configuration { std::move(*settings), std::move(*context) };
}

void* run_context_thread(void* result)
{
    auto& slot = *static_cast<std::optional<Result<Configuration>>*>(result);
    // An exception that left the thread's start function would end the program, so it becomes an
    // Error here.
    try {
        slot.emplace(generate_configuration());
    } catch (const std::exception& failure) {
        slot.emplace(Error { failure.what() });
    }
    return nullptr;
}

} // namespace

Result<Configuration> build_configuration()
{
    std::optional<Result<Configuration>> result;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, context_stack_size);
    pthread_t thread;
    int failed = pthread_create(&thread, &attributes, run_context_thread, &result);
    pthread_attr_destroy(&attributes);
    if (failed)
        return Error { std::string("unable to create thread with 8MiB stack: ") + std::strerror(failed) };
    pthread_setname_np(thread, context_thread_name);
    // The thread writes into `result` on this stack frame, so the function must not return before
    // the join.
    pthread_join(thread, nullptr);

    if (!result || !*result)
        return Error { "the generated context panicked during its creation: "
            + (result ? result->error().message : std::string("no result")) };
    return std::move(*result);
}
