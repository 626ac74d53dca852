#include "platform/linux/libsecret_credential_store.hpp"

#include "base/locked.hpp"
#include "base/owned.hpp"
#include "platform/linux/gobject_ref.hpp"

#include <libsecret/secret.h>

#include <cassert>
#include <functional>
#include <memory>
#include <string>

namespace {

constexpr const char* service_name = "com.brambleworks.inbox";
constexpr const char* locked_message = "The credential store is locked";
constexpr const char* unavailable_prefix = "The credential store is unavailable: ";

// Items are stored under this schema's name.
const SecretSchema* credential_schema()
{
    static const SecretSchema schema = {
        "com.brambleworks.inbox.Credential",
        SECRET_SCHEMA_NONE,
        {
            { "service", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "username", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
        },
    };
    return &schema;
}

// Items are found by service and user name only. A keyring daemon that starts afresh with its
// keyring still locked names every item's schema org.freedesktop.Secret.Generic until it is
// unlocked; matching the schema name then finds nothing, and a locked keyring reads as empty.
const SecretSchema* search_schema()
{
    static const SecretSchema schema = {
        "com.brambleworks.inbox.Credential",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            { "service", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "username", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
        },
    };
    return &schema;
}

using GErrorPtr = Owned<GError, g_error_free>;
using GHashTablePtr = Owned<GHashTable, g_hash_table_unref>;
using SecretServicePtr = GRef<SecretService>;
using SecretValuePtr = Owned<SecretValue, secret_value_unref>;

void free_item_list(GList* items)
{
    g_list_free_full(items, g_object_unref);
}
using ItemList = Owned<GList, free_item_list>;

// A locked collection refuses changes with org.freedesktop.Secret.Error.IsLocked (libsecret maps it
// to SECRET_ERROR_IS_LOCKED); say it the way a locked read says it. Every other failure names the
// store first, so that a reader of the message knows the store failed and not the account.
Error store_error(const GError* error)
{
    if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED))
        return Error { locked_message, ErrorKind::KeyringUnavailable };
    return Error { unavailable_prefix + std::string(error->message), ErrorKind::KeyringUnavailable };
}

GHashTablePtr attributes_for(const std::string& entry)
{
    GHashTablePtr attributes(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(attributes.get(), const_cast<char*>("service"), const_cast<char*>(service_name));
    g_hash_table_insert(attributes.get(), const_cast<char*>("username"), const_cast<char*>(entry.c_str()));
    return attributes;
}

// A connection of our own rather than libsecret's shared one, which stays bound to the daemon it
// first reached. With no session bus this is where "Cannot autolaunch D-Bus without X11 $DISPLAY"
// comes from.
Result<SecretServicePtr> open_service()
{
    GError* raw_error = nullptr;
    SecretServicePtr service(
        secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_NONE, nullptr, &raw_error));
    GErrorPtr error(raw_error);
    if (!service)
        return store_error(error.get());
    return service;
}

Result<ItemList> search_entry(SecretService* service, const std::string& entry, SecretSearchFlags flags)
{
    GError* raw_error = nullptr;
    auto attributes = attributes_for(entry);
    ItemList items(
        secret_service_search_sync(service, search_schema(), attributes.get(), flags, nullptr, &raw_error));
    GErrorPtr error(raw_error);
    if (error)
        return store_error(error.get());
    return items;
}

void assert_not_on_gtk_thread()
{
    // The GTK main loop owns the default main context while it runs; a blocking D-Bus call there
    // would freeze the window (and could deadlock on a prompt).
    assert(!g_main_context_is_owner(g_main_context_default()));
}

Result<std::optional<std::string>> read_entry(SecretService* service, const std::string& entry)
{
    // A locked keyring answers "no item" to a plain lookup; search with UNLOCK so that locked is an
    // error of its own rather than a missing entry.
    auto items = search_entry(service, entry,
        static_cast<SecretSearchFlags>(
            SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS));
    if (!items)
        return items.error();
    if (!*items)
        return std::optional<std::string> {};

    bool found_locked = false;
    for (GList* node = items->get(); node; node = node->next) {
        auto* item = static_cast<SecretItem*>(node->data);
        if (secret_item_get_locked(item)) {
            found_locked = true;
            continue;
        }
        SecretValuePtr value(secret_item_get_secret(item));
        if (!value)
            continue;
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        return std::optional<std::string> { std::string(bytes, length) };
    }
    if (found_locked)
        return Error { locked_message, ErrorKind::KeyringUnavailable };
    return std::optional<std::string> {};
}

Result<void> write_entry(SecretService* service, const std::string& entry, std::string_view secret)
{
    std::string label = std::string(service_name) + " " + entry;
    GError* raw_error = nullptr;
    GErrorPtr error;

    // Stored as text (the store's values are UTF-8 JSON and tokens); an existing item is replaced.
    SecretValuePtr value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    auto attributes = attributes_for(entry);
    gboolean stored = secret_service_store_sync(service, credential_schema(), attributes.get(),
        SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), nullptr, &raw_error);
    error.reset(raw_error);
    if (!stored)
        return error
            ? store_error(error.get())
            : Error { "The credential store refused to save " + entry, ErrorKind::KeyringUnavailable };
    return {};
}

Result<CredentialStore::Removal> remove_entry(SecretService* service, const std::string& entry)
{
    using Removal = CredentialStore::Removal;
    // secret_service_clear_sync() skips locked items and then reports "nothing matched", which would
    // call a locked entry missing; search with UNLOCK ourselves and delete what is unlocked.
    auto items = search_entry(
        service, entry, static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK));
    if (!items)
        return items.error();
    if (!*items)
        return Removal::Missing;

    for (GList* node = items->get(); node; node = node->next) {
        if (secret_item_get_locked(static_cast<SecretItem*>(node->data)))
            return Error { locked_message, ErrorKind::KeyringUnavailable };
    }
    for (GList* node = items->get(); node; node = node->next) {
        GError* raw_error = nullptr;
        if (!secret_item_delete_sync(static_cast<SecretItem*>(node->data), nullptr, &raw_error)) {
            GErrorPtr error(raw_error);
            return store_error(error.get());
        }
    }
    return Removal::Removed;
}

} // namespace

// One call at a time on the connection. It is dropped after a failure, so that the next call
// reaches whichever daemon serves the name by then.
struct LibsecretCredentialStore::Connection {
    Locked<SecretServicePtr> service;

    template <typename T> Result<T> with_service(const std::function<Result<T>(SecretService*)>& call)
    {
        assert_not_on_gtk_thread();
        return service.with([&](SecretServicePtr& open) -> Result<T> {
            if (!open) {
                auto opened = open_service();
                if (!opened)
                    return opened.error();
                open = std::move(*opened);
            }
            auto result = call(open.get());
            if (!result)
                open.reset();
            return result;
        });
    }
};

LibsecretCredentialStore::LibsecretCredentialStore()
    : m_connection(std::make_unique<Connection>())
{ }

LibsecretCredentialStore::~LibsecretCredentialStore() = default;

Result<std::optional<std::string>> LibsecretCredentialStore::read(std::string_view entry)
{
    return m_connection->with_service<std::optional<std::string>>(
        [name = std::string(entry)](SecretService* service) { return read_entry(service, name); });
}

Result<void> LibsecretCredentialStore::write(std::string_view entry, std::string_view secret)
{
    return m_connection->with_service<void>([name = std::string(entry), secret](SecretService* service) {
        return write_entry(service, name, secret);
    });
}

Result<CredentialStore::Removal> LibsecretCredentialStore::remove(std::string_view entry)
{
    return m_connection->with_service<Removal>(
        [name = std::string(entry)](SecretService* service) { return remove_entry(service, name); });
}
