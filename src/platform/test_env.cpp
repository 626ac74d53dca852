/*
 * Outside test-hook builds each lookup comes back empty, and that alone makes the millisecond
 * reader return its fallback.
 */
#include "platform/test_env.hpp"

#include "platform/environment.hpp"

#include <charconv>
#include <system_error>

std::string test_env([[maybe_unused]] const char* name)
{
#ifdef TALLOWMERE_TEST_HOOKS
    if (auto value = environment_value(name))
        return *value;
#endif
    return {};
}

std::chrono::milliseconds test_env_millis(const char* name, std::chrono::milliseconds fallback)
{
    auto text = test_env(name);
    long long value = 0;
    // Text after the number is ignored: "250ms" gives 250, while "abc" or an overflowing number
    // gives the fallback.
    if (!text.empty() && std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc())
        return std::chrono::milliseconds(value);
    return fallback;
}
