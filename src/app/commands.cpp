#include "app/commands.hpp"

#include "commands/answer.hpp"
#include "commands/args.hpp"
#include "commands/reply.hpp"
#include "platform/app_handle.hpp"
#include "platform/app_paths.hpp"
#include "platform/files.hpp"
#include "platform/settings.hpp"

#include <algorithm>

void answer_get_client_id(Invocation&& invocation)
{
    respond_json(invocation.reply, nlohmann::json(command_app_handle(invocation).settings.oauth_client_id));
}

namespace {

// More than the web engine lets one page keep: a larger ask would only write for nothing.
constexpr std::uint64_t most_checked_bytes = 8 * 1024 * 1024;

}

void run_check_storage_space(Invocation&& invocation)
{
    answer_with_args(invocation, check_storage_space_args, [](AppHandle& app, std::uint64_t bytes) {
        return check_room_for(app.paths.webview_dir(), std::min(bytes, most_checked_bytes));
    });
}
