#include "commands/dispatch.hpp"

#include "platform/app_handle.hpp"
#include "platform/runtime.hpp"

#ifdef TALLOWMERE_TEST_HOOKS
#include "commands/reply_conformance.hpp"
#endif

#include <cassert>

bool run_command_row(const CommandRow* row, Invocation&& invocation)
{
    if (row == nullptr)
        return false;
#ifdef TALLOWMERE_TEST_HOOKS
    if (row->reply != nullptr)
        invocation.reply = shape_checked(std::move(invocation.reply), std::string(row->name), row->reply);
#endif
    if (row->run_sync) {
        row->run_sync(std::move(invocation));
        return true;
    }
    // The task takes the whole invocation (payload included, uncopied) and answers when it ends;
    // nothing joins or cancels it, so it finishes even when the page has stopped waiting.
    assert(invocation.app != nullptr);
    Runtime& runtime = invocation.app->runtime;
    runtime.spawn(row->run_async(std::move(invocation)));
    return true;
}
