#pragma once

#include "base/result.hpp"
#include "commands/reply_shape.hpp"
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

// Its reply: family and parameterSize null when unknown.
constexpr auto reply_fields(const OllamaModelSummary*)
{
    using M = OllamaModelSummary;
    return reply_record<M>("OllamaModelSummary", field("name", &M::name), field("model", &M::model),
        field("family", &M::family), field("parameterSize", &M::parameter_size));
}

// The summaries of an /api/tags body in its order; an entry without name and model is left out.
// Error: "Could not read Ollama models: {what is wrong}".
Result<std::vector<OllamaModelSummary>> read_ollama_models(std::string_view body);

// Asks <ollama origin>/api/tags, within 2 seconds. Errors: "Ollama is not reachable.", "Ollama
// returned {status}.", "Could not read Ollama models: {}".
Task<Result<std::vector<OllamaModelSummary>>> list_ollama_models(const AppHandle& app);
