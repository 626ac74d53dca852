#pragma once

#include "commands/invocation.hpp"
#include "platform/task.hpp"

// The local model commands: the list of models the local Ollama server offers.
Task<void> run_list_ollama_models(Invocation invocation);
