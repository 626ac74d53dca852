#pragma once

#include "store/db.hpp"

#include <span>

// The agent store's schema steps in the order they are applied: 0000_agent_core, 0001_agent_rule,
// 0002_agent_unsubscribe, 0003_agent_unsubscribe_action.
std::span<const Migration> agent_migrations();
