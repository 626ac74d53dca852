/*
 * Answers an invocation with the model list, handing back answer_async's task directly instead of
 * awaiting it.
 */
#include "agent/providers/ollama/commands.hpp"

#include "agent/providers/ollama/models.hpp"
#include "commands/answer.hpp"

Task<void> run_list_ollama_models(Invocation invocation)
{
    return answer_async(std::move(invocation), [](AppHandle& app) { return list_ollama_models(app); });
}
