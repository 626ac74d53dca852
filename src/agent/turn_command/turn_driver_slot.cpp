/*
 * Keeps an optional replacement driver behind a lock and hands out copies, so a turn goes on with
 * its driver even when the slot is refilled or cleared.
 */
#include "agent/turn_command/turn_driver_slot.hpp"

#ifdef TALLOWMERE_TEST_HOOKS

void TurnDriverSlot::fill(TurnDriver driver)
{
    m_driver.with([&](std::optional<TurnDriver>& slot) { slot = std::move(driver); });
}

void TurnDriverSlot::clear()
{
    m_driver.with([](std::optional<TurnDriver>& slot) { slot.reset(); });
}

std::optional<TurnDriver> TurnDriverSlot::driver() const
{
    return m_driver.with([](const std::optional<TurnDriver>& slot) { return slot; });
}

TurnDriverSlot& turn_driver_slot()
{
    static TurnDriverSlot slot;
    return slot;
}

#endif
