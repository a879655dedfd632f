#include "core/cache/StorageQuota.h"

#include "core/config/AppDefaultsKey.h"
#include "platform/io/UserDefaults.h"

#include <algorithm>
#include <utility>

StorageQuota::StorageQuota(std::string appName, platform::UserDefaults& defaults)
    : appName_(std::move(appName)), defaults_(defaults) {}

std::size_t StorageQuota::bytesStored() const {
    return defaults_.textBytesWithPrefix(AppDefaultsKey::canvasStorage(appName_, "")) +
           defaults_.textBytes(AppDefaultsKey::cookies(appName_));
}

bool StorageQuota::allows(std::size_t replacedBytes, std::size_t addedBytes) const {
    if (addedBytes <= replacedBytes) return true;
    const std::size_t stored = bytesStored();
    return addedBytes - replacedBytes <= kBytesPerApplication - std::min(stored, kBytesPerApplication);
}
