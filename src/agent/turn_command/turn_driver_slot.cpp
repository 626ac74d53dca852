#include "agent/turn_command/turn_driver_slot.hpp"

#ifdef TALLOWMERE_TEST_HOOKS

void TurnDriverSlot::fill(TurnDriver driver)
{
    std::lock_guard lock(m_mutex);
    m_driver = std::move(driver);
}

void TurnDriverSlot::clear()
{
    std::lock_guard lock(m_mutex);
    m_driver.reset();
}

std::optional<TurnDriver> TurnDriverSlot::driver() const
{
    std::lock_guard lock(m_mutex);
    return m_driver;
}

TurnDriverSlot& turn_driver_slot()
{
    static TurnDriverSlot slot;
    return slot;
}

#endif
