/*
 * Loads, saves and deletes the sealed configuration row of an account. Reading goes from row to
 * decryption to parse_agent_config to a check of the account id; load_agent_config then normalises
 * the record and adds the active rules of the rule store. Saving builds a full record from a
 * draft, takes the creation time from the loaded one and hands it to upsert_agent_config, which
 * serialises, seals and writes it. Errors from each step are returned unchanged and end the
 * operation.
 */
#include "agent/records/config_store.hpp"

#include "agent/records/account_records.hpp"
#include "agent/records/config_normalize.hpp"
#include "agent/records/config_record.hpp"
#include "agent/records/rule_store.hpp"
#include "platform/app_handle.hpp"
#include "platform/clock.hpp"
#include "store/crypto.hpp"
#include "store/db.hpp"
#include "store/ids_time.hpp"
#include "store/row_values.hpp"

#include <set>

namespace {

constexpr std::string_view account_mismatch = "Agent config account mismatch";

// The account's row opened and read, on the caller's connection; none when there is no row.
Result<std::optional<AgentConfig>> read_stored_record(
    Connection& connection, const AccountKey& key, std::string_view account_id)
{
    auto sealed = connection.query_optional_row<EncryptedValue>(
        "select nonce, ciphertext from agent_config where account_key = ?1", { key.text },
        [](const Row& row) -> Result<EncryptedValue> {
            RowValues columns(row);
            EncryptedValue value { columns.blob(0), columns.blob(1) };
            // Asked once after both columns, so a failure in either one rejects the row.
            if (columns.failure())
                return *columns.failure();
            return value;
        });
    if (!sealed)
        return sealed.error();
    // The outer result tells whether the query worked, the inner optional whether there was a row;
    // only the latter becomes an empty success.
    if (!sealed->has_value())
        return std::optional<AgentConfig> {};
    auto plaintext = decrypt_bytes(key.data_key, **sealed, seal_label::agent_config);
    if (!plaintext)
        return plaintext.error();
    // Views the decrypted bytes without copying them, so `plaintext` has to outlive the parse.
    auto config = parse_agent_config(
        std::string_view(reinterpret_cast<const char*>(plaintext->data()), plaintext->size()));
    if (!config)
        return config.error();
    // Compares the id inside the sealed record with the one asked for, which the row's key alone
    // does not show.
    if (config->account_id != account_id)
        return Error { std::string(account_mismatch) };
    return std::optional<AgentConfig> { std::move(*config) };
}

// The configuration's own rules win over stored rules with the same key, and older stored rules
// over newer ones; ids play no part.
Result<void> append_active_rules(Connection& connection, const AccountKey& key, AgentConfig& config)
{
    // With "Be brief" in the configuration, a stored "Be  brief" is skipped, while a stored "be
    // brief" is appended.
    std::set<std::string> keys;
    for (const auto& rule : config.rules)
        keys.insert(collapse_whitespace(rule.text));
    auto stored = list_active_rules(connection, key);
    if (!stored)
        return stored.error();
    // Each appended rule's key joins the set at once, so stored rules are also checked against
    // each other and the earlier in the list wins.
    for (auto& rule : *stored)
        if (keys.insert(collapse_whitespace(rule.text)).second)
            config.rules.push_back({ std::move(rule.id), std::move(rule.text) });
    return {};
}

} // namespace

Result<std::optional<AgentConfig>> load_stored_agent_config(const AppHandle& app, std::string_view account_id)
{
    auto database = open_account_records(app, account_id);
    if (!database)
        return database.error();
    return read_stored_record(database->connection, database->key, account_id);
}

Result<std::optional<AgentConfig>> load_agent_config(const AppHandle& app, std::string_view account_id)
{
    auto database = open_account_records(app, account_id);
    if (!database)
        return database.error();
    auto config = read_stored_record(database->connection, database->key, account_id);
    // Passes on both a failure and an absent row; past this line the double dereference is valid.
    if (!config || !config->has_value())
        return config;
    // Has to come before the merge: run afterwards, it would trim the stored rules' texts too.
    normalize_draft(**config);
    if (auto merged = append_active_rules(database->connection, database->key, **config); !merged)
        return merged.error();
    return config;
}

Result<void> upsert_agent_config(Connection& connection, CredentialStore& credentials,
    std::string_view account_id, const AgentConfig& config)
{
    if (config.account_id != account_id)
        return Error { std::string(account_mismatch) };
    auto text = serialize_agent_config(config);
    auto key = derive_account_key(credentials, account_id);
    if (!key)
        return key.error();
    auto sealed = encrypt_text(key->data_key, text);
    if (!sealed)
        return sealed.error();
    // `excluded` is the row the insert tried to write. The update leaves out created_at, so the
    // first insert's value stays in that column.
    auto written = connection.execute(
        "insert into agent_config (account_key, nonce, ciphertext, created_at, updated_at) values (?1, ?2, "
        "?3, ?4, ?5) "
        "on conflict(account_key) do update set nonce = excluded.nonce, ciphertext = excluded.ciphertext, "
        "updated_at = excluded.updated_at",
        { key->text, sealed->nonce, sealed->ciphertext, config.created_at, config.updated_at });
    if (!written)
        return written.error();
    return {};
}

Result<AgentConfig> save_agent_config(
    const AppHandle& app, std::string_view account_id, const AgentConfigDraft& draft)
{
    auto connection = open_agent_database(app);
    if (!connection)
        return connection.error();
    // A stored record that cannot be read makes the save fail here, before anything is written, so
    // it is not replaced.
    auto existing = load_agent_config(app, account_id);
    if (!existing)
        return existing.error();
    // Taken once, so a new record has equal creation and update times.
    auto stamp = now_timestamp_text(app.clock);

    // Only the creation time survives from the stored record: the draft's rules replace the stored
    // ones wholly, and the rules the load appended from the rule store are not written.
    AgentConfig config { draft };
    // Done before the write, so the sealed record and the returned one hold the same normalised
    // lists.
    normalize_draft(config);
    config.version = 1;
    config.account_id = std::string(account_id);
    config.enabled = true;
    config.created_at = existing->has_value() ? (*existing)->created_at : stamp;
    config.updated_at = stamp;

    if (auto written = upsert_agent_config(*connection, app.credentials, account_id, config); !written)
        return written.error();
    return config;
}

// Needs only the account's key text and does not decrypt the row here, so a record that
// parse_agent_config would refuse can still be removed.
Result<void> delete_agent_config(const AppHandle& app, std::string_view account_id)
{
    auto database = open_account_records(app, account_id);
    if (!database)
        return database.error();
    auto deleted = database->connection.execute(
        "delete from agent_config where account_key = ?1", { database->key.text });
    if (!deleted)
        return deleted.error();
    return {};
}
