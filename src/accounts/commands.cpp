/*
 * Connects the account, sign-in and token commands to the functions that do the work. Each one
 * takes the invocation's arguments and app handle, calls the operation and passes the outcome to
 * the reply. Commands that only touch the credential store run to completion on the calling
 * thread, apart from the authentication check, which moves to the blocking pool. The others return
 * a task.
 */
#include "accounts/commands.hpp"

#include "accounts/accounts.hpp"
#include "accounts/oauth.hpp"
#include "accounts/tokens.hpp"
#include "commands/answer.hpp"
#include "platform/app_handle.hpp"
#include "platform/runtime.hpp"

void run_list_accounts(Invocation&& invocation)
{
    respond(invocation.reply, list_accounts(command_app_handle(invocation).credentials));
}

void run_get_active_account(Invocation&& invocation)
{
    respond(invocation.reply, get_active_account(command_app_handle(invocation).credentials));
}

void run_switch_account(Invocation&& invocation)
{
    answer_with_args(invocation, account_args,
        [](AppHandle& app, std::string& account_id) { return switch_account(app.credentials, account_id); });
}

void run_logout(Invocation&& invocation)
{
    answer_with_args(invocation, account_args,
        [](AppHandle& app, std::string& account_id) { return logout(app.credentials, account_id); });
}

Task<void> run_is_authenticated(Invocation invocation)
{
    // The lambda may borrow this reference because the coroutine owns the invocation and stays
    // suspended until the pool is done. The answer is a plain boolean with no error branch, since
    // is_authenticated turns failures into false.
    const auto& app = command_app_handle(invocation);
    bool authenticated
        = co_await app.runtime.on_blocking_pool([&] { return is_authenticated(app.credentials); });
    respond_json(invocation.reply, nlohmann::ordered_json(authenticated));
}

Task<void> run_start_auth_flow(Invocation invocation)
{
    return answer_with_args_async(std::move(invocation), start_auth_flow_args,
        [](AppHandle& app, std::string& code_verifier, std::string& code_challenge) {
            return start_auth_flow(app, std::move(code_verifier), std::move(code_challenge));
        });
}

Task<void> run_exchange_code(Invocation invocation)
{
    return answer_with_args_async(std::move(invocation), exchange_code_args,
        [](AppHandle& app, std::string& code, std::string& code_verifier, std::string& redirect_uri) {
            return exchange_authorization_code(
                app, std::move(code), std::move(code_verifier), std::move(redirect_uri));
        });
}

Task<void> run_get_access_token(Invocation invocation)
{
    return answer_with_args_async(std::move(invocation), get_access_token_args,
        [](AppHandle& app, std::string& account_id, std::optional<std::string>& refused_token) {
            // A refused token means the stored one cannot simply be handed out again, even if its
            // expiry lies ahead, so it takes the renewal path.
            if (refused_token)
                return renew_refused_access_token(
                    app, std::move(account_id), Secret(std::move(*refused_token)));
            return get_valid_access_token(app, std::move(account_id));
        });
}
