#include "accounts/commands.hpp"

#include "accounts/accounts.hpp"
#include "accounts/oauth.hpp"
#include "accounts/tokens.hpp"
#include "commands/args.hpp"
#include "commands/reply.hpp"
#include "platform/app_handle.hpp"
#include "platform/runtime.hpp"

void run_list_accounts(Invocation&& invocation)
{
    respond_json(invocation.reply, reply_json(load_accounts(command_app_handle(invocation).credentials)));
}

void run_get_active_account(Invocation&& invocation)
{
    respond_json(
        invocation.reply, reply_json(get_active_account(command_app_handle(invocation).credentials)));
}

void run_switch_account(Invocation&& invocation)
{
    auto args = read_args<std::string>(invocation, { "accountId" });
    if (!args)
        return invocation.reply.reject(args.error().message);
    respond(invocation.reply, switch_account(command_app_handle(invocation).credentials, std::get<0>(*args)));
}

void run_logout(Invocation&& invocation)
{
    auto args = read_args<std::string>(invocation, { "accountId" });
    if (!args)
        return invocation.reply.reject(args.error().message);
    respond(invocation.reply, logout(command_app_handle(invocation).credentials, std::get<0>(*args)));
}

Task<void> run_is_authenticated(Invocation invocation)
{
    const auto& app = command_app_handle(invocation);
    co_await app.runtime.to_blocking_pool();
    bool authenticated = is_authenticated(app.credentials);
    co_await app.runtime.back_to_tasks();
    respond_json(invocation.reply, nlohmann::ordered_json(authenticated));
}

Task<void> run_start_auth_flow(Invocation invocation)
{
    auto args = read_args<std::string, std::string>(invocation, { "codeVerifier", "codeChallenge" });
    if (!args) {
        invocation.reply.reject(args.error().message);
        co_return;
    }
    auto& [code_verifier, code_challenge] = *args;
    auto started = co_await start_auth_flow(
        command_app_handle(invocation), std::move(code_verifier), std::move(code_challenge));
    respond(invocation.reply, started);
}

Task<void> run_exchange_code(Invocation invocation)
{
    auto args = read_args<std::string, std::string, std::string>(
        invocation, { "code", "codeVerifier", "redirectUri" });
    if (!args) {
        invocation.reply.reject(args.error().message);
        co_return;
    }
    auto& [code, code_verifier, redirect_uri] = *args;
    auto account = co_await exchange_authorization_code(
        command_app_handle(invocation), std::move(code), std::move(code_verifier), std::move(redirect_uri));
    respond(invocation.reply, account);
}

Task<void> run_get_access_token(Invocation invocation)
{
    auto args = read_args<std::string>(invocation, { "accountId" });
    if (!args) {
        invocation.reply.reject(args.error().message);
        co_return;
    }
    auto token
        = co_await get_valid_access_token(command_app_handle(invocation), std::move(std::get<0>(*args)));
    respond(invocation.reply, token);
}
