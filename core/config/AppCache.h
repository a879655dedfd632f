#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

struct AppConfig;

// Where an application lives on disk: every name of the layout is written here once, and every
// folder built from outside names goes through the checked builders below.
//
//   Documents/VantoroCache               CacheRoot: the local server's document root
//   Documents/VantoroCache/<app>/<rel>   AppWebFolder: the unpacked package, served
//   Documents/<app>/<rel>                AppDataFolder: configurations, pending update, settings
namespace AppCache {

inline constexpr std::string_view kCacheRootName = "VantoroCache";
inline constexpr std::string_view kLibraryFolder = "_vantoro";
inline constexpr std::string_view kPluginFolder = "lib/plugins";
inline constexpr std::string_view kPaymentsFolder = "_payments";

// Command data that every install carries over into the new package.
inline constexpr std::array<std::string_view, 5> kPreservedFolders = {
    "_adcache", "_mediacache", "_pictures", "_recordings", "_payments"};

inline constexpr std::string_view kConfigFile = "appconfig.xml";
inline constexpr std::string_view kPendingConfigFile = "newappconfig.xml";
inline constexpr std::string_view kPendingBundleFile = "newbundle.zip";
inline constexpr std::string_view kServicesFile = "services.xml";
inline constexpr std::string_view kPaymentsFile = "payments.xml";
inline constexpr std::string_view kMerchantIcon = "merchant.png";
inline constexpr std::string_view kIndexPage = "index.html";

bool isPreservedFolder(std::string_view name);

// The Documents folder, and CacheRoot: the local server's document root inside it.
std::filesystem::path documentsFolder();
std::filesystem::path cacheRoot();

// The folders of one application and release; nothing when either name is not one safe path
// segment (they come from downloaded configurations and opening links).
std::optional<std::filesystem::path> appWebFolder(const std::string& appName, const std::string& relName);
std::optional<std::filesystem::path> appDataFolder(const std::string& appName, const std::string& relName);
std::optional<std::filesystem::path> appWebFolder(const AppConfig& config);
std::optional<std::filesystem::path> appDataFolder(const AppConfig& config);

// Both pending files are present: an update downloaded and not yet installed.
bool hasPendingUpdate(const std::filesystem::path& dataFolder);

// Creates the folder (with missing parents) and marks it to be left out of backups.
bool createExcludedFromBackup(const std::filesystem::path& folder);

// Sets the user attribute "user.com.apple.MobileBackup" to the byte 1 where the file system
// keeps user attributes; elsewhere the mark is simply missing.
void excludeFromBackup(const std::filesystem::path& path);

}  // namespace AppCache
