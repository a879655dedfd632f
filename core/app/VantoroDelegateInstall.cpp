// The application delegate's package cache: downloads of configurations and packages, and
// installs of downloaded, shipped and payment applications.

#include "core/app/VantoroDelegate.h"
#include "core/bridge/VantoroWebView.h"
#include "core/cache/PackageInstall.h"
#include "core/config/AppCache.h"
#include "core/config/AppDefaultsKey.h"
#include "core/config/DeviceTaggedURL.h"
#include "core/views/VantoroViewController.h"
#include "platform/io/Bundle.h"
#include "platform/io/Files.h"
#include "platform/io/Http.h"
#include "platform/io/Paths.h"
#include "platform/io/UserDefaults.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Threads.h"
#include "platform/script/ScriptText.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <system_error>

namespace fs = std::filesystem;
using platform::logError;

namespace {

constexpr double kBundleTimeoutSeconds = 20;
// Lets the cleared page go before its files are replaced.
constexpr double kInstallPauseSeconds = 2;
// Lets the user read the alert before the application goes.
constexpr double kInstallDelaySeconds = 1;
// Where a downloaded configuration waits while it is checked.
constexpr const char* kOfferedConfigFile = ".offeredappconfig.xml";
constexpr const char* kUpdateTitle = "Application Update";
// Tells the install question apart from the delegate's other alerts.
constexpr int kInstallQuestionTag = 31;

// Stored settings files are replaced only when the download returns data; false only when
// that data could not be written.
bool refreshFile(bool wanted, const std::string& url, const fs::path& file) {
    if (!wanted) return true;
    const auto data = PackageInstall::download(url);
    return !data || platform::Files::writeAtomic(file, *data);
}

// The alert texts of the update types.
std::string updateNotice(const AppConfig& config) {
    switch (config.updateType) {
        case 1: return "Description of update:\n" + config.updateMessage + "\n\nThe update will now be installed.";
        case 2: return "Description of update:\n" + config.updateMessage + "\n\nThe update was just installed.";
        case 4: return "The update will now be installed.";
        default: return {};
    }
}

bool pathPresent(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

}  // namespace

bool VantoroDelegate::updateAvailable(const AppConfig& config) {
    const auto dataFolder = AppCache::appDataFolder(config);
    return dataFolder && AppCache::hasPendingUpdate(*dataFolder);
}

void VantoroDelegate::recoverInterruptedInstall(const AppConfig& config) {
    std::lock_guard lock(packageMutex_);
    const auto dataFolder = AppCache::appDataFolder(config);
    const auto webFolder = AppCache::appWebFolder(config);
    if (dataFolder && webFolder) PackageInstall::recoverInterruptedInstall(*dataFolder, *webFolder);
}

bool VantoroDelegate::downloadBundle(const AppConfig& config) {
    std::lock_guard lock(packageMutex_);
    const auto dataFolder = AppCache::appDataFolder(config);
    if (config.bundleURL.empty() || !dataFolder) return false;
    return AppCache::createExcludedFromBackup(*dataFolder) &&
           PackageInstall::downloadToFile(config.bundleURL, *dataFolder / AppCache::kPendingBundleFile,
                                          kBundleTimeoutSeconds);
}

bool VantoroDelegate::downloadUpdate(const AppConfig& config) {
    std::lock_guard lock(packageMutex_);
    const auto dataFolder = AppCache::appDataFolder(config);
    if (!dataFolder) return false;
    const auto data = PackageInstall::download(config.configURL);
    if (!data) return false;
    // The offered configuration waits in a file of its own until it is known to be valid, so a
    // bad one neither replaces the current configuration nor a pending update.
    const fs::path offered = *dataFolder / kOfferedConfigFile;
    if (!platform::Files::writeAtomic(offered, *data)) return false;
    const bool ready = takeOfferedUpdate(config, *dataFolder, *data);
    std::error_code ignored;
    fs::remove(offered, ignored);
    return ready;
}

// Stored settings files follow the offered configuration when they are missing or its
// version of them is greater than the current one's.
bool VantoroDelegate::storeSettingsFiles(const AppConfig& current, const AppConfig& offered,
                                         const fs::path& dataFolder) {
    return refreshFile(offered.hasOAuth && !offered.oauthURL.empty() &&
                           (!pathPresent(dataFolder / AppCache::kServicesFile) ||
                            offered.oauthVersion > current.oauthVersion),
                       offered.oauthURL, dataFolder / AppCache::kServicesFile) &&
           refreshFile(offered.hasPayments && !offered.paymentsURL.empty() &&
                           (!pathPresent(dataFolder / AppCache::kPaymentsFile) ||
                            offered.paymentsVersion > current.paymentsVersion),
                       offered.paymentsURL, dataFolder / AppCache::kPaymentsFile);
}

// True when a pending update of the offered version (or a newer one) is ready. An offer that
// is not newer is the current configuration at once, so changes of configuration alone apply
// and the versions of the settings files move on; a newer one becomes it only once its
// package is written, so a failed download cannot make the update look installed.
bool VantoroDelegate::takeOfferedUpdate(const AppConfig& current, const fs::path& dataFolder,
                                        const std::string& data) {
    const fs::path offeredFile = dataFolder / kOfferedConfigFile;
    const fs::path currentFile = dataFolder / AppCache::kConfigFile;
    const auto offered = parseAppConfig(offeredFile.string());
    if (!offered || !offered->bParsed) {
        logError("downloaded configuration of '%s' is not valid", current.appName.c_str());
        return false;
    }
    if (!storeSettingsFiles(current, *offered, dataFolder)) return false;
    if (offered->appVersion <= current.appVersion) {
        if (!platform::Files::writeAtomic(currentFile, data)) logError("cannot write '%s'", currentFile.c_str());
        return false;
    }

    if (AppCache::hasPendingUpdate(dataFolder)) {
        const auto pending = parseAppConfig((dataFolder / AppCache::kPendingConfigFile).string());
        if (pending && pending->bParsed && pending->appVersion >= offered->appVersion) {
            VTLog("update %d of '%s' is already downloaded", pending->appVersion, current.appName.c_str());
            return true;
        }
    }
    logPageEvent("/device/update/available.event");
    if (!downloadBundle(*offered) ||
        !platform::Files::move(offeredFile, dataFolder / AppCache::kPendingConfigFile) ||
        !platform::Files::writeAtomic(currentFile, data)) {
        return false;
    }
    logPageEvent("/device/update/download.event");
    return true;
}

bool VantoroDelegate::installUpdate(const AppConfig& config) {
    std::lock_guard lock(packageMutex_);
    const auto dataFolder = AppCache::appDataFolder(config);
    const auto webFolder = AppCache::appWebFolder(config);
    if (!dataFolder || !webFolder) return false;
    const bool installed = PackageInstall::installPackage(*dataFolder, *webFolder, [&](const fs::path& staged) {
        // The library and the merchant icon follow the configuration being installed, which
        // may differ from the running one.
        const auto installing = parseValidConfig((*dataFolder / AppCache::kPendingConfigFile).string());
        return installing && PackageInstall::installLibrary(*installing, staged, *dataFolder);
    });
    if (installed) logPageEvent("/device/update/install.event");
    return installed;
}

bool VantoroDelegate::installJavascript(const AppConfig& config) {
    std::lock_guard lock(packageMutex_);
    const auto dataFolder = AppCache::appDataFolder(config);
    const auto webFolder = AppCache::appWebFolder(config);
    return dataFolder && webFolder && PackageInstall::installLibrary(config, *webFolder, *dataFolder);
}

// The configuration and package shipped in the bundle, staged as the pending update of their
// application; nothing when either is missing or the configuration is not valid.
std::shared_ptr<AppConfig> VantoroDelegate::stageShippedApp(const std::string& configResource,
                                                             const std::string& zipResource) {
    const platform::Bundle& bundle = platform::Bundle::main();
    const auto configFile = bundle.pathForResource(configResource, "xml");
    const auto zipFile = bundle.pathForResource(zipResource, "zip");
    if (!configFile || !zipFile) {
        logError("the bundle lacks '%s.xml' or '%s.zip'", configResource.c_str(), zipResource.c_str());
        return nullptr;
    }
    auto config = parseAppConfig(configFile->string());
    if (!config || !config->bParsed) return nullptr;
    const auto dataFolder = AppCache::appDataFolder(*config);
    const bool staged = dataFolder && AppCache::createExcludedFromBackup(*dataFolder) &&
                        platform::Files::copy(*configFile, *dataFolder / AppCache::kPendingConfigFile) &&
                        platform::Files::copy(*zipFile, *dataFolder / AppCache::kPendingBundleFile);
    return staged ? config : nullptr;
}

// The shipped application replaces whatever is pending: it comes with a newer container, and
// a newer download is fetched again by the next update check.
bool VantoroDelegate::installShippedApp() {
    std::lock_guard lock(packageMutex_);
    const auto config = stageShippedApp("appconfig", "bundle");
    if (!config) return false;
    setConfig(config);
    if (!installUpdate(*config)) return false;
    recordInstalledApp(*config);
    return true;
}

bool VantoroDelegate::extractInitialApp() {
    return installShippedApp();
}

bool VantoroDelegate::updateInitialApp() {
    return installShippedApp();
}

// Only an install that succeeded changes which application runs, so a failed one is tried
// again at the next start.
void VantoroDelegate::recordInstalledApp(const AppConfig& config) {
    appName = config.appName;
    relName = config.relName;
    pkgName = config.pkgName;
    const nlohmann::json versionCode = platform::Bundle::main().objectForInfoDictionaryKey("versionCode");
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    defaults.setString(AppDefaultsKey::appName, appName);
    defaults.setString(AppDefaultsKey::relName, relName);
    defaults.setString(AppDefaultsKey::pkgName, pkgName);
    if (versionCode.is_string()) defaults.setString(AppDefaultsKey::versionCode, versionCode.get<std::string>());
    if (versionCode.is_number_integer()) defaults.setInteger(AppDefaultsKey::versionCode, versionCode.get<std::int64_t>());
}

bool VantoroDelegate::installPayments() {
    std::lock_guard lock(packageMutex_);
    const auto dataFolder = AppCache::appDataFolder(payApp, payRel);
    if (dataFolder && pathPresent(*dataFolder / AppCache::kConfigFile)) return true;
    const auto config = stageShippedApp("payappconfig", "paybundle");
    if (!config) return false;
    {
        std::lock_guard configLock(configMutex_);
        payconfig_ = config;
    }
    return installUpdate(*config);
}

std::string VantoroDelegate::appConfigAddress(const std::string& app, const std::string& rel, const std::string& pkg) {
    using platform::Http::percentEncode;
    return globalServicesRoot() + "/external/clientservices.aspx?feed=getappconfig&pw=&app=" + percentEncode(app) +
           "&pkg=" + percentEncode(pkg) + "&rel=" + percentEncode(rel) + "&redirect=1&" + deviceTag();
}

bool VantoroDelegate::downloadInitialApp(const std::string& app, const std::string& rel, const std::string& pkg) {
    std::lock_guard lock(packageMutex_);
    const auto dataFolder = AppCache::appDataFolder(app, rel);
    if (!dataFolder) return false;
    const std::string url = appConfigAddress(app, rel, pkg);
    VTLog("downloadInitialApp: %s", url.c_str());
    const auto data = PackageInstall::download(url);
    if (!data) return false;

    // The configuration becomes current only through the install.
    const fs::path pending = *dataFolder / AppCache::kPendingConfigFile;
    if (!platform::Files::removeUnder(platform::Paths::documents(), *dataFolder) ||
        !AppCache::createExcludedFromBackup(*dataFolder) || !platform::Files::writeAtomic(pending, *data)) {
        return false;
    }
    const auto config = parseAppConfig(pending.string());
    if (!config || !config->bParsed) return false;
    setConfig(config);
    if (!downloadBundle(*config)) return false;

    const bool filesStored =
        refreshFile(config->hasPayments && !config->paymentIcon.empty(), config->paymentIcon,
                    *dataFolder / AppCache::kMerchantIcon) &&
        refreshFile(config->hasOAuth && !config->oauthURL.empty() && config->oauthVersion >= 1, config->oauthURL,
                    *dataFolder / AppCache::kServicesFile) &&
        refreshFile(config->hasPayments && !config->paymentsURL.empty() && config->paymentsVersion >= 1,
                    config->paymentsURL, *dataFolder / AppCache::kPaymentsFile);
    return filesStored && installUpdate(*config);
}

// Update events reach the maker's statistics through the web view, once there is one.
void VantoroDelegate::logPageEvent(const std::string& path) {
    if (const auto view = webView()) view->autoLogEvent(path, std::nullopt);
}

void VantoroDelegate::actOnDownloadedUpdate(std::shared_ptr<AppConfig> config) {
    switch (config->updateType) {
        case 1:
            postWhileAlive([this, config] { notifyUserAndInstall(config); });
            break;
        case 3:
            if (!platform::UserDefaults::standard().boolForKey(AppDefaultsKey::optout(config->appName))) {
                postWhileAlive([this, config] { promptUserForInstall(config); });
                break;
            }
            [[fallthrough]];  // opted out: the page decides, as with type 4
        case 4:
            postWhileAlive([this, config] { notifyAppForInstall(config); });
            break;
        default:  // 2: installed at the next start
            break;
    }
}

bool VantoroDelegate::installPendingUpdate(std::shared_ptr<AppConfig> config) {
    if ((config->updateType != 1 && config->updateType != 2) || !updateAvailable(*config)) return false;
    postWhileAlive([this, config] { notifyUserAndInstall(config); });
    return true;
}

void VantoroDelegate::notifyUserAndInstall(std::shared_ptr<AppConfig> config) {
    // One install at a time: an offer made while one is under way is the same update again.
    if (installUnderWay_.exchange(true)) {
        VTLog("notifyUserAndInstall: an install is already under way");
        return;
    }
    // A user who answered the install question needs no second alert.
    if (config->updateType != 3) showUpdateAlert(updateNotice(*config), false);
    if (const auto master = VantoroViewController::masterViewController()) master->showUpdate();
    afterWhileAlive(kInstallDelaySeconds, [this] { startInstallation(); });
}

void VantoroDelegate::promptUserForInstall(std::shared_ptr<AppConfig> config) {
    showUpdateAlert("Description of update:\n" + config->updateMessage + "\n\nWould you like to install now?",
                    true);
}

void VantoroDelegate::notifyAppForInstall(std::shared_ptr<AppConfig> config) {
    const std::string script =
        platform::EventScript("vantoro.device.update.available").field("message", config->updateMessage);
    VTLog("%s", script.c_str());
    if (const auto view = webView()) view->injectJS(script);
}

void VantoroDelegate::startInstallation() {
    if (const auto view = webView()) view->clearApp();
    afterWhileAlive(kInstallPauseSeconds,
                    [this] { platform::Threads::detach([this] { installWorker(); }, "installWorker"); });
}

void VantoroDelegate::installWorker() {
    const auto current = config();
    if (current && installUpdate(*current)) {
        // The page runs with the configuration just installed.
        const auto dataFolder = AppCache::appDataFolder(*current);
        if (auto installed = parseValidConfig((*dataFolder / AppCache::kConfigFile).string())) useConfig(installed);
    }
    postWhileAlive([this] {
        if (const auto master = VantoroViewController::masterViewController()) master->hideUpdate();
        if (const auto view = webView()) view->runApp();
        hideSplashTimer();
    });
    installUnderWay_ = false;
}

void VantoroDelegate::showUpdateAlert(const std::string& message, bool asksQuestion) {
    using platform::ui::AlertView;
    const auto alert = asksQuestion ? AlertView::create(kUpdateTitle, message, this, "YES", {"No"})
                                    : AlertView::create(kUpdateTitle, message, nullptr, "OK");
    if (asksQuestion) alert->setTag(kInstallQuestionTag);
    alert->show();
}

void VantoroDelegate::didDismissWithButtonIndex(platform::ui::AlertView& alert, int index) {
    if (alert.tag() == kOrvineUpdateTag) return answerOrvineUpdate(index);
    if (alert.tag() == kPushAlertTag) return answerPushAlert(index);
    const auto current = config();
    if (alert.tag() != kInstallQuestionTag || isWebContainer || !current) return;
    if (index == 0) {
        postWhileAlive([this, current] { notifyUserAndInstall(current); });
    } else if (index == 1) {
        // The page decides from now on; the configuration is shared with workers, so it is
        // replaced rather than changed in place.
        auto declined = std::make_shared<AppConfig>(*current);
        declined->updateType = 4;
        setConfig(declined);
        if (const auto view = webView(); view && view->config() == current) view->setConfig(declined);
        postWhileAlive([this, declined] { notifyAppForInstall(declined); });
    }
}
