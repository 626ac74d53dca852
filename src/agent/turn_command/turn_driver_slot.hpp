#pragma once

#ifdef TALLOWMERE_TEST_HOOKS

#include "agent/turns/turn_outcome.hpp"
#include "base/locked.hpp"
#include "base/result.hpp"
#include "platform/task.hpp"

#include <functional>
#include <optional>
#include <string>

struct AgentToolContext;

// Test-hook builds only: a model side that stands in for the providers, so turns run without a
// model. Filled by a test directly, or at start-up by the scripted driver when a turn script is
// given; the turn command asks it before the real driver. Safe from any thread.
using TurnDriver
    = std::function<Task<Result<AgentTurnOutcome>>(const AgentToolContext& context, std::string content)>;

class TurnDriverSlot {
public:
    void fill(TurnDriver driver);
    void clear();
    std::optional<TurnDriver> driver() const;

private:
    Locked<std::optional<TurnDriver>> m_driver;
};

// The program's slot.
TurnDriverSlot& turn_driver_slot();

#endif
