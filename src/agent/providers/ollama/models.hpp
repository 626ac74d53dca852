#pragma once

#include "base/result.hpp"
#include "platform/task.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct AppHandle;

// One model the local Ollama server offers, as the page's setup lists it.
struct OllamaModelSummary {
    std::string name;
    std::string model;
    std::optional<std::string> family;
    std::optional<std::string> parameter_size;
};

// {name, model, family, parameterSize}, the last two null when unknown.
nlohmann::ordered_json to_reply_json(const OllamaModelSummary& summary);

// The summaries of an /api/tags body in its order; an entry without name and model is left out.
// Error: "Could not read Ollama models: {what is wrong}".
Result<std::vector<OllamaModelSummary>> read_ollama_models(std::string_view body);

// Asks <ollama origin>/api/tags, within 2 seconds. Errors: "Ollama is not reachable.", "Ollama
// returned {status}.", "Could not read Ollama models: {}".
Task<Result<std::vector<OllamaModelSummary>>> list_ollama_models(const AppHandle& app);
