#pragma once

#include "accounts/account_args.hpp"
#include "commands/arg_list.hpp"
#include "commands/invocation.hpp"
#include "platform/task.hpp"

#include <optional>
#include <string>

inline constexpr ArgList<std::string, std::string> start_auth_flow_args { "codeVerifier", "codeChallenge" };
inline constexpr ArgList<std::string, std::string, std::string> exchange_code_args { "code", "codeVerifier",
    "redirectUri" };
// With `refusedToken`, the token Gmail refused: a renewed one (renew_refused_access_token).
inline constexpr ArgList<std::string, std::optional<std::string>> get_access_token_args { "accountId",
    "refusedToken" };

// The account, sign-in and token commands. The sync ones run on the shell's command thread
// (the credential store may block there, never on the GTK thread); the rest are tasks.
void run_list_accounts(Invocation&& invocation);
void run_get_active_account(Invocation&& invocation);
void run_switch_account(Invocation&& invocation);
void run_logout(Invocation&& invocation);
Task<void> run_is_authenticated(Invocation invocation);
Task<void> run_start_auth_flow(Invocation invocation);
Task<void> run_exchange_code(Invocation invocation);
Task<void> run_get_access_token(Invocation invocation);
