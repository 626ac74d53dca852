#include "agent/providers/ollama/commands.hpp"

#include "agent/providers/ollama/models.hpp"
#include "commands/args.hpp"
#include "commands/reply.hpp"

Task<void> run_list_ollama_models(Invocation invocation)
{
    auto models = co_await list_ollama_models(command_app_handle(invocation));
    respond(invocation.reply, models);
}
