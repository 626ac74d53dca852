#pragma once

#include <string_view>

// Whether two texts are equal, in a time that depends on their lengths only, not on where they
// differ: for comparing a secret with what a peer sent.
bool constant_time_equal(std::string_view given, std::string_view expected);
