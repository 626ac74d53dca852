#pragma once

#include "tests/support/test_app.hpp"

#include <string>
#include <utility>

// The test app for the local model path: a resource folder of the test's choosing and the Ollama
// server at `ollama_origin`.
struct OllamaTestApp : TestApp {
    explicit OllamaTestApp(std::string ollama_origin = "http://127.0.0.1:9")
    {
        settings.ollama_origin = std::move(ollama_origin);
        paths.resource_dir = temp.path() / "resources";
        clock.set(1'735'787'045'678);
    }
};
