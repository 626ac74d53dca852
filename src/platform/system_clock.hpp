#pragma once

#include "platform/clock.hpp"

// The real wall clock; stateless, so one instance serves every thread.
class SystemClock final : public Clock {
public:
    std::uint64_t now_millis() const override;
};
