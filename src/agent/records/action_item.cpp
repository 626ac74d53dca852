/*
 * Stores action items with title, subtitle and metadata encrypted, and reads them back. A write
 * seals its values first and then runs one upsert; a listing passes each row through
 * read_item_row, which takes columns by position, so the select list and the reader must keep the
 * same order. The account key serves twice: its text picks the rows, its data key seals and opens
 * their contents. Calls that take an account id open their own connection, the others work on the
 * caller's.
 */
#include "agent/records/action_item.hpp"

#include "agent/records/account_records.hpp"
#include "base/json_fields.hpp"
#include "base/text.hpp"
#include "commands/record_read.hpp"
#include "commands/reply.hpp"
#include "store/crypto.hpp"
#include "store/db.hpp"
#include "store/ids_time.hpp"
#include "store/row_values.hpp"

namespace {

// Columns id, source, source_id, kind, status, priority, the title, subtitle and metadata pairs,
// created_at, updated_at, resolved_at.
Result<AgentActionItem> read_item_row(const Row& row, const DataKey& key)
{
    RowValues columns(row);
    AgentActionItem item;
    item.id = columns.text(0);
    item.source = columns.text(1);
    item.source_id = columns.text(2);
    auto kind = columns.text(3);
    auto status = columns.text(4);
    auto priority = row.integer(5);
    EncryptedValue title { columns.blob(6), columns.blob(7) };
    auto subtitle_nonce = columns.optional_blob(8);
    auto subtitle_ciphertext = columns.optional_blob(9);
    auto metadata_nonce = columns.optional_blob(10);
    auto metadata_ciphertext = columns.optional_blob(11);
    item.created_at = columns.text(12);
    item.updated_at = columns.text(13);
    item.resolved_at = columns.optional_text(14);
    // One check covers every column taken through `columns`, and it comes before any of the values
    // is used. The priority was read from the row directly, so it needs its own check.
    if (columns.failure())
        return *columns.failure();
    if (!priority)
        return priority.error();
    item.priority = *priority;

    // Both halves must be present; a nonce without its ciphertext, or the reverse, reads as no
    // subtitle and not as a failure.
    if (subtitle_nonce && subtitle_ciphertext) {
        auto subtitle = decrypt_string(key, { std::move(*subtitle_nonce), std::move(*subtitle_ciphertext) },
            seal_label::action_item_subtitle);
        if (!subtitle)
            return subtitle.error();
        item.subtitle = std::move(*subtitle);
    }
    if (metadata_nonce && metadata_ciphertext) {
        auto metadata = decrypt_json(key, { std::move(*metadata_nonce), std::move(*metadata_ciphertext) },
            seal_label::action_item_metadata);
        if (!metadata)
            return metadata.error();
        // A sealed JSON null leaves the metadata unset, just as empty columns do.
        if (!metadata->is_null())
            item.metadata = read_record<AgentActionItemDetails>(*metadata);
    }
    // The order of the checks decides which error a row with several bad values reports: subtitle,
    // metadata, kind, status, then title.
    auto known_kind = parse_enum(action_item_kinds, kind);
    if (!known_kind)
        return Error { "Unknown agent action item kind: " + kind };
    item.kind = *known_kind;
    auto known_status = parse_enum(action_item_statuses, status);
    if (!known_status)
        return Error { "Unknown agent action item status: " + status };
    item.status = *known_status;
    auto opened_title = decrypt_string(key, title, seal_label::action_item_title);
    if (!opened_title)
        return opened_title.error();
    item.title = std::move(*opened_title);
    return item;
}

} // namespace

Result<void> upsert_action_item(
    Connection& connection, const AccountKey& key, const AgentActionItemInput& input)
{
    // One stamp is bound as ?13 for both created_at and updated_at, so a new item starts with the
    // two equal. On a conflict only updated_at takes it, since created_at is not in the update
    // list.
    auto stamp = now_timestamp_text(connection.clock());
    auto title = encrypt_text(key.data_key, trim_white_space(input.title));
    if (!title)
        return title.error();
    std::optional<EncryptedValue> subtitle;
    if (input.subtitle) {
        // A subtitle of only white space, such as "   ", trims to empty and is left unset, so
        // renewing an item with it clears the earlier subtitle.
        if (auto trimmed = trim_white_space(*input.subtitle); !trimmed.empty()) {
            auto sealed = encrypt_text(key.data_key, trimmed);
            if (!sealed)
                return sealed.error();
            subtitle = std::move(*sealed);
        }
    }
    std::optional<EncryptedValue> metadata;
    if (input.metadata) {
        auto sealed = encrypt_json(key.data_key, nlohmann::json(reply_json(*input.metadata)));
        if (!sealed)
            return sealed.error();
        metadata = std::move(*sealed);
    }
    // Each optional pair is split into its two columns: ?9 and ?10 for the subtitle, ?11 and ?12
    // for the metadata. The parameter list below must keep this order. The id made there is used
    // only when a row is inserted; a renewed item keeps its own.
    auto subtitle_columns = columns_of(std::move(subtitle));
    auto metadata_columns = columns_of(std::move(metadata));
    // One statement, so two creations of the same item can only leave one row.
    auto written = connection.execute(
        "insert into agent_action_item (id, account_key, source, source_id, kind, status, priority, "
        "title_nonce, "
        "title_ciphertext, subtitle_nonce, subtitle_ciphertext, metadata_nonce, metadata_ciphertext, "
        "created_at, updated_at) "
        "values (?1, ?2, ?3, ?4, ?5, 'open', ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?13) "
        "on conflict(account_key, source, source_id, kind) do update set status = 'open', priority = "
        "excluded.priority, "
        "title_nonce = excluded.title_nonce, title_ciphertext = excluded.title_ciphertext, "
        "subtitle_nonce = excluded.subtitle_nonce, subtitle_ciphertext = excluded.subtitle_ciphertext, "
        "metadata_nonce = excluded.metadata_nonce, metadata_ciphertext = excluded.metadata_ciphertext, "
        "updated_at = excluded.updated_at, resolved_at = null",
        { new_record_id(connection.clock(), "aaitem"), key.text, input.source, input.source_id,
            name_of(action_item_kinds, input.kind), input.priority, title->nonce, title->ciphertext,
            subtitle_columns.nonce, subtitle_columns.ciphertext, metadata_columns.nonce,
            metadata_columns.ciphertext, stamp });
    if (!written)
        return written.error();
    return {};
}

// The sort decides what the limit drops: of 120 open items, the 20 that sort last are left out,
// lowest priority first and, among equals, those updated longest ago.
Result<std::vector<AgentActionItem>> list_open_action_items(Connection& connection, const AccountKey& key)
{
    return connection.collect<AgentActionItem>(
        "select id, source, source_id, kind, status, priority, title_nonce, title_ciphertext, "
        "subtitle_nonce, "
        "subtitle_ciphertext, metadata_nonce, metadata_ciphertext, created_at, updated_at, resolved_at "
        "from agent_action_item where account_key = ?1 and status = 'open' "
        "order by priority desc, updated_at desc limit 100",
        { key.text }, [&](const Row& row) { return read_item_row(row, key.data_key); });
}

Result<void> set_action_item_status(
    const AppHandle& app, std::string_view account_id, std::string_view item_id, AgentActionItemStatus status)
{
    auto database = open_account_records(app, account_id);
    if (!database)
        return database.error();
    // These names refer into `database`, which must stay alive while they are used.
    auto& [connection, key] = *database;
    auto stamp = now_timestamp_text(connection.clock());
    auto changed = connection.execute("update agent_action_item set status = ?1, updated_at = ?2, "
                                      "resolved_at = ?2 where account_key = ?3 and id = ?4",
        { name_of(action_item_statuses, status), stamp, key.text, item_id });
    if (!changed)
        return changed.error();
    // No changed row means that the id is unknown or belongs to another account; the caller gets
    // the same error for both.
    if (*changed == 0)
        return Error { "Action item not found" };
    return {};
}

Result<std::vector<AgentActionItem>> list_agent_action_item(const AppHandle& app, std::string_view account_id)
{
    // No chat id is passed, so no chat ownership check takes place.
    auto database = open_account_records(app, account_id);
    if (!database)
        return database.error();
    return list_open_action_items(database->connection, database->key);
}
