/*
 * Reads an account's active rule rows: one query tests for an id without opening anything, the
 * other decrypts each rule text with the account's data key while walking the rows. Both filter on
 * account and status in SQL.
 */
#include "agent/records/rule_store.hpp"

#include "store/crypto.hpp"
#include "store/db.hpp"
#include "store/row_values.hpp"

Result<bool> is_rule_active(Connection& connection, const AccountKey& key, std::string_view rule_id)
{
    return connection.read_first_row(
        "select id from agent_rule where account_key = ?1 and id = ?2 and status = 'active'",
        { key.text, rule_id }, [](const Row&) -> Result<void> { return {}; });
}

Result<std::vector<StoredAgentRule>> list_active_rules(Connection& connection, const AccountKey& key)
{
    std::vector<StoredAgentRule> rules;
    auto listed = connection.for_each_row(
        "select id, text_nonce, text_ciphertext, created_at, updated_at from agent_rule "
        "where account_key = ?1 and status = 'active' order by created_at asc",
        { key.text }, [&](const Row& row) -> Result<void> {
            RowValues columns(row);
            StoredAgentRule rule;
            // The column numbers follow the order of the select list above, so the two change
            // together.
            rule.id = columns.text(0);
            EncryptedValue sealed { columns.blob(1), columns.blob(2) };
            rule.created_at = columns.text(3);
            rule.updated_at = columns.text(4);
            // One check covers all the column reads above; it comes before decryption so that a
            // failed read is reported as itself.
            if (columns.failure())
                return *columns.failure();
            auto text = decrypt_string(key.data_key, sealed, seal_label::agent_rule);
            if (!text)
                return text.error();
            rule.text = std::move(*text);
            rules.push_back(std::move(rule));
            return {};
        });
    if (!listed)
        return listed.error();
    return rules;
}
