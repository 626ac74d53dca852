#pragma once

#include "commands/arg_list.hpp"

#include <string>

// The one argument of every command about one account: {accountId}.
inline constexpr ArgList<std::string> account_args { "accountId" };
