#pragma once

#include <chrono>
#include <string>

// The value of a test switch from the environment, in test-hook builds only; empty in every other
// build, so a release binary reads no test variable. Callers name the variable only inside
// `#ifdef TALLOWMERE_TEST_HOOKS`, which keeps the names out of release binaries too.
std::string test_env(const char* name);

// A test switch read as a whole number of milliseconds; `fallback` when it is unset or not a number.
std::chrono::milliseconds test_env_millis(const char* name, std::chrono::milliseconds fallback);
