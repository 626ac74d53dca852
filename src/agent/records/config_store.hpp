#pragma once

#include "agent/records/agent_config.hpp"
#include "base/result.hpp"

#include <optional>
#include <string>
#include <string_view>

class Connection;
class CredentialStore;
struct AppHandle;

// Each account's configuration is one sealed JSON value in `agent_config`, keyed by the account key.
// Every operation opens its own connection unless it is given one, and nothing is cached.

// The stored record as it was written, checked to belong to `account_id` but neither normalised nor
// merged with the rule store: what the rule tools' list replacement starts from, so that it writes
// back only the configuration's own rules. None when the account has no row.
Result<std::optional<AgentConfig>> load_stored_agent_config(
    const AppHandle& app, std::string_view account_id);

// The configuration every reader sees: the stored record ("Agent config account mismatch" when it
// names another account), normalised, with the account's active stored rules appended whose
// collapsed text is not already among its rules (their text exactly as stored). None when the
// account has no row. Writes nothing.
Result<std::optional<AgentConfig>> load_agent_config(const AppHandle& app, std::string_view account_id);

// Writes `config` exactly as given under the key of `account_id` (derived from the data key in
// `credentials`) on the caller's connection: inserts the row, or replaces the
// sealed value and updated_at of the existing one (created_at stays). A record that names another
// account is refused with "Agent config account mismatch" before anything is sealed, since its row
// could never be loaded again.
Result<void> upsert_agent_config(Connection& connection, CredentialStore& credentials,
    std::string_view account_id, const AgentConfig& config);

// The body of save_agent_config: a full record built from the draft (version 1, enabled, lists
// normalised, createdAt kept from the stored record or now, updatedAt now), written, and returned.
// Its serialized text is exactly the text that was sealed.
Result<AgentConfig> save_agent_config(
    const AppHandle& app, std::string_view account_id, const AgentConfigDraft& draft);

// Removes the account's configuration row and nothing else; no row is no failure.
Result<void> delete_agent_config(const AppHandle& app, std::string_view account_id);
