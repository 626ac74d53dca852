/*
 * Gives the asset tests their fixture table, the raw fixture bytes to compare with, and header
 * lookup.
 */
#pragma once

#include "app/assets/app_protocol.hpp"

#include <fstream>
#include <sstream>
#include <string>

// The table embed_assets built from fixture_page/ (see CMakeLists.txt).
const EmbeddedAssets& fixture_assets();

inline std::string read_fixture(const std::string& relative)
{
    std::ifstream in(std::string(FIXTURE_DIR) + "/" + relative, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Matches the name exactly, including case. The result points into the response, so it must not
// outlive it.
inline const std::string* find_header(const AppProtocolResponse& response, std::string_view name)
{
    for (const auto& [key, value] : response.headers)
        if (key == name)
            return &value;
    return nullptr;
}
