/*
 * Keeps unsubscribe suggestions in `agent_unsubscribe`, with sender, domain, URL and reason sealed
 * under the account's data key. Creation normalizes the sender, looks up its pending row by digest
 * and renews that row or inserts a new one. A suggestion leaves the pending state through a single
 * conditional update, reached by rejection or by approval. Both must first take a claim from a
 * process-wide set; approval then reads the row, checks the URL, runs the unsubscribe and only
 * afterwards marks the row completed.
 */
#include "agent/records/suggestion.hpp"

#include "agent/records/account_records.hpp"
#include "agent/records/json_members.hpp"
#include "base/hex.hpp"
#include "base/json_fields.hpp"
#include "base/locked.hpp"
#include "base/text.hpp"
#include "commands/reply.hpp"
#include "mail/unsubscribe_exec.hpp"
#include "platform/app_handle.hpp"
#include "platform/runtime.hpp"
#include "store/crypto.hpp"
#include "store/db.hpp"
#include "store/ids_time.hpp"
#include "store/row_values.hpp"

#include <openssl/evp.h>

#include <set>
#include <utility>

namespace {

constexpr std::string_view not_found = "Unsubscribe suggestion not found.";
// The three names are picked by position, so reordering the array in the header would swap their
// meanings here. The SQL below spells 'pending' out itself and would not follow a renamed entry.
constexpr std::string_view status_pending = unsubscribe_suggestion_status_names[0];
constexpr std::string_view status_completed = unsubscribe_suggestion_status_names[1];
constexpr std::string_view status_rejected = unsubscribe_suggestion_status_names[2];
constexpr std::string_view action_open_url = "open_url";

std::string normalized_address(std::string_view address)
{
    return unicode_lower(trim_white_space(address));
}

// What lies between the first "@" and the next one (or the end), trimmed; none when empty.
std::optional<std::string> domain_of(std::string_view address)
{
    auto at = address.find('@');
    if (at == std::string_view::npos)
        return std::nullopt;
    auto rest = address.substr(at + 1);
    auto domain = trim_white_space(rest.substr(0, rest.find('@')));
    if (domain.empty())
        return std::nullopt;
    return std::string(domain);
}

// An optional sealed field: absent when either column is NULL.
Result<std::optional<std::string>> open_optional(
    const DataKey& key, std::optional<Blob> nonce, std::optional<Blob> ciphertext, std::string_view label)
{
    if (!nonce || !ciphertext)
        return std::optional<std::string> {};
    auto text = decrypt_string(key, { std::move(*nonce), std::move(*ciphertext) }, label);
    if (!text)
        return text.error();
    return std::optional<std::string> { std::move(*text) };
}

// Columns id, status, the sender name, sender email, domain, url and reason pairs, action,
// source_thread_id, created_at, updated_at, resolved_at.
Result<AgentUnsubscribeSuggestion> read_suggestion_row(const Row& row, const DataKey& key)
{
    // The positions 0 to 16 must match the select list in list_unsubscribe_suggestions. Sender
    // email and URL are read as required blobs, while name, domain and reason may be NULL.
    RowValues columns(row);
    AgentUnsubscribeSuggestion suggestion;
    suggestion.id = columns.text(0);
    suggestion.status = columns.text(1);
    auto name_nonce = columns.optional_blob(2);
    auto name_ciphertext = columns.optional_blob(3);
    EncryptedValue email { columns.blob(4), columns.blob(5) };
    auto domain_nonce = columns.optional_blob(6);
    auto domain_ciphertext = columns.optional_blob(7);
    EncryptedValue url { columns.blob(8), columns.blob(9) };
    auto reason_nonce = columns.optional_blob(10);
    auto reason_ciphertext = columns.optional_blob(11);
    suggestion.action = columns.text(12);
    suggestion.source_thread_id = columns.optional_text(13);
    suggestion.created_at = columns.text(14);
    suggestion.updated_at = columns.text(15);
    suggestion.resolved_at = columns.optional_text(16);
    // Failures of the reads above surface only here, so nothing may be decrypted before this
    // check.
    if (columns.failure())
        return *columns.failure();

    auto name = open_optional(
        key, std::move(name_nonce), std::move(name_ciphertext), seal_label::unsubscribe_sender_name);
    if (!name)
        return name.error();
    suggestion.sender_name = std::move(*name);
    auto opened_email = decrypt_string(key, email, seal_label::unsubscribe_sender_email);
    if (!opened_email)
        return opened_email.error();
    suggestion.sender_email = std::move(*opened_email);
    auto domain = open_optional(
        key, std::move(domain_nonce), std::move(domain_ciphertext), seal_label::unsubscribe_domain);
    if (!domain)
        return domain.error();
    suggestion.domain = std::move(*domain);
    auto opened_url = decrypt_string(key, url, seal_label::unsubscribe_url);
    if (!opened_url)
        return opened_url.error();
    // The URL column is always sealed, with an empty text standing for no URL. Turning blank back
    // into none here lets plan_approval tell a missing URL by the optional alone.
    if (!trim_white_space(*opened_url).empty())
        suggestion.unsubscribe_url = std::move(*opened_url);
    auto reason = open_optional(
        key, std::move(reason_nonce), std::move(reason_ciphertext), seal_label::unsubscribe_reason);
    if (!reason)
        return reason.error();
    suggestion.reason = std::move(*reason);
    return suggestion;
}

// The sender address is stored sealed and cannot be compared in SQL, so the lookup goes by its
// digest. If several rows are pending for one sender, the most recently updated one wins. The
// answer may be out of date by the time it is used, which is why the write tests the status again.
Result<std::optional<std::string>> newest_pending_id(
    Connection& connection, const AccountKey& key, const std::string& sender_key)
{
    return connection.query_optional_row<std::string>(
        "select id from agent_unsubscribe where account_key = ?1 and sender_key = ?2 and status = 'pending' "
        "order by updated_at desc limit 1",
        { key.text, sender_key }, [](const Row& row) { return row.text(0); });
}

// The approvals in flight, process-wide: (account key, suggestion id) pairs. A pair is claimed from
// before the suggestion is read until its final status is written, so a rejection or a second
// approval in between cannot race the unsubscribe that is being carried out.
using SuggestionClaims = std::set<std::pair<std::string, std::string>>;

Locked<SuggestionClaims>& process_claims()
{
    // Built on first use, which C++ makes thread-safe for a local static; every claim in the
    // process goes through this one lock.
    static Locked<SuggestionClaims> claims;
    return claims;
}

// Holds one claim for its lifetime; released on every path out, failures included.
class SuggestionClaim {
public:
    // The only way to obtain a claim. None means that another approval or rejection holds the same
    // pair at this moment; it does not wait for that one to finish.
    static std::optional<SuggestionClaim> take(std::string account_key, std::string id)
    {
        // The test and the insertion are one `emplace` under the lock, so of two simultaneous
        // callers exactly one sees true. The set gets copies, because the strings are still needed
        // for the claim object below.
        bool claimed = process_claims().with(
            [&](SuggestionClaims& claims) { return claims.emplace(account_key, id).second; });
        if (!claimed)
            return std::nullopt;
        return SuggestionClaim(std::move(account_key), std::move(id));
    }
    // Moving hands over the duty to release: the source's flag is cleared, so its destructor
    // leaves the set alone. Without that, returning the claim from `take` or moving it into the
    // approval's optional could erase the pair while it is still in use.
    SuggestionClaim(SuggestionClaim&& other) noexcept
        : m_account_key(std::move(other.m_account_key))
        , m_id(std::move(other.m_id))
        , m_held(std::exchange(other.m_held, false))
    { }
    SuggestionClaim(const SuggestionClaim&) = delete;
    // Assigning over a held claim would replace its pair before it was erased and leave the old
    // one in the set, so neither form of assignment exists.
    SuggestionClaim& operator=(const SuggestionClaim&) = delete;
    SuggestionClaim& operator=(SuggestionClaim&&) = delete;
    ~SuggestionClaim()
    {
        // A moved-from claim no longer has dependable strings, so the flag decides, not their
        // content.
        if (m_held)
            process_claims().with([&](SuggestionClaims& claims) { claims.erase({ m_account_key, m_id }); });
    }

private:
    SuggestionClaim(std::string account_key, std::string id)
        : m_account_key(std::move(account_key))
        , m_id(std::move(id))
    { }

    std::string m_account_key;
    std::string m_id;
    bool m_held = true;
};

// What approval carries out: the checked URL and the action, decided on the blocking pool.
struct ApprovalPlan {
    Url url;
    std::string action;
};

// Chooses what an approval will run. A non-blank URL from the caller wins over the stored one, and
// a blank one such as "  " counts as not given. Whichever is chosen is validated here, so a stored
// URL is checked again at approval and not only when it was created.
Result<ApprovalPlan> plan_approval(const AgentUnsubscribeSuggestion& suggestion,
    const std::optional<std::string>& unsubscribe_url, const std::optional<std::string>& action)
{
    std::optional<std::string> chosen;
    if (unsubscribe_url && !trim_white_space(*unsubscribe_url).empty())
        chosen = *unsubscribe_url;
    else
        chosen = suggestion.unsubscribe_url;
    if (!chosen)
        return Error { "Approve unsubscribe requires a resolved unsubscribe URL." };
    auto url = validate_unsubscribe_url(*chosen);
    if (!url)
        return url.error();
    // An unrecognized action is ignored, not refused: "one_click_post" replaces the suggestion's
    // action, while "other" or none keeps the stored one.
    bool known_action = action && (*action == "open_url" || *action == "one_click_post");
    return ApprovalPlan { std::move(*url), known_action ? *action : suggestion.action };
}

} // namespace

nlohmann::json to_tool_json(const AgentUnsubscribeSuggestion& suggestion)
{
    // Objects of plain `nlohmann::json` keep their keys sorted, so this conversion is what gives
    // the ascending order.
    return nlohmann::json(reply_json(suggestion));
}

std::string unsubscribe_sender_key(const AccountKey& key, std::string_view address)
{
    // The account key text comes first, so the same address has different sender keys in different
    // accounts.
    std::string input = key.text + normalized_address(address);
    std::array<std::uint8_t, 32> digest {};
    unsigned int length = 0;
    // SHA-256 over bytes in memory does not fail short of a broken OpenSSL; the digest then stays zero.
    EVP_Digest(input.data(), input.size(), digest.data(), &length, EVP_sha256(), nullptr);
    std::string text;
    hex_encode(digest, text);
    return text;
}

Result<std::vector<AgentUnsubscribeSuggestion>> list_unsubscribe_suggestions(
    Connection& connection, const AccountKey& key, std::optional<std::string_view> status)
{
    // The select list fixes the positions that read_suggestion_row uses; a column added in the
    // middle shifts all those after it. The status is compared as plain text, so a name that no
    // row carries simply matches nothing.
    return connection.collect<AgentUnsubscribeSuggestion>(
        "select id, status, sender_name_nonce, sender_name_ciphertext, sender_email_nonce, "
        "sender_email_ciphertext, "
        "domain_nonce, domain_ciphertext, unsubscribe_url_nonce, unsubscribe_url_ciphertext, reason_nonce, "
        "reason_ciphertext, action, source_thread_id, created_at, updated_at, resolved_at from "
        "agent_unsubscribe "
        "where account_key = ?1 and status = ?2 order by updated_at desc",
        { key.text, status.value_or(status_pending) },
        [&](const Row& row) { return read_suggestion_row(row, key.data_key); });
}

Result<std::string> write_unsubscribe_suggestion(Connection& connection, const AccountKey& key,
    const std::optional<std::string>& reused_id, const UnsubscribeSuggestionFields& fields,
    const std::string& stamp)
{
    const DataKey& data_key = key.data_key;
    // All five values are sealed before any statement runs, so a failure here leaves the table
    // untouched. The sealed values are then shared by both possible writes below.
    auto name = seal_optional(data_key, fields.sender_name);
    if (!name)
        return name.error();
    auto email = encrypt_text(data_key, fields.sender_email);
    if (!email)
        return email.error();
    auto domain = seal_optional(data_key, fields.domain);
    if (!domain)
        return domain.error();
    auto url = encrypt_text(data_key, fields.unsubscribe_url);
    if (!url)
        return url.error();
    auto reason = seal_optional(data_key, fields.reason);
    if (!reason)
        return reason.error();

    // One statement serves both cases. With an unused id it inserts; with an existing id it
    // updates, but only if that row is still pending and belongs to this account, otherwise it
    // changes 0 rows. A renewal keeps `created_at` and `sender_key`, since the update list leaves
    // them out; on insertion ?17 fills both `created_at` and `updated_at`.
    auto write = [&](const std::string& id) {
        return connection.execute(
            "insert into agent_unsubscribe (id, account_key, chat_id, message_id, status, sender_key, "
            "sender_name_nonce, "
            "sender_name_ciphertext, sender_email_nonce, sender_email_ciphertext, domain_nonce, "
            "domain_ciphertext, "
            "unsubscribe_url_nonce, unsubscribe_url_ciphertext, reason_nonce, reason_ciphertext, "
            "source_thread_id, "
            "created_at, updated_at, action) "
            "values (?1, ?2, ?3, ?4, 'pending', ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, "
            "?17, 'open_url') "
            "on conflict(id) do update set chat_id = excluded.chat_id, message_id = excluded.message_id, "
            "sender_name_nonce = excluded.sender_name_nonce, sender_name_ciphertext = "
            "excluded.sender_name_ciphertext, "
            "sender_email_nonce = excluded.sender_email_nonce, sender_email_ciphertext = "
            "excluded.sender_email_ciphertext, "
            "domain_nonce = excluded.domain_nonce, domain_ciphertext = excluded.domain_ciphertext, "
            "unsubscribe_url_nonce = excluded.unsubscribe_url_nonce, "
            "unsubscribe_url_ciphertext = excluded.unsubscribe_url_ciphertext, reason_nonce = "
            "excluded.reason_nonce, "
            "reason_ciphertext = excluded.reason_ciphertext, action = excluded.action, "
            "source_thread_id = excluded.source_thread_id, updated_at = excluded.updated_at "
            "where agent_unsubscribe.status = 'pending' and agent_unsubscribe.account_key = "
            "excluded.account_key",
            { id, key.text, fields.chat_id, fields.message_id, fields.sender_key, name->nonce,
                name->ciphertext, email->nonce, email->ciphertext, domain->nonce, domain->ciphertext,
                url->nonce, url->ciphertext, reason->nonce, reason->ciphertext, fields.source_thread_id,
                stamp });
    };

    if (reused_id) {
        auto renewed = write(*reused_id);
        if (!renewed)
            return renewed.error();
        // A count of 0 means the condition on status and account refused the update. If the row
        // had vanished altogether, the same statement would have inserted it again under the
        // reused id, which also counts as written.
        if (*renewed > 0)
            return *reused_id;
        // The row was resolved after it was looked up: the sender gets a fresh suggestion instead.
    }
    auto id = new_record_id(connection.clock(), "unsub");
    auto inserted = write(id);
    if (!inserted)
        return inserted.error();
    return id;
}

// Checks the arguments first, so a missing sender or a refused URL returns before the database is
// touched. After that come the lookup of a pending row and the write, and the result is built from
// the same fields.
Result<nlohmann::json> create_unsubscribe_suggestion(Connection& connection, const AccountKey& key,
    std::optional<std::string_view> chat_id, std::optional<std::string_view> message_id,
    const nlohmann::json& arguments)
{
    auto sender = trimmed_member(arguments, "senderEmail");
    if (!sender)
        return Error { "create_unsubscribe requires senderEmail." };
    auto unsubscribe_url = trimmed_member(arguments, "unsubscribeUrl");
    // A URL is optional, but one that is given must pass validation. Only the verdict is used
    // here: the trimmed text is stored, and approval parses it again.
    if (unsubscribe_url) {
        if (auto checked = validate_unsubscribe_url(*unsubscribe_url); !checked)
            return checked.error();
    }

    UnsubscribeSuggestionFields fields;
    fields.chat_id = chat_id ? std::optional<std::string>(*chat_id) : std::nullopt;
    fields.message_id = message_id ? std::optional<std::string>(*message_id) : std::nullopt;
    fields.sender_email = normalized_address(*sender);
    fields.sender_name = trimmed_member(arguments, "senderName");
    fields.domain = trimmed_member(arguments, "domain");
    if (!fields.domain)
        fields.domain = domain_of(fields.sender_email);
    fields.reason = trimmed_member(arguments, "reason");
    fields.source_thread_id = trimmed_member(arguments, "threadId");
    // The row has no NULL form for the URL, so absence is stored as sealed empty text. The result
    // object below uses the optional instead and therefore reports null.
    fields.unsubscribe_url = unsubscribe_url.value_or("");
    fields.sender_key = unsubscribe_sender_key(key, fields.sender_email);
    auto stamp = now_timestamp_text(connection.clock());

    // No pending row is not an error: the inner optional is then empty and the write goes straight
    // to a new id.
    auto reused_id = newest_pending_id(connection, key, fields.sender_key);
    if (!reused_id)
        return reused_id.error();
    auto id = write_unsubscribe_suggestion(connection, key, *reused_id, fields, stamp);
    if (!id)
        return id.error();

    auto or_json_null = [](const std::optional<std::string>& text) {
        return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
    };
    // The fixed status and action hold for both outcomes, because an inserted row and a renewed
    // one each end up pending with 'open_url'.
    return nlohmann::json {
        { "action", action_open_url },
        { "domain", or_json_null(fields.domain) },
        { "ok", true },
        { "reason", or_json_null(fields.reason) },
        { "senderEmail", fields.sender_email },
        { "senderName", or_json_null(fields.sender_name) },
        { "status", status_pending },
        { "threadId", or_json_null(fields.source_thread_id) },
        { "unsubscribeId", *id },
        { "unsubscribeUrl", or_json_null(unsubscribe_url) },
    };
}

Result<AgentUnsubscribeSuggestion> find_pending_unsubscribe_suggestion(
    Connection& connection, const AccountKey& key, std::string_view suggestion_id)
{
    // Goes through the whole pending list, decrypting every row, so one pending row that cannot be
    // opened makes every lookup in the account fail. Resolved, unknown and foreign ids all end in
    // the same not-found error.
    auto pending = list_unsubscribe_suggestions(connection, key, status_pending);
    if (!pending)
        return pending.error();
    for (auto& suggestion : *pending)
        if (suggestion.id == suggestion_id)
            return std::move(suggestion);
    return Error { std::string(not_found) };
}

Result<void> set_unsubscribe_suggestion_status(
    Connection& connection, const AccountKey& key, std::string_view suggestion_id, std::string_view status)
{
    auto stamp = now_timestamp_text(connection.clock());
    // The pending test sits inside the update, so a suggestion is resolved once: a second call
    // changes 0 rows and gets the not-found error. `status` is written as passed, without a check
    // against the known names. Both times take the same stamp.
    auto changed
        = connection.execute("update agent_unsubscribe set status = ?1, updated_at = ?2, resolved_at = ?2 "
                             "where account_key = ?3 and id = ?4 and status = 'pending'",
            { status, stamp, key.text, suggestion_id });
    if (!changed)
        return changed.error();
    if (*changed == 0)
        return Error { std::string(not_found) };
    return {};
}

Result<std::vector<AgentUnsubscribeSuggestion>> list_agent_unsubscribe(
    const AppHandle& app, std::string_view account_id, std::optional<std::string_view> status)
{
    auto database = open_account_records(app, account_id);
    if (!database)
        return database.error();
    return list_unsubscribe_suggestions(database->connection, database->key, status);
}

Result<void> reject_agent_unsubscribe(
    const AppHandle& app, std::string_view account_id, std::string_view suggestion_id)
{
    // The database is opened first because the claim needs the account key text that comes with
    // it.
    auto database = open_account_records(app, account_id);
    if (!database)
        return database.error();
    // A suggestion that an approval is carrying out is no longer the user's to reject.
    auto claim = SuggestionClaim::take(database->key.text, std::string(suggestion_id));
    if (!claim)
        return Error { std::string(not_found) };
    // The claim is held until this returns, so an approval that starts meanwhile is turned away,
    // and one that starts later finds no pending row.
    return set_unsubscribe_suggestion_status(
        database->connection, database->key, suggestion_id, status_rejected);
}

// The strings are taken by value because the coroutine outlives the call that starts it; `app` is
// only a reference and must stay valid until the task ends.
Task<Result<void>> approve_agent_unsubscribe(const AppHandle& app, std::string account_id,
    std::string suggestion_id, std::optional<std::string> unsubscribe_url, std::optional<std::string> action)
{
    // Kept from the planning to the status write: the claim holds the suggestion for this approval.
    std::optional<AccountDatabase> database;
    std::optional<SuggestionClaim> claim;
    // The lambda fills `database` and `claim` by reference in the coroutine's frame, which stays
    // suspended until the pool has returned the plan.
    auto plan = co_await app.runtime.on_blocking_pool([&]() -> Result<ApprovalPlan> {
        auto opened = open_account_records(app, account_id);
        if (!opened)
            return opened.error();
        database.emplace(std::move(*opened));
        auto taken = SuggestionClaim::take(database->key.text, suggestion_id);
        if (!taken)
            return Error { std::string(not_found) };
        claim.emplace(std::move(*taken));
        // Read only after the claim is taken. An approval that finished just before has then
        // already written its status, so this lookup no longer sees the row as pending.
        auto suggestion
            = find_pending_unsubscribe_suggestion(database->connection, database->key, suggestion_id);
        if (!suggestion)
            return suggestion.error();
        return plan_approval(*suggestion, unsubscribe_url, action);
    });
    // Leaving here destroys the claim, if one was taken, and the row stays pending, so the user
    // can approve again, for example with another URL.
    if (!plan)
        co_return plan.error();

    // The parsed URL goes on, never the text it came from, so what runs is exactly what was checked.
    auto executed = co_await execute_unsubscribe(app, plan->url, plan->action);
    // A failed unsubscribe also leaves the row pending and frees the claim, so it can be retried
    // or rejected.
    if (!executed)
        co_return executed.error();

    // Completion is written only after the unsubscribe succeeded, and the claim is still held
    // while it is written.
    co_return co_await app.runtime.on_blocking_pool([&] {
        return set_unsubscribe_suggestion_status(
            database->connection, database->key, suggestion_id, status_completed);
    });
}
