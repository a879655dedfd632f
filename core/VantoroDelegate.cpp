/*
 * Keeps a process-wide pointer to the latest delegate, derives each application's folders from the
 * Documents folder and the application and release names, and reads configuration files.
 * parseAppConfig gives null when no file exists, and a configuration with bParsed false when the
 * file cannot be read, is not well formed, or fails invalidReason. The current configuration sits
 * behind a mutex, so config and setConfig may be called from different threads.
 */
#include "core/VantoroDelegate.h"

#include "core/AppConfigParser.h"
#include "platform/Bundle.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/XmlSax.h"

#include <atomic>
#include <filesystem>
#include <system_error>

namespace {

// Atomic, so a read through sharedDelegate never races with the constructor's or destructor's
// write.
std::atomic<VantoroDelegate*> sharedInstance{nullptr};

// Why a well-formed configuration cannot be used; empty when it can.
std::string invalidReason(const AppConfig& config) {
    // Checked in order, so the first failing rule is the reason reported.
    if (config.appName.empty()) return "no application name";
    if (config.relName.empty()) return "no release name";
    if (config.bundleURL.empty()) return "no package address";
    // The names become folder names: they must not reach outside their folders.
    if (!platform::Files::isSafeSegment(config.appName)) return "the application name is no folder name";
    if (!platform::Files::isSafeSegment(config.relName)) return "the release name is no folder name";
    // Folders derived before the names were known would be the Documents folder or the cache
    // root itself, and an install would replace them.
    if (config.baseDirectory != VantoroDelegate::appDataFolder(config.appName, config.relName) ||
        config.appDirectory != VantoroDelegate::appWebFolder(config.appName, config.relName)) {
        return "the folders were not derived from the application and release names";
    }
    return {};
}

}  // namespace

VantoroDelegate::VantoroDelegate() {
    // The most recently constructed delegate becomes the shared one.
    sharedInstance.store(this);
}

VantoroDelegate::~VantoroDelegate() {
    VantoroDelegate* self = this;
    sharedInstance.compare_exchange_strong(self, nullptr);  // only when no newer delegate took over
}

VantoroDelegate* VantoroDelegate::sharedDelegate() {
    return sharedInstance.load();
}

std::string VantoroDelegate::baseDirectory() {
    return platform::Paths::documents().string();
}

std::string VantoroDelegate::appDirectory() {
    return baseDirectory() + "/VantoroCache";
}

std::string VantoroDelegate::globalServicesRoot() {
    const auto root = platform::Bundle::main().objectForInfoDictionaryKey("ServicesRoot");
    // Empty when the key is missing or holds anything but a string.
    return root.is_string() ? root.get<std::string>() : std::string();
}

std::string VantoroDelegate::appDataFolder(const std::string& app, const std::string& rel) {
    return baseDirectory() + "/" + app + "/" + rel;
}

std::string VantoroDelegate::appWebFolder(const std::string& app, const std::string& rel) {
    return appDirectory() + "/" + app + "/" + rel;
}

std::shared_ptr<AppConfig> VantoroDelegate::parseAppConfig(const std::string& path) {
    std::error_code error;
    // The error-code form counts an inaccessible path as absent instead of throwing.
    if (!std::filesystem::exists(path, error)) {
        VTLog("parseAppConfig: no configuration at %s", path.c_str());
        return nullptr;
    }
    auto config = std::make_shared<AppConfig>();
    AppConfigParser parser;
    parser.setConfigBeingParsed(config);
    const auto xml = platform::Files::readFile(path);
    config->bParsed = xml && platform::XmlSax::parse(*xml, parser);
    if (!config->bParsed) {
        platform::logError("parseAppConfig: %s is no readable, well-formed configuration", path.c_str());
        // A configuration rather than null, so callers can tell a bad file from a missing one.
        return config;
    }
    if (const std::string reason = invalidReason(*config); !reason.empty()) {
        platform::logError("parseAppConfig: %s is invalid: %s", path.c_str(), reason.c_str());
        // An invalid configuration is still returned, marked unparsed like an unreadable one.
        config->bParsed = false;
    }
    return config;
}

std::shared_ptr<AppConfig> VantoroDelegate::config() const {
    std::lock_guard lock(configMutex_);
    // Returns a copy of the shared pointer taken under the lock, so the caller keeps this
    // configuration even if setConfig replaces it.
    return config_;
}

void VantoroDelegate::setConfig(std::shared_ptr<AppConfig> config) {
    std::lock_guard lock(configMutex_);
    config_ = std::move(config);
}
