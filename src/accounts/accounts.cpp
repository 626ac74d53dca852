/*
 * Keeps the signed-in accounts, the active account's id and each account's tokens as text entries
 * in the credential store. Reads go from store text through the strict JSON readers into structs,
 * and writes go back through the matching writers. Two process-wide locks guard the shared state:
 * account_list_changes() orders changes to the list and the active id, and the generation table
 * decides whether tokens obtained earlier may still be saved or deleted. No function here holds
 * both locks at once. Sign-in stores tokens first and lists the account after, while logout bumps
 * the generation, deletes the tokens and only then edits the list.
 */
#include "accounts/accounts.hpp"

#include "base/json_fields.hpp"
#include "base/locked.hpp"
#include "base/strict_json.hpp"
#include "commands/reply.hpp"
#include "platform/credential_store.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iostream>
#include <map>

namespace {

// Reads one AccountEntry, or the reason the whole list is unreadable.
Result<AccountEntry> read_account_entry(const nlohmann::json& value)
{
    // The members are looked up by name below, so anything but an object has to be turned away
    // first.
    if (auto is_object = require_object(value, "struct AccountEntry"); !is_object)
        return is_object.error();
    AccountEntry entry;
    // Each key is paired with the address of its field, so one loop fills them all. A field
    // missing from this table would stay empty without an error.
    const std::pair<const char*, std::string*> members[] = {
        { "id", &entry.id },
        { "provider", &entry.provider },
        { "email", &entry.email },
        { "name", &entry.name },
        { "picture", &entry.picture },
    };
    for (const auto& [key, target] : members) {
        auto text = read_required_string(value, key);
        if (!text)
            return text.error();
        *target = std::move(*text);
    }
    return entry;
}

// The parser's position of a fault, for the log: the list's own text (addresses, names, picture
// links) stays out of it.
std::string where_json_stops_reading(std::string_view text)
{
    // This parses the text again, after the strict parser refused it, just to learn where. For
    // "[1,]" the library stops at the closing bracket and the result is "not JSON from byte 4".
    // Text that parses here was refused for something the plain parser accepts, which is taken to
    // be a repeated key.
    try {
        [[maybe_unused]] auto parsed = nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& error) {
        return "not JSON from byte " + std::to_string(error.byte);
    } catch (const nlohmann::json::exception&) { }
    return "an entry repeats a key";
}

void report_dropped_read(std::string_view what, const std::string& reason)
{
    std::cerr << "[accounts] " << what << " read as empty: " << reason << '\n';
}

using Generations = std::map<std::string, std::uint64_t, std::less<>>;

// The table lives in memory only, so numbers start again from 0 with each process. That is enough,
// because a refresh under way does not outlive the process either.
Locked<Generations>& generation_table()
{
    static Locked<Generations> table;
    return table;
}

// An account never bumped counts as generation 0 without being inserted. The first bump starts
// from that same 0 and gives 1, so it too invalidates a number taken earlier.
std::uint64_t generation_in(const Generations& generations, std::string_view account_id)
{
    // The map's transparent std::less<> compares the view with the keys directly, so no string is
    // built for a lookup.
    auto found = generations.find(account_id);
    return found == generations.end() ? 0 : found->second;
}

} // namespace

std::string write_token_data(const TokenData& tokens)
{
    // Each inner list has two elements and starts with a string, which is what makes the library
    // build an object rather than an array. A missing refresh token is written as null, so the
    // member is present either way.
    nlohmann::ordered_json record {
        { "access_token", tokens.access_token.view() },
        { "refresh_token",
            tokens.refresh_token ? nlohmann::ordered_json(tokens.refresh_token->view()) : nullptr },
        { "expires_at", tokens.expires_at },
    };
    return record.dump();
}

Result<TokenData> read_token_data(std::string_view text)
{
    auto parsed = parse_strict_json(text);
    if (!parsed)
        return parsed.error();
    const nlohmann::json& value = *parsed;
    if (auto is_object = require_object(value, "struct TokenData"); !is_object)
        return is_object.error();
    auto access_token = read_required_string(value, "access_token");
    if (!access_token)
        return access_token.error();
    auto refresh_token = read_optional_string(value, "refresh_token");
    if (!refresh_token)
        return refresh_token.error();
    auto expires_at = read_required_u64(value, "expires_at");
    if (!expires_at)
        return expires_at.error();
    return TokenData { Secret(std::move(*access_token)), to_secret(std::move(*refresh_token)), *expires_at };
}

// Entries go through reply_json, which also makes the sign-in event's payload. A change to that
// shape therefore changes the stored text, and read_account_entry must still accept lists already
// stored.
std::string write_account_list(const std::vector<AccountEntry>& accounts)
{
    auto list = nlohmann::ordered_json::array();
    for (const auto& entry : accounts)
        list.push_back(reply_json(entry));
    return list.dump();
}

// It is all or nothing: one bad entry makes the whole list an error. Dropping just that entry
// would let the next save erase it for good.
Result<std::vector<AccountEntry>> read_account_list(std::string_view text)
{
    auto parsed = parse_strict_json(text);
    if (!parsed)
        return Error { where_json_stops_reading(text) };
    if (!parsed->is_array())
        return Error { "not a list" };
    std::vector<AccountEntry> accounts;
    for (const auto& element : *parsed) {
        // Every earlier element was either appended or ended the read, so the size plus one is
        // this element's position counted from 1. With two accounts read, a bad third gives "entry
        // 3 is not an account".
        auto place = "entry " + std::to_string(accounts.size() + 1);
        auto entry = read_account_entry(element);
        if (!entry)
            return Error { place + " is not an account" };
        // A second entry with a listed id breaks what every reader relies on: the list is unreadable.
        if (std::ranges::any_of(accounts, [&](const AccountEntry& seen) { return seen.id == entry->id; }))
            return Error { place + " repeats an account id" };
        accounts.push_back(std::move(*entry));
    }
    return accounts;
}

// For the id "gmail:x" the entry is "tokens:gmail:x". Reading, saving and deleting all build the
// name here, so they cannot drift apart.
std::string token_entry(std::string_view account_id)
{
    return "tokens:" + std::string(account_id);
}

Result<TokenData> load_tokens(CredentialStore& store, std::string_view account_id)
{
    auto text = store.read(token_entry(account_id));
    if (!text)
        return text.error();
    if (!text->has_value())
        return Error { "Not authenticated", ErrorKind::SignedOut };
    // Tokens that are present but unreadable give an ordinary error without the SignedOut kind, so
    // callers can tell damage from a missing sign-in.
    auto tokens = read_token_data(**text);
    if (!tokens)
        return Error { "Failed to parse tokens: " + tokens.error().message };
    return tokens;
}

Result<void> save_tokens(CredentialStore& store, std::string_view account_id, const TokenData& tokens)
{
    return store.write(token_entry(account_id), write_token_data(tokens));
}

Result<void> delete_tokens(CredentialStore& store, std::string_view account_id)
{
    // Success carries a value that is dropped here, since callers need only know that the removal
    // did not fail.
    auto removed = store.remove(token_entry(account_id));
    if (!removed)
        return removed.error();
    return {};
}

std::vector<AccountEntry> load_accounts(CredentialStore& store)
{
    auto accounts = list_accounts(store);
    if (!accounts) {
        // Only a store failure gets here. list_accounts has already reported an unreadable value
        // and returned an empty list, so each fault is logged once.
        report_dropped_read("account list", accounts.error().message);
        return {};
    }
    return std::move(*accounts);
}

Result<std::vector<AccountEntry>> list_accounts(CredentialStore& store)
{
    auto text = store.read(accounts_entry);
    if (!text)
        return text.error();
    if (!text->has_value())
        return std::vector<AccountEntry>();
    auto accounts = read_account_list(**text);
    if (!accounts) {
        // The damaged text stays in the store untouched. This path only reads, so it needs no
        // rescue copy.
        report_dropped_read("account list", accounts.error().message);
        return std::vector<AccountEntry>();
    }
    return std::move(*accounts);
}

std::optional<std::string> get_active_account_id(CredentialStore& store)
{
    auto id = read_active_account_id(store);
    if (!id) {
        report_dropped_read("active account", id.error().message);
        return std::nullopt;
    }
    return std::move(*id);
}

Result<std::vector<AccountEntry>> load_accounts_for_update(CredentialStore& store)
{
    // Failing to make the rescue copy fails the whole read, which stops the caller before it can
    // overwrite the only copy.
    auto text = store.read(accounts_entry);
    if (!text)
        return text.error();
    if (!text->has_value())
        return std::vector<AccountEntry>();
    auto accounts = read_account_list(**text);
    if (accounts)
        return std::move(*accounts);
    // The caller is about to replace the value: keep what could not be read for a person to rescue.
    if (auto kept = store.write(corrupt_accounts_entry, **text); !kept)
        return kept.error();
    report_dropped_read("account list (kept as accounts.corrupt)", accounts.error().message);
    return std::vector<AccountEntry>();
}

Result<std::optional<std::string>> read_active_account_id(CredentialStore& store)
{
    return store.read(active_account_entry);
}

Result<void> save_accounts(CredentialStore& store, const std::vector<AccountEntry>& accounts)
{
    return store.write(accounts_entry, write_account_list(accounts));
}

Result<void> set_active_account_id(CredentialStore& store, std::string_view account_id)
{
    return store.write(active_account_entry, account_id);
}

Result<void> clear_active_account_id(CredentialStore& store)
{
    auto removed = store.remove(active_account_entry);
    if (!removed)
        return removed.error();
    return {};
}

Locked<void>& account_list_changes()
{
    // The static is created on first use and shared by all callers. The helpers called while it is
    // held do not take it again, and new ones must not either unless Locked allows nesting.
    static Locked<void> changes;
    return changes;
}

// An active id that matches no listed entry reads as no active account, not as an error.
Result<std::optional<AccountEntry>> get_active_account(CredentialStore& store)
{
    auto active = read_active_account_id(store);
    if (!active)
        return active.error();
    if (!active->has_value())
        return std::optional<AccountEntry>();
    auto accounts = list_accounts(store);
    if (!accounts)
        return accounts.error();
    for (auto& entry : *accounts) {
        if (entry.id == **active)
            return std::optional<AccountEntry>(std::move(entry));
    }
    return std::optional<AccountEntry>();
}

Result<void> switch_account(CredentialStore& store, std::string_view account_id)
{
    return account_list_changes().with([&]() -> Result<void> {
        auto accounts = load_accounts_for_update(store);
        if (!accounts)
            return accounts.error();
        // An empty list also ends here, and the active id is left as it was.
        if (std::ranges::none_of(
                *accounts, [&](const AccountEntry& entry) { return entry.id == account_id; }))
            return Error { "Account not found" };
        return set_active_account_id(store, account_id);
    });
}

Result<void> logout(CredentialStore& store, std::string_view account_id)
{
    // If a refresh began at generation 3, this makes it 4, and save_tokens_if_generation called
    // with 3 then refuses. Were the tokens deleted first, such a refresh could write them back
    // before the bump.
    bump_token_generation(account_id);
    // A failed deletion stops here with the account still listed, so the user can try the logout
    // again.
    if (auto deleted = delete_tokens(store, account_id); !deleted)
        return deleted.error();

    return account_list_changes().with([&]() -> Result<void> {
        auto accounts = load_accounts_for_update(store);
        if (!accounts)
            return accounts.error();
        std::erase_if(*accounts, [&](const AccountEntry& entry) { return entry.id == account_id; });
        if (auto saved = save_accounts(store, *accounts); !saved)
            return saved.error();

        // The list is saved before the active id is touched. If a later step fails, the id may
        // name an account no longer listed, which get_active_account treats as none.
        auto active = read_active_account_id(store);
        if (!active)
            return active.error();
        // With A and B listed and A active, logging out B leaves A active, while logging out A
        // makes B active. Logging out the last account clears the id.
        if (!active->has_value() || **active != account_id)
            return {};
        if (!accounts->empty())
            return set_active_account_id(store, accounts->front().id);
        return clear_active_account_id(store);
    });
}

// True as soon as one account has readable tokens. Their expiry is not looked at, and a store
// failure counts as not signed in.
bool is_authenticated(CredentialStore& store)
{
    for (const auto& entry : load_accounts(store)) {
        if (load_tokens(store, entry.id))
            return true;
    }
    return false;
}

Result<void> record_signed_in_account(CredentialStore& store, const AccountEntry& entry)
{
    return account_list_changes().with([&]() -> Result<void> {
        auto accounts = load_accounts_for_update(store);
        if (!accounts)
            return accounts.error();
        auto listed = std::ranges::find(*accounts, entry.id, &AccountEntry::id);
        // Updating in place keeps the account's position and avoids a second entry with the same
        // id, which read_account_list would refuse.
        if (listed != accounts->end()) {
            listed->email = entry.email;
            listed->name = entry.name;
            listed->picture = entry.picture;
        } else {
            accounts->push_back(entry);
        }
        // The list goes first, so the active id is never set to an account that failed to be
        // saved.
        if (auto saved = save_accounts(store, *accounts); !saved)
            return saved.error();
        return set_active_account_id(store, entry.id);
    });
}

std::uint64_t token_generation(std::string_view account_id)
{
    return generation_table().with(
        [&](const Generations& generations) { return generation_in(generations, account_id); });
}

void bump_token_generation(std::string_view account_id)
{
    generation_table().with([&](Generations& generations) { ++generations[std::string(account_id)]; });
}

Result<void> save_tokens_if_generation(
    CredentialStore& store, std::string_view account_id, const TokenData& tokens, std::uint64_t generation)
{
    // The lock is held through the store write, so check and save are one step. Otherwise a logout
    // could bump the generation between them and the tokens would be written after it.
    return generation_table().with([&](const Generations& generations) -> Result<void> {
        if (generation_in(generations, account_id) != generation)
            return Error { "Not authenticated", ErrorKind::SignedOut };
        return save_tokens(store, account_id, tokens);
    });
}

Result<void> delete_tokens_if_generation(
    CredentialStore& store, std::string_view account_id, std::uint64_t generation)
{
    return generation_table().with([&](const Generations& generations) -> Result<void> {
        // A stale number counts as success: the tokens it was meant for have already been replaced
        // or removed.
        if (generation_in(generations, account_id) != generation)
            return {};
        return delete_tokens(store, account_id);
    });
}

Result<void> save_tokens_as_new_generation(
    CredentialStore& store, std::string_view account_id, const TokenData& tokens)
{
    return generation_table().with([&](Generations& generations) {
        // The bump comes first and stays even if the save fails, so a refresh begun earlier is
        // refused either way.
        ++generations[std::string(account_id)];
        return save_tokens(store, account_id, tokens);
    });
}
