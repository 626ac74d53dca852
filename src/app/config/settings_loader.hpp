#pragma once

#include "base/result.hpp"
#include "platform/settings.hpp"
#include "platform/test_env.hpp"

// The build's settings (config/build_settings.hpp) and, in test-hook builds only, the overrides
// from the environment. A bad origin is an Error, and start-up fails with it.
Result<Settings> load_settings();

// The same with a given environment (tests). Without test hooks the lookup is never called.
Result<Settings> load_settings(const EnvironmentLookup& environment);
