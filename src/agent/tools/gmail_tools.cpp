#include "agent/tools/gmail_tools.hpp"

#include "accounts/tokens.hpp"
#include "agent/tools/catalogue.hpp"
#include "agent/turns/cancel_signal.hpp"
#include "agent/turns/tool_context.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "mail/gmail/client.hpp"
#include "mail/net/http_status.hpp"

#include <stop_token>

using nlohmann::json;

namespace {

constexpr std::size_t error_body_limit = 1200;

Result<std::string> read_answer(const HttpResponse& response)
{
    auto body = utf8_sanitize(response.body);
    if (response.status < 200 || response.status > 299)
        return Error { "Gmail returned HTTP " + std::to_string(response.status) + " "
            + std::string(reason_phrase(response.status)) + ": "
            + truncate_with_ellipsis(body, error_body_limit) };
    try {
        return json::parse(body).dump(-1, ' ', false, json::error_handler_t::replace);
    } catch (const json::exception& failure) {
        return Error { std::string("Gmail response was invalid: ") + failure.what() };
    }
}

Task<Result<HttpResponse>> send_call(
    const AppHandle& app, Secret token, GmailCall call, GmailCallLimits limits)
{
    auto response = co_await send_gmail_call(app, std::move(token), std::move(call), limits);
    if (!response)
        co_return Error { "Gmail request failed: " + response.error().message };
    co_return response;
}

// Ends when the turn is cancelled, after asking the token refresh to stop; a refresh that races it
// then ends within libcurl's next progress check.
Task<Result<Secret>> stop_on_cancel(CancelReceiver receiver, std::stop_source& stop)
{
    auto how = co_await wait_cancel(std::move(receiver));
    stop.request_stop();
    co_return cancel_error(how);
}

// The account's current token or, given the one Gmail refused, a renewed one.
Task<Result<Secret>> access_token_for(const AgentToolContext& context, const Secret* refused = nullptr)
{
    using namespace boost::asio::experimental::awaitable_operators;
    std::stop_source stop;
    auto token = refused
        ? renew_refused_access_token(context.app, context.account_id, *refused, stop.get_token())
        : get_valid_access_token(context.app, context.account_id, stop.get_token());
    auto winner = co_await (std::move(token) || stop_on_cancel(context.cancel, stop));
    co_return winner.index() == 0 ? std::move(std::get<0>(winner)) : std::move(std::get<1>(winner));
}

}

Task<Result<std::string>> execute_gmail_tool(
    const AgentToolContext& context, const AgentToolDefinition& definition, const json& arguments)
{
    auto token = co_await access_token_for(context);
    if (!token)
        co_return token.error();
    // A definition the catalogue did not make may name no request.
    auto request = definition.handling.gmail_request;
    if (!request)
        co_return Error { "No Gmail tool implementation for " + std::string(definition.name) };
    auto call = request(arguments);
    if (!call)
        co_return call.error();
    GmailCallLimits limits { context.timings.gmail_connect, context.timings.gmail_request };
    auto response = co_await race_cancel(send_call(context.app, *token, *call, limits), context.cancel);
    // A refused token (revoked, or expired early against a clock that runs behind) is renewed at
    // once and the call sent once more; Gmail did nothing with the refused one.
    if (response && response->status == 401) {
        auto renewed = co_await access_token_for(context, &*token);
        if (!renewed)
            co_return renewed.error();
        response = co_await race_cancel(
            send_call(context.app, std::move(*renewed), std::move(*call), limits), context.cancel);
    }
    if (!response)
        co_return response.error();
    co_return read_answer(*response);
}
