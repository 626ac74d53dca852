#pragma once

#include "base/locked.hpp"
#include "base/result.hpp"
#include "commands/reply_shape.hpp"
#include "platform/secret.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CredentialStore;

// One account's OAuth tokens, kept in the credential store under "tokens:<account id>". The tokens
// leave their Secret only to be stored or sent.
struct TokenData {
    Secret access_token;
    std::optional<Secret> refresh_token;
    std::uint64_t expires_at = 0; // milliseconds since the Unix epoch

    bool operator==(const TokenData&) const = default;
};

// One signed-in account; `id` is "gmail:" + `email`.
struct AccountEntry {
    std::string id;
    std::string provider;
    std::string email;
    std::string name;
    std::string picture;

    bool operator==(const AccountEntry&) const = default;
};

// The record as the page receives it, members in definition order.
constexpr auto reply_fields(const AccountEntry*)
{
    return reply_record<AccountEntry>("AccountEntry", field("id", &AccountEntry::id),
        field("provider", &AccountEntry::provider), field("email", &AccountEntry::email),
        field("name", &AccountEntry::name), field("picture", &AccountEntry::picture));
}

// Record texts as stored: compact JSON, members in definition order. The readers refuse a repeated
// member, a missing or mistyped required one and trailing text other than white space.
std::string write_token_data(const TokenData& tokens);
Result<TokenData> read_token_data(std::string_view text); // error: the JSON reader's text
std::string write_account_list(const std::vector<AccountEntry>& accounts);
Result<std::vector<AccountEntry>> read_account_list(std::string_view text);

// The credential-store entry names.
std::string token_entry(std::string_view account_id);
inline constexpr std::string_view accounts_entry = "accounts";
inline constexpr std::string_view active_account_entry = "active_account";
inline constexpr std::string_view corrupt_accounts_entry = "accounts.corrupt";

// Store operations. Any thread but the GTK main thread (the store may block on D-Bus).
//
// "Not authenticated" only for a missing entry; a store that cannot be read gives its own text,
// so that a locked keyring never looks like a signed-out account.
Result<TokenData> load_tokens(CredentialStore& store, std::string_view account_id);
Result<void> save_tokens(CredentialStore& store, std::string_view account_id, const TokenData& tokens);
// A missing entry is no error; any other failure (a locked item too) is.
Result<void> delete_tokens(CredentialStore& store, std::string_view account_id);

// The never-failing reads behind is_authenticated: a store failure or an unreadable value reads
// as empty / none and leaves one "[accounts]" line on stderr.
std::vector<AccountEntry> load_accounts(CredentialStore& store);
std::optional<std::string> get_active_account_id(CredentialStore& store);

// The reads behind list_accounts and get_active_account, which tell "the store holds no account"
// (an empty list, none) from "the store could not be read" (the store's error), so a locked
// keyring never shows as signed out. An unreadable list value still counts as empty.
Result<std::vector<AccountEntry>> list_accounts(CredentialStore& store);

// The reads of commands that write the list or the active id afterwards: a store failure fails
// them, so nothing is overwritten that could not be read. An unreadable list value is copied to
// "accounts.corrupt" and then counts as empty.
Result<std::vector<AccountEntry>> load_accounts_for_update(CredentialStore& store);
Result<std::optional<std::string>> read_active_account_id(CredentialStore& store);

Result<void> save_accounts(CredentialStore& store, const std::vector<AccountEntry>& accounts);
Result<void> set_active_account_id(CredentialStore& store, std::string_view account_id);
Result<void> clear_active_account_id(CredentialStore& store);

// Orders the read-modify-write sequences on the list and the active id (sign-in's last steps,
// logout, switch_account) within this process. Never held across a network call.
Locked<void>& account_list_changes();

// Account operations behind the commands.
Result<std::optional<AccountEntry>> get_active_account(CredentialStore& store);
Result<void> switch_account(CredentialStore& store, std::string_view account_id);
Result<void> logout(CredentialStore& store, std::string_view account_id);
bool is_authenticated(CredentialStore& store);
// Sign-in's last steps: update the listed entry in place or append it, then make it active.
Result<void> record_signed_in_account(CredentialStore& store, const AccountEntry& entry);

// Token generations: logout bumps an account's generation before deleting its tokens, so a
// refresh that was under way saves only when no logout (or new sign-in) happened since it began.
std::uint64_t token_generation(std::string_view account_id);
void bump_token_generation(std::string_view account_id);
// Saves under the generation lock when `generation` is still current, else "Not authenticated".
Result<void> save_tokens_if_generation(
    CredentialStore& store, std::string_view account_id, const TokenData& tokens, std::uint64_t generation);
// Deletes under the generation lock when `generation` is still current, and does nothing
// otherwise: a refused refresh must not delete what a sign-in since then has saved.
Result<void> delete_tokens_if_generation(
    CredentialStore& store, std::string_view account_id, std::uint64_t generation);
// A sign-in's save: bumps the generation and saves, under the same lock.
Result<void> save_tokens_as_new_generation(
    CredentialStore& store, std::string_view account_id, const TokenData& tokens);
