#pragma once

#include "base/result.hpp"
#include "commands/reply_shape.hpp"
#include "mail/unsubscribe_exec.hpp"
#include "platform/task.hpp"
#include "store/data_key.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Connection;
struct AppHandle;

// One unsubscribe suggestion as read back. Status texts: pending, completed, rejected.
struct AgentUnsubscribeSuggestion {
    std::string id;
    std::string status;
    std::optional<std::string> sender_name;
    std::string sender_email;
    std::optional<std::string> domain;
    std::optional<std::string> unsubscribe_url; // none when stored empty or blank
    std::string action;
    std::optional<std::string> reason;
    std::optional<std::string> source_thread_id;
    std::string created_at;
    std::string updated_at;
    std::optional<std::string> resolved_at;
};

inline constexpr std::array<std::string_view, 3> unsubscribe_suggestion_status_names { "pending", "completed",
    "rejected" };

// Its reply: every key always written.
constexpr auto reply_fields(const AgentUnsubscribeSuggestion*)
{
    using S = AgentUnsubscribeSuggestion;
    return reply_record<S>("AgentUnsubscribeSuggestion", field("id", &S::id),
        named("status", &S::status, { "UnsubscribeSuggestionStatus", unsubscribe_suggestion_status_names }),
        field("senderName", &S::sender_name), field("senderEmail", &S::sender_email),
        field("domain", &S::domain), field("unsubscribeUrl", &S::unsubscribe_url),
        named("action", &S::action, unsubscribe_actions), field("reason", &S::reason),
        field("sourceThreadId", &S::source_thread_id), field("createdAt", &S::created_at),
        field("updatedAt", &S::updated_at), field("resolvedAt", &S::resolved_at));
}
// The same keys and values for the agent tools, whose JSON writes keys in ascending order.
nlohmann::json to_tool_json(const AgentUnsubscribeSuggestion& suggestion);

// 64 lowercase hex digits: SHA-256 of the account key text followed by `address` trimmed and
// Unicode-lower-cased. A plain digest, so one sender has one key within one account.
std::string unsubscribe_sender_key(const AccountKey& key, std::string_view address);

// The account's suggestions whose status is exactly `status` ("pending" when none), most recently
// updated first, no limit; one row that cannot be opened fails the whole list.
Result<std::vector<AgentUnsubscribeSuggestion>> list_unsubscribe_suggestions(
    Connection& connection, const AccountKey& key, std::optional<std::string_view> status);

// Stores the agent's suggestion from its tool arguments (`senderEmail` required; `senderName`,
// `domain`, `unsubscribeUrl`, `reason`, `threadId` optional; JSON strings, trimmed, blank = absent),
// renewing the sender's pending suggestion when there is one. Returns the result object
// {action, domain, ok, reason, senderEmail, senderName, status, threadId, unsubscribeId, unsubscribeUrl}.
Result<nlohmann::json> create_unsubscribe_suggestion(Connection& connection, const AccountKey& key,
    std::optional<std::string_view> chat_id, std::optional<std::string_view> message_id,
    const nlohmann::json& arguments);

// The account's pending suggestion with this id, or "Unsubscribe suggestion not found.".
Result<AgentUnsubscribeSuggestion> find_pending_unsubscribe_suggestion(
    Connection& connection, const AccountKey& key, std::string_view suggestion_id);

// Resolves a pending suggestion as `status`; "Unsubscribe suggestion not found." when the account
// has no pending suggestion with this id.
Result<void> set_unsubscribe_suggestion_status(
    Connection& connection, const AccountKey& key, std::string_view suggestion_id, std::string_view status);

// The fields of one suggestion row as create_unsubscribe_suggestion writes them.
struct UnsubscribeSuggestionFields {
    std::optional<std::string> chat_id;
    std::optional<std::string> message_id;
    std::string sender_key;
    std::optional<std::string> sender_name;
    std::string sender_email;
    std::optional<std::string> domain;
    std::string unsubscribe_url; // empty when the agent gave none
    std::optional<std::string> reason;
    std::optional<std::string> source_thread_id;
};

// The write behind create_unsubscribe_suggestion: renews the row `reused_id` only while it is still
// pending (in the same statement, so a row resolved since it was looked up is never rewritten);
// otherwise inserts a fresh `unsub` row. Returns the id written.
Result<std::string> write_unsubscribe_suggestion(Connection& connection, const AccountKey& key,
    const std::optional<std::string>& reused_id, const UnsubscribeSuggestionFields& fields,
    const std::string& stamp);

// Command bodies. Each opens the database and derives the account key first.
Result<std::vector<AgentUnsubscribeSuggestion>> list_agent_unsubscribe(
    const AppHandle& app, std::string_view account_id, std::optional<std::string_view> status);
Result<void> reject_agent_unsubscribe(
    const AppHandle& app, std::string_view account_id, std::string_view suggestion_id);
// Runs on the async run time; its database work runs on the blocking pool. While one approval
// carries a suggestion out, that suggestion answers every other approval and rejection with
// "Unsubscribe suggestion not found.", so it is carried out at most once.
Task<Result<void>> approve_agent_unsubscribe(const AppHandle& app, std::string account_id,
    std::string suggestion_id, std::optional<std::string> unsubscribe_url, std::optional<std::string> action);
