#pragma once

#include <string_view>

// Gmail thread ids are 1–128 ASCII letters or digits. The id goes into a Gmail URL path sent with
// the user's token, so anything else ("../messages/X/trash?") is refused rather than escaped.
bool is_valid_thread_id(std::string_view thread_id);
