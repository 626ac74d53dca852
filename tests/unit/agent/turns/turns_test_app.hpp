#pragma once

#include "tests/support/test_app.hpp"

// The test app with the clock at the first of January 2025.
struct TurnsTestApp : TestApp {
    TurnsTestApp() { clock.set(1'735'689'600'000); }
};
