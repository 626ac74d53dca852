#include "platform/test_env.hpp"

#include <cstdlib>

std::string test_env([[maybe_unused]] const char* name)
{
#ifdef TALLOWMERE_TEST_HOOKS
    if (const char* value = std::getenv(name))
        return value;
#endif
    return {};
}
