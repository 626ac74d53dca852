#include "agent/records/activity.hpp"

#include "agent/records/account_records.hpp"
#include "agent/records/chat.hpp"
#include "store/crypto.hpp"
#include "store/db.hpp"
#include "store/ids_time.hpp"
#include "store/row_values.hpp"

namespace {

// Decides whether an insert stamps completed_at. It excludes the two unfinished states, so a
// status added to the enum counts as finished unless it is named here.
bool is_finished(AgentActivityStatus status)
{
    return status != AgentActivityStatus::Queued && status != AgentActivityStatus::Running;
}

// Columns id, chat_id, message_id, kind, status, summary_nonce, summary_ciphertext, metadata_nonce,
// metadata_ciphertext, created_at, completed_at; then metadata, kind, status and summary in that order.
Result<AgentActivity> read_activity_row(const Row& row, const DataKey& key)
{
    RowValues columns(row);
    AgentActivity entry;
    entry.id = columns.text(0);
    entry.chat_id = columns.optional_text(1);
    entry.message_id = columns.optional_text(2);
    auto kind = columns.text(3);
    auto status = columns.text(4);
    EncryptedValue summary { columns.blob(5), columns.blob(6) };
    auto metadata_nonce = columns.optional_blob(7);
    auto metadata_ciphertext = columns.optional_blob(8);
    entry.created_at = columns.text(9);
    entry.completed_at = columns.optional_text(10);
    // All columns are taken first and checked once, before anything is decrypted.
    if (columns.failure())
        return *columns.failure();

    // Details need both halves; if either is null the entry lists without metadata.
    if (metadata_nonce && metadata_ciphertext) {
        auto metadata = decrypt_json(key, { std::move(*metadata_nonce), std::move(*metadata_ciphertext) },
            seal_label::agent_activity_metadata);
        if (!metadata)
            return metadata.error();
        entry.metadata = details_of_stored(*metadata);
    }
    auto known_kind = parse_enum(activity_kinds, kind);
    if (!known_kind)
        return Error { "Unknown agent activity kind: " + kind };
    entry.kind = *known_kind;
    auto known_status = parse_enum(activity_statuses, status);
    if (!known_status)
        return Error { "Unknown agent activity status: " + status };
    entry.status = *known_status;
    auto opened = decrypt_string(key, summary, seal_label::agent_activity);
    if (!opened)
        return opened.error();
    entry.summary = std::move(*opened);
    return entry;
}

// The stand-in for a row read_activity_row refused: a failed error entry at the row's place, which
// the page lists among the issues with the reason as its detail.
AgentActivity unreadable_activity(const Row& row, const Error& why)
{
    // Only columns stored in plain form are read here, so an entry that could not be decrypted
    // still keeps its id, chat, message and time. The function returns no error, so failure() is
    // not asked.
    RowValues columns(row);
    AgentActivity entry;
    entry.id = columns.text(0);
    entry.chat_id = columns.optional_text(1);
    entry.message_id = columns.optional_text(2);
    entry.kind = AgentActivityKind::Error;
    entry.status = AgentActivityStatus::Failed;
    entry.summary = "Activity entry could not be read";
    entry.metadata = AgentActivityDetails { .error = why.message };
    entry.created_at = columns.text(9);
    // Failed is a finished status, so the entry gets a completion time as well; the creation time
    // serves for it.
    entry.completed_at = entry.created_at;
    return entry;
}

}

Result<void> insert_agent_activity(Connection& connection, const AccountKey& key,
    std::optional<std::string_view> chat_id, std::optional<std::string_view> message_id,
    AgentActivityKind kind, AgentActivityStatus status, std::string_view summary,
    const std::optional<AgentActivityDetails>& details)
{
    auto sealed_summary = encrypt_text(key.data_key, summary);
    if (!sealed_summary)
        return sealed_summary.error();
    // Stays empty without details, and both metadata columns are then bound as null, which the
    // reader takes as no metadata.
    std::optional<EncryptedValue> sealed_metadata;
    if (details) {
        auto sealed = encrypt_json(key.data_key, stored_json(*details));
        if (!sealed)
            return sealed.error();
        sealed_metadata = std::move(*sealed);
    }
    auto created_at = now_timestamp_text(connection.clock());
    std::optional<std::string> completed_at;
    // A Succeeded entry gets completed_at equal to created_at from the same clock reading; a
    // Running one is stored with null.
    if (is_finished(status))
        completed_at = created_at;
    auto id = new_record_id(connection.clock(), "act");
    // The two halves are set together or not at all, so a row never gets a nonce without its
    // ciphertext.
    std::optional<Blob> metadata_nonce, metadata_ciphertext;
    if (sealed_metadata) {
        metadata_nonce = std::move(sealed_metadata->nonce);
        metadata_ciphertext = std::move(sealed_metadata->ciphertext);
    }
    auto inserted = connection.execute("insert into agent_activity (id, account_key, chat_id, message_id, "
                                       "kind, status, summary_nonce, summary_ciphertext, "
                                       "metadata_nonce, metadata_ciphertext, created_at, completed_at) "
                                       "values (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)",
        { id, key.text, chat_id, message_id, name_of(activity_kinds, kind),
            name_of(activity_statuses, status), sealed_summary->nonce, sealed_summary->ciphertext,
            metadata_nonce, metadata_ciphertext, created_at, completed_at });
    if (!inserted)
        return inserted.error();
    return {};
}

Result<std::vector<AgentActivity>> list_agent_activity(
    const AppHandle& app, std::string_view account_id, std::optional<std::string_view> chat_id)
{
    // With a chat id, a failed ownership check ends the call here, before any entry is read.
    auto database = open_account_records(app, account_id, chat_id);
    if (!database)
        return database.error();
    auto& [connection, key] = *database;
    // Gives an entry for every row, so one damaged row cannot fail the collect; an error of the
    // query itself still reaches the caller.
    auto read = [&](const Row& row) -> Result<AgentActivity> {
        auto entry = read_activity_row(row, key.data_key);
        if (!entry)
            return unreadable_activity(row, entry.error());
        return entry;
    };
    // A null chat_id does not equal ?2 in SQL, so entries stored without a chat appear only in the
    // account-wide list below. The limit applies after the filter: a chat gets its own newest
    // 1000, not its share of the account's.
    if (chat_id) {
        return connection.collect<AgentActivity>(
            "select id, chat_id, message_id, kind, status, summary_nonce, "
            "summary_ciphertext, metadata_nonce, metadata_ciphertext, "
            "created_at, completed_at from agent_activity where account_key = "
            "?1 and chat_id = ?2 order by created_at desc limit 1000",
            { key.text, *chat_id }, read);
    }
    return connection.collect<AgentActivity>(
        "select id, chat_id, message_id, kind, status, summary_nonce, "
        "summary_ciphertext, metadata_nonce, metadata_ciphertext, "
        "created_at, completed_at from agent_activity where account_key = "
        "?1 order by created_at desc limit 1000",
        { key.text }, read);
}
