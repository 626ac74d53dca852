#include "app/commands.hpp"

#include "commands/args.hpp"
#include "commands/reply.hpp"
#include "platform/app_handle.hpp"
#include "platform/settings.hpp"

void answer_get_client_id(Invocation&& invocation)
{
    respond_json(invocation.reply, nlohmann::json(command_app_handle(invocation).settings.oauth_client_id));
}
