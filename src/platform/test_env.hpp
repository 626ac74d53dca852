#pragma once

#include <chrono>
#include <functional>
#include <string>

// Reads a variable of the environment; empty when it is not set. The program passes a reader of
// its own environment, tests one of their own.
using EnvironmentLookup = std::function<std::string(const char*)>;

// The value of a test switch from the environment, in test-hook builds only; empty in every other
// build, so a release binary reads no test variable. Callers name the variable only inside
// `#ifdef TALLOWMERE_TEST_HOOKS` (or through TEST_TUNABLE_MILLIS below), which keeps the names out
// of release binaries too.
std::string test_env(const char* name);

// A test switch read as a whole number of milliseconds; `fallback` when it is unset or not a number.
std::chrono::milliseconds test_env_millis(const char* name, std::chrono::milliseconds fallback);

// A time limit or interval that a test may shorten: in test-hook builds `variable` read with
// test_env_millis, in every other build `fallback` alone, with the variable's name left out of the
// binary. Written once here, so no caller needs an #ifdef of its own.
#ifdef TALLOWMERE_TEST_HOOKS
#define TEST_TUNABLE_MILLIS(variable, fallback) test_env_millis(variable, fallback)
#else
#define TEST_TUNABLE_MILLIS(variable, fallback) built_in_millis(fallback)
#endif

// What TEST_TUNABLE_MILLIS is outside test-hook builds.
constexpr std::chrono::milliseconds built_in_millis(std::chrono::milliseconds value)
{
    return value;
}
