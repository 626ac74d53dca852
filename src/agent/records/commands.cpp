/*
 * Connects the page's commands to the store functions that carry them out. Each handler passes its
 * invocation, an argument list and a callback to an answering helper; the callback's parameters
 * after the app follow the list's order and types, and what it returns is the outcome to answer
 * with. The synchronous handlers can lend views of their arguments to the store, while approval
 * returns a task and gives its arguments away.
 */
#include "agent/records/commands.hpp"

#include "agent/records/account_records.hpp"
#include "agent/records/action_item.hpp"
#include "agent/records/activity.hpp"
#include "agent/records/chat.hpp"
#include "agent/records/config_record.hpp"
#include "agent/records/config_store.hpp"
#include "agent/records/message.hpp"
#include "agent/records/suggestion.hpp"
#include "commands/answer.hpp"

namespace {

// The result points into text, so it is valid only while that string lives and is unchanged.
// Absent stays absent, but an empty string becomes a present, empty view, and the store function
// decides whether the two differ.
std::optional<std::string_view> view(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    return std::string_view(*text);
}

// Shared by resolve and dismiss, which read the same arguments and differ only in the status they
// set.
void set_item_status(Invocation&& invocation, AgentActionItemStatus status)
{
    // status is captured by value, so the callback does not depend on this function's parameter.
    answer_with_args(
        invocation, account_record_args, [status](AppHandle& app, std::string& account_id, std::string& id) {
            return set_action_item_status(app, account_id, id, status);
        });
}

} // namespace

void run_list_chat(Invocation&& invocation)
{
    answer_with_args(invocation, account_args,
        [](AppHandle& app, std::string& account_id) { return list_chat(app, account_id); });
}

void run_create_chat_record(Invocation&& invocation)
{
    // A missing title is passed on as absent, and insert_chat then stores "New chat", as it does
    // for a blank one.
    answer_with_args(invocation, create_chat_record_args,
        [](AppHandle& app, std::string& account_id, std::optional<std::string>& title) {
            return create_chat_record(app, account_id, view(title));
        });
}

void run_rename_chat(Invocation&& invocation)
{
    // Here the title is a required argument, and a blank one is refused by rename_chat, not
    // replaced by the default.
    answer_with_args(invocation, rename_chat_args,
        [](AppHandle& app, std::string& account_id, std::string& chat_id, std::string& title) {
            return rename_chat(app, account_id, chat_id, title);
        });
}

void run_delete_chat(Invocation&& invocation)
{
    // account_chat_args and account_record_args have the same types but different keys, "chatId"
    // and "id". Exchanging them would still compile, and the command would then look for the wrong
    // key.
    answer_with_args(
        invocation, account_chat_args, [](AppHandle& app, std::string& account_id, std::string& chat_id) {
            return delete_chat(app, account_id, chat_id);
        });
}

void run_add_message(Invocation&& invocation)
{
    // The role arrives as an AgentMessageRole, so its text has been converted before the callback
    // runs. Only chatId may be absent.
    answer_with_args(invocation, add_message_args,
        [](AppHandle& app, std::string& account_id, std::optional<std::string>& chat_id,
            AgentMessageRole& role,
            std::string& content) { return add_message(app, account_id, view(chat_id), role, content); });
}

void run_add_message_parts(Invocation&& invocation)
{
    // parts goes on as plain JSON, so its structure is left to add_message_parts; titleContent is
    // separate optional text.
    answer_with_args(invocation, add_message_parts_args,
        [](AppHandle& app, std::string& account_id, std::optional<std::string>& chat_id,
            AgentMessageRole& role, nlohmann::json& parts, std::optional<std::string>& title_content) {
            return add_message_parts(app, account_id, view(chat_id), role, parts, view(title_content));
        });
}

void run_list_agent_activity(Invocation&& invocation)
{
    answer_with_args(invocation, list_agent_activity_args,
        [](AppHandle& app, std::string& account_id, std::optional<std::string>& chat_id) {
            return list_agent_activity(app, account_id, view(chat_id));
        });
}

void run_get_agent_config(Invocation&& invocation)
{
    answer_with_args(invocation, account_args,
        [](AppHandle& app, std::string& account_id) { return load_agent_config(app, account_id); });
}

void run_save_agent_config(Invocation&& invocation)
{
    // The callback receives a finished AgentConfigDraft, so decoding the draft belongs to the
    // argument list and not to this handler.
    answer_with_args(invocation, save_agent_config_args,
        [](AppHandle& app, std::string& account_id, AgentConfigDraft& draft) {
            return save_agent_config(app, account_id, draft);
        });
}

void run_delete_agent_config(Invocation&& invocation)
{
    answer_with_args(invocation, account_args,
        [](AppHandle& app, std::string& account_id) { return delete_agent_config(app, account_id); });
}

void run_list_agent_action_item(Invocation&& invocation)
{
    answer_with_args(invocation, account_args,
        [](AppHandle& app, std::string& account_id) { return list_agent_action_item(app, account_id); });
}

void run_resolve_agent_action_item(Invocation&& invocation)
{
    // A named rvalue reference is an lvalue, so it needs std::move to bind to set_item_status's
    // parameter.
    set_item_status(std::move(invocation), AgentActionItemStatus::Resolved);
}

void run_dismiss_agent_action_item(Invocation&& invocation)
{
    set_item_status(std::move(invocation), AgentActionItemStatus::Dismissed);
}

void run_list_agent_unsubscribe(Invocation&& invocation)
{
    // The status filter is passed on as text, not as an enum, which leaves its meaning to
    // list_agent_unsubscribe.
    answer_with_args(invocation, list_agent_unsubscribe_args,
        [](AppHandle& app, std::string& account_id, std::optional<std::string>& status) {
            return list_agent_unsubscribe(app, account_id, view(status));
        });
}

void run_reject_agent_unsubscribe(Invocation&& invocation)
{
    answer_with_args(
        invocation, account_record_args, [](AppHandle& app, std::string& account_id, std::string& id) {
            return reject_agent_unsubscribe(app, account_id, id);
        });
}

// The invocation is taken by value because the task can go on after this call returns, when a
// reference to the caller's object might no longer be valid.
Task<void> run_approve_agent_unsubscribe(Invocation invocation)
{
    return answer_with_args_async(std::move(invocation), approve_agent_unsubscribe_args,
        [](AppHandle& app, std::string& account_id, std::string& id,
            std::optional<std::string>& unsubscribe_url, std::optional<std::string>& action) {
            // The strings are moved, not passed through view(), so that the approval can own them
            // while it waits instead of pointing into the callback's arguments.
            return approve_agent_unsubscribe(
                app, std::move(account_id), std::move(id), std::move(unsubscribe_url), std::move(action));
        });
}

#ifdef TALLOWMERE_TEST_HOOKS
void run_test_seed_unsubscribe_suggestion(Invocation&& invocation)
{
    // The return type is spelled out because the two return statements give different types, an
    // error and the suggestion's result, which a lambda cannot deduce together.
    answer_with_args(invocation, test_seed_unsubscribe_suggestion_args,
        [](AppHandle& app, std::string& account_id, nlohmann::json& arguments) -> Result<nlohmann::json> {
            // The other callbacks leave opening the records to the store function; this one opens
            // them itself because create_unsubscribe_suggestion takes a connection and key.
            auto database = open_account_records(app, account_id);
            if (!database)
                return database.error();
            return create_unsubscribe_suggestion(
                database->connection, database->key, std::nullopt, std::nullopt, arguments);
        });
}
#endif
