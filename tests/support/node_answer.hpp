#pragma once

#include "tests/support/command_output.hpp"
#include "tests/support/temp_dir.hpp"

#include <nlohmann/json.hpp>

#include <fstream>
#include <string>

// Runs the JavaScript `script` with node, the path of a file holding `input` as JSON in
// process.argv[2]: node is the oracle of a differential test. Answers what the script printed,
// parsed as JSON, or a discarded value when it printed no JSON.
inline nlohmann::json node_answer(const std::string& script, const nlohmann::json& input)
{
    TempDir folder;
    auto inputs = folder.path() / "inputs.json";
    auto oracle = folder.path() / "oracle.js";
    std::ofstream(inputs) << input.dump();
    std::ofstream(oracle) << script;
    auto printed = command_output("node " + oracle.string() + " " + inputs.string());
    return nlohmann::json::parse(printed.text, nullptr, false);
}
