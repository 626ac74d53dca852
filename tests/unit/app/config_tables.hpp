#pragma once

#include <nlohmann/json.hpp>

// The agent configuration's tables (config_tables.cpp).
nlohmann::ordered_json config_tables();
