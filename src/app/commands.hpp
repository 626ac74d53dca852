#pragma once

#include "commands/arg_list.hpp"
#include "commands/invocation.hpp"

#include <cstdint>

// get_client_id: the desktop application's OAuth client id (a build setting) as a JSON string.
// It has no body and reads no argument, so any payload, raw bytes included, gets the same answer.
void answer_get_client_id(Invocation&& invocation);

// check_storage_space: whether the page's storage can take a write of `bytes` (capped) now. The
// web engine writes local storage later and never tells the page of a failure, so the page asks
// after each save of what it must not lose. null, or the write's error text.
inline constexpr ArgList<std::uint64_t> check_storage_space_args { "bytes" };
void run_check_storage_space(Invocation&& invocation);
