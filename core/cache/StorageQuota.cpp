/*
 * Checks whether a write fits the application's byte budget. The budget counts its canvas storage
 * entries, matched by prefix, plus its cookie store.
 */
#include "core/cache/StorageQuota.h"

#include "core/config/AppDefaultsKey.h"
#include "platform/io/UserDefaults.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>

StorageQuota::StorageQuota(std::string appName, platform::UserDefaults& defaults)
    : appName_(std::move(appName)), defaults_(defaults) {}

std::size_t StorageQuota::bytesStored() const {
    return defaults_.fileBytesWithPrefix(AppDefaultsKey::canvasStorage(appName_, "")) +
           defaults_.fileBytes(AppDefaultsKey::cookies(appName_));
}

bool StorageQuota::allows(std::size_t replacedBytes, std::size_t addedBytes) const {
    // A write that does not grow the store always passes, even when the store is already over the
    // limit.
    if (addedBytes <= replacedBytes) return true;
    const std::size_t stored = bytesStored();
    // The min keeps the room from wrapping below zero when the store is already over the limit.
    // For example, with a limit of 100 and 90 stored, growing an entry from 5 to 20 bytes needs 15
    // but has room for only 10, so it is refused.
    return addedBytes - replacedBytes <= kBytesPerApplication - std::min(stored, kBytesPerApplication);
}

bool StorageQuota::allowsEntry(const std::string& key, const nlohmann::json& value) const {
    return allows(defaults_.fileBytes(key), platform::UserDefaults::fileBytesOf(key, value));
}
