#include "core/config/AppCache.h"

#include "core/config/AppConfig.h"
#include "platform/io/Files.h"
#include "platform/io/Paths.h"
#include "platform/runtime/Log.h"

#include <sys/xattr.h>

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;

namespace AppCache {
namespace {

// appName and relName become two path segments; anything else could climb out of the root. An
// application named as the cache root would keep its data folder among the served web roots.
bool arePlainNames(const std::string& appName, const std::string& relName) {
    if (platform::Files::isSafeSegment(appName) && platform::Files::isSafeSegment(relName) &&
        appName != kCacheRootName) {
        return true;
    }
    platform::logError("AppCache: refused application '%s' release '%s': not a plain name", appName.c_str(),
                       relName.c_str());
    return false;
}

}  // namespace

bool isPreservedFolder(std::string_view name) {
    return std::find(kPreservedFolders.begin(), kPreservedFolders.end(), name) != kPreservedFolders.end();
}

fs::path documentsFolder() {
    return platform::Paths::documents();
}

fs::path cacheRoot() {
    return documentsFolder() / kCacheRootName;
}

std::optional<fs::path> appWebFolder(const std::string& appName, const std::string& relName) {
    if (!arePlainNames(appName, relName)) return std::nullopt;
    return cacheRoot() / appName / relName;
}

std::optional<fs::path> appDataFolder(const std::string& appName, const std::string& relName) {
    if (!arePlainNames(appName, relName)) return std::nullopt;
    return documentsFolder() / appName / relName;
}

std::optional<fs::path> appWebFolder(const AppConfig& config) {
    return appWebFolder(config.appName, config.relName);
}

std::optional<fs::path> appDataFolder(const AppConfig& config) {
    return appDataFolder(config.appName, config.relName);
}

bool hasPendingUpdate(const fs::path& dataFolder) {
    std::error_code error;
    return fs::is_regular_file(dataFolder / kPendingConfigFile, error) &&
           fs::is_regular_file(dataFolder / kPendingBundleFile, error);
}

bool createExcludedFromBackup(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        platform::logError("AppCache: cannot create '%s': %s", folder.c_str(), error.message().c_str());
        return false;
    }
    excludeFromBackup(folder);
    return true;
}

void excludeFromBackup(const fs::path& path) {
    const char one = 1;
    // Failure only means the file system keeps no user attributes (tmpfs without xattr, ...).
    ::setxattr(path.c_str(), "user.com.apple.MobileBackup", &one, sizeof one, 0);
}

}  // namespace AppCache
