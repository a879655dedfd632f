/*
 * Keeps generic password items, found by service and account, in one of three places: the Secret
 * Service through libsecret, a JSON file, or a map that lives only in this process. Every public
 * call takes the shared state's mutex and asks resolvedLocked for the backend, which is decided
 * once and cached until useBackend resets it. Resolving to the Secret Service first moves any
 * items left in the file into it. Secret Service calls go through callSecretService, which retries
 * once on a new connection. File and memory changes go through changeItems, which edits the whole
 * item map and writes the file back.
 */
#include "platform/io/Keychain.h"

#include "platform/io/Files.h"
#include "platform/io/Paths.h"
#include "platform/runtime/Log.h"

#include <gio/gio.h>
#include <libsecret/secret.h>
#include <nlohmann/json.hpp>

#include <map>
#include <mutex>
#include <utility>

namespace platform {
namespace {

namespace fs = std::filesystem;
using Items = std::map<std::pair<std::string, std::string>, std::string>;

// Static, so the pointer given to every libsecret call stays valid for the whole process; the
// entry with a null name ends the attribute list.
const SecretSchema* passwordSchema() {
    static const SecretSchema schema = {
        "org.tolbin.Password",
        SECRET_SCHEMA_NONE,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

// Asking the bus who owns the name starts nothing: without a running Secret Service the
// file is used at once instead of waiting on an activation that cannot succeed.
bool secretServiceRuns() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    // A call that fails or outlasts its 2000 ms timeout leaves owned FALSE, so the file backend is
    // chosen.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000,
        nullptr, &error);
    gboolean owned = FALSE;
    if (reply) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    g_clear_error(&error);
    g_object_unref(bus);
    return owned;
}

// Takes ownership of the error: a null error means success, any other is logged and freed here.
bool reportSecretError(GError* error, const char* action) {
    if (!error) return true;
    logError("Keychain: %s failed: %s", action, error->message);
    g_error_free(error);
    return false;
}

// Runs one libsecret call, which reports through its error. A Secret Service that was started
// again no longer knows the session libsecret keeps open to it, so a failed call is made once
// more on a new connection.
template <typename Call>
bool callSecretService(const char* action, Call call) {
    GError* error = nullptr;
    call(&error);
    if (error) {
        // A GError must be null before it is passed again, so the first failure is dropped before
        // the retry; only the second call's error is reported.
        g_clear_error(&error);
        secret_service_disconnect();
        call(&error);
    }
    return reportSecretError(error, action);
}

std::optional<std::string> secretFind(const std::string& service, const std::string& account) {
    gchar* secret = nullptr;
    const bool answered = callSecretService("lookup", [&](GError** error) {
        secret = secret_password_lookup_sync(passwordSchema(), nullptr, error, "service", service.c_str(), "account",
                                             account.c_str(), nullptr);
    });
    // A lookup that matches nothing leaves secret null without an error, so a missing item and a
    // failed call both give nullopt.
    if (!answered || !secret) return std::nullopt;
    std::string value(secret);
    secret_password_free(secret);
    return value;
}

bool secretStore(const std::string& service, const std::string& account, const std::string& value) {
    // The label is what the service shows for the item, e.g. service "mail" and account "bob" give
    // "mail bob".
    const std::string label = service + " " + account;
    return callSecretService("store", [&](GError** error) {
        secret_password_store_sync(passwordSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr,
                                   error, "service", service.c_str(), "account", account.c_str(), nullptr);
    });
}

bool secretRemove(const std::string& service, const std::string& account) {
    return callSecretService("remove", [&](GError** error) {
        // Clearing when nothing matches sets no error, so removing an absent item reports success,
        // as the header promises.
        secret_password_clear_sync(passwordSchema(), nullptr, error, "service", service.c_str(), "account",
                                   account.c_str(), nullptr);
    });
}

// The file: {"<service>": {"<account>": "<secret>"}}.
Items readItemsFile(const fs::path& file) {
    Items items;
    const auto text = Files::readFile(file);
    // A missing or unreadable file counts as no items, without a log entry.
    if (!text) return items;
    const auto json = nlohmann::json::parse(*text, nullptr, false);
    // Parsing without exceptions turns bad JSON into a discarded value, which is not an object, so
    // it takes this path and the file is set aside. Accounts that are not objects and secrets that
    // are not strings are skipped silently.
    if (!json.is_object()) {
        logError("Keychain: %s is damaged", file.c_str());
        Files::moveAside(file);
        return items;
    }
    for (const auto& [service, accounts] : json.items()) {
        if (!accounts.is_object()) continue;
        for (const auto& [account, secret] : accounts.items()) {
            if (secret.is_string()) items[{service, account}] = secret.get<std::string>();
        }
    }
    return items;
}

bool writeItemsFile(const fs::path& file, const Items& items) {
    nlohmann::json json = nlohmann::json::object();
    for (const auto& [key, secret] : items) json[key.first][key.second] = secret;
    return Files::writePrivate(file, json.dump(2));
}

// chosen is what useBackend asked for, resolved caches the backend it became until the next
// useBackend, and memory holds the Memory backend's items.
struct State {
    std::mutex mutex;
    Keychain::Backend chosen = Keychain::Backend::Automatic;
    std::optional<Keychain::Backend> resolved;
    Items memory;
};

State& state() {
    // A function-local static, so it is built once, on first use, even when several threads arrive
    // together.
    static State shared;
    return shared;
}

// Items stored while no Secret Service ran move into it, so that they stay found and leave the
// clear file; an item the service refuses stays in the file for the next start.
void moveFileItemsToSecretService() {
    const fs::path file = Keychain::file();
    if (!fs::exists(file)) return;
    Items left;
    // Each item is stored on its own. With three items of which the service refuses one, the file
    // is rewritten holding only that one; when all three move, the file is removed.
    for (const auto& [key, secret] : readItemsFile(file)) {
        if (!secretStore(key.first, key.second, secret)) left[key] = secret;
    }
    if (!left.empty()) {
        writeItemsFile(file, left);
        return;
    }
    std::error_code error;
    fs::remove(file, error);
    if (error) logError("Keychain: cannot remove %s: %s", file.c_str(), error.message().c_str());
}

// The caller must hold s.mutex. The bus is asked only when Automatic is chosen, and only once per
// resolution.
Keychain::Backend resolvedLocked(State& s) {
    if (!s.resolved) {
        s.resolved = s.chosen != Keychain::Backend::Automatic ? s.chosen
                     : secretServiceRuns()                    ? Keychain::Backend::SecretService
                                                              : Keychain::Backend::File;
        // The move runs under the lock inside whichever public call resolves first, so no find or
        // store sees the file and the service out of step.
        if (*s.resolved == Keychain::Backend::SecretService) moveFileItemsToSecretService();
    }
    return *s.resolved;
}

// Runs one change on the items of the memory or file backend.
template <typename Change>
bool changeItems(State& s, Keychain::Backend backend, Change change) {
    if (backend == Keychain::Backend::Memory) {
        // Memory changes cannot fail.
        change(s.memory);
        return true;
    }
    // Read, change and write the whole file. The mutex keeps two changes in this process from
    // interleaving.
    Items items = readItemsFile(Keychain::file());
    change(items);
    return writeItemsFile(Keychain::file(), items);
}

}  // namespace

std::optional<std::string> Keychain::find(const std::string& service, const std::string& account) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    const Backend backend = resolvedLocked(s);
    if (backend == Backend::SecretService) return secretFind(service, account);
    // The memory map is copied so that both backends are searched the same way.
    const Items items = backend == Backend::Memory ? s.memory : readItemsFile(file());
    const auto found = items.find({service, account});
    if (found == items.end()) return std::nullopt;
    return found->second;
}

bool Keychain::store(const std::string& service, const std::string& account, const std::string& secret) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    const Backend backend = resolvedLocked(s);
    if (backend == Backend::SecretService) return secretStore(service, account, secret);
    return changeItems(s, backend, [&](Items& items) { items[{service, account}] = secret; });
}

bool Keychain::remove(const std::string& service, const std::string& account) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    const Backend backend = resolvedLocked(s);
    if (backend == Backend::SecretService) return secretRemove(service, account);
    // An absent file already holds no item, so nothing is written and no empty file is created.
    if (backend == Backend::File && !fs::exists(file())) return true;
    return changeItems(s, backend, [&](Items& items) { items.erase({service, account}); });
}

void Keychain::useBackend(Backend backend) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.chosen = backend;
    // Dropping the cached backend makes the next call resolve again, and possibly move file items
    // into the Secret Service.
    s.resolved.reset();
    s.memory.clear();
}

Keychain::Backend Keychain::activeBackend() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return resolvedLocked(s);
}

fs::path Keychain::file() {
    // Built on every call from Paths::dataRoot, so it follows a later setDataRoot.
    return Paths::dataRoot() / "Keychain" / "items.json";
}

}  // namespace platform
