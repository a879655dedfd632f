#include "core/app/VantoroDelegate.h"

#include "core/app/LaunchOptions.h"
#include "core/app/QueueMessage.h"
#include "core/bridge/AnalyticsIdentity.h"
#include "core/bridge/LocalAddress.h"
#include "core/bridge/PromoCodeSource.h"
#include "core/bridge/VantoroWebView.h"
#include "core/companion/OrvineSettings.h"
#include "core/config/AppCache.h"
#include "core/config/AppConfigParser.h"
#include "core/config/AppDefaultsKey.h"
#include "core/config/DeviceTaggedURL.h"
#include "core/localserver/LocalServer.h"
#include "core/views/VantoroSplashController.h"
#include "core/views/VantoroViewController.h"
#include "platform/io/Bundle.h"
#include "platform/io/Files.h"
#include "platform/io/Http.h"
#include "platform/io/Json.h"
#include "platform/io/Paths.h"
#include "platform/io/UserDefaults.h"
#include "platform/io/XmlSax.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Threads.h"
#include "platform/script/ScriptValues.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/RemoteControls.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <system_error>
#include <vector>

namespace {

std::atomic<VantoroDelegate*> sharedInstance{nullptr};

// The container product's own bundle identifier: only its build takes over the application
// named by a launching push message, and the push service is told which build registers.
constexpr const char* kContainerProductIdentifier = "com.vantoro.tolbin";

// The command that knows the device id of the statistics queues.
constexpr const char* kAnalyticsCommand = "VantoroAnalytics";

// The desktop window stands for a phone's screen. The companion browser's shell is drawn for a
// phone 320 points wide.
constexpr double kScreenWidth = 375;
constexpr double kCompanionScreenWidth = 320;
constexpr double kScreenHeight = 667;

// Why a well-formed configuration cannot be used; empty when it can.
std::string invalidReason(const AppConfig& config) {
    if (config.appName.empty()) return "no application name";
    if (config.relName.empty()) return "no release name";
    if (config.bundleURL.empty()) return "no package address";
    // The names become folder names: they must not reach outside their folders.
    if (!platform::Files::isSafeSegment(config.appName)) return "the application name is no folder name";
    if (!platform::Files::isSafeSegment(config.relName)) return "the release name is no folder name";
    if (!AppCache::appDataFolder(config)) return "the application name is the cache root's";
    // Folders derived before the names were known would be the Documents folder or the cache
    // root itself, and an install would replace them.
    if (config.baseDirectory != AppCache::appDataFolder(config).value_or("").string() ||
        config.appDirectory != AppCache::appWebFolder(config).value_or("").string()) {
        return "the folders were not derived from the application and release names";
    }
    return {};
}

bool fileExists(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

// Empty for names that are no plain folder names: no such file exists.
std::string appConfigPath(const std::string& app, const std::string& rel) {
    const auto folder = AppCache::appDataFolder(app, rel);
    return folder ? (*folder / AppCache::kConfigFile).string() : std::string();
}

std::string defaultsString(const char* key) {
    return platform::UserDefaults::standard().stringForKey(key).value_or("");
}

// The integer value of an information key given as a number or as text.
std::int32_t infoInteger(const char* key) {
    const auto value = platform::Bundle::main().objectForInfoDictionaryKey(key);
    if (value.is_number_integer()) return value.get<std::int32_t>();
    if (value.is_string()) return intFromText(value.get<std::string>());
    return 0;
}

}  // namespace

VantoroDelegate::VantoroDelegate() {
    sharedInstance.store(this);
    becomeShared();
    auto& defaults = platform::UserDefaults::standard();
    appName = defaultsString(AppDefaultsKey::appName);
    relName = defaultsString(AppDefaultsKey::relName);
    pkgName = defaultsString(AppDefaultsKey::pkgName);
    lastApp = defaultsString(AppDefaultsKey::lastApp);
    lastRel = defaultsString(AppDefaultsKey::lastRel);
    lastPkg = defaultsString(AppDefaultsKey::lastPkg);
    bookSequence = defaults.integerForKey(AppDefaultsKey::bookSequence);
    const auto orvine = OrvineSettings::read();
    versionNumber = orvine.version;
    orvineAddresses_ = {orvine.galleryURL(), orvine.storePage, orvine.tapzenURL(), orvine.importURL()};
    isTablet = isIPad();
}

VantoroDelegate::~VantoroDelegate() {
    cancelSplashTimers();
    VantoroDelegate* self = this;
    sharedInstance.compare_exchange_strong(self, nullptr);  // only when no newer delegate took over
}

VantoroDelegate* VantoroDelegate::sharedDelegate() {
    return sharedInstance.load();
}

std::string VantoroDelegate::baseDirectory() {
    return AppCache::documentsFolder().string();
}

std::string VantoroDelegate::appDirectory() {
    return AppCache::cacheRoot().string();
}

void VantoroDelegate::contributePageInit(PageInitScript::State& state, const AppConfig* config) {
    state.isTest = isTestTolbin;
    state.isTablet = isTablet;
    if (config) state.updateAvailable = updateAvailable(*config);
    if (const auto master = VantoroViewController::masterViewController()) {
        std::string track = master->getTrackInfo();
        if (!track.empty()) state.trackInfo = std::move(track);
    }
}

bool VantoroDelegate::isIPad() {
    return false;  // the desktop window is phone-sized
}

std::shared_ptr<AppConfig> VantoroDelegate::parseAppConfig(const std::string& path) {
    std::error_code error;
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
        return config;
    }
    if (const std::string reason = invalidReason(*config); !reason.empty()) {
        platform::logError("parseAppConfig: %s is invalid: %s", path.c_str(), reason.c_str());
        config->bParsed = false;
    }
    return config;
}

std::shared_ptr<AppConfig> VantoroDelegate::config() const {
    std::lock_guard lock(configMutex_);
    return config_;
}

void VantoroDelegate::setConfig(std::shared_ptr<AppConfig> config) {
    std::lock_guard lock(configMutex_);
    config_ = std::move(config);
}

std::shared_ptr<VantoroWebView> VantoroDelegate::webView() const {
    return viewController ? viewController->getWebView() : nullptr;
}

std::shared_ptr<AppConfig> VantoroDelegate::payconfig() const {
    std::lock_guard lock(configMutex_);
    return payconfig_;
}

// ---- Start-up (main thread) ----

bool VantoroDelegate::applicationDidFinishLaunchingWithOptions(const LaunchOptions& options) {
    VTLog("didFinishLaunchingWithOptions %s", options.url.value_or("").c_str());
    window = std::make_unique<platform::ui::Window>("tolbin", isWebContainer ? kCompanionScreenWidth : kScreenWidth,
                                                    kScreenHeight);
    bFirstTime = true;
    if (options.url) {
        VTLog("launch address: %s", options.url->c_str());
        invokedURL = *options.url;
    }
    if (options.remoteNotification) takeLaunchingPush(*options.remoteNotification);
    // After the push: a push that names the application wins over the address.
    if (options.url) applicationHandleOpenURL(*options.url);
    // The companion browser starts without the splash screen, unless it has an application
    // to install first.
    if (isWebContainer && !isOrvineInstall) {
        afterWhileAlive(0, [this] { onStartup(); });
    } else {
        afterWhileAlive(0, [this] { onLaunch(); });
    }
    return true;
}

void VantoroDelegate::applicationDidFinishLaunching() {
    VTLog("applicationDidFinishLaunching");
}

// A push message that names an installed application makes it the one to run. The payload
// comes from outside: any field may be missing or of any kind, and the payload no object.
void VantoroDelegate::takeLaunchingPush(const nlohmann::json& payload) {
    const auto field = [&payload](const char* key) {
        return payload.is_object() ? payload.value(key, nlohmann::json()) : nlohmann::json();
    };
    const auto text = [&field](const char* key) { return platform::Json::textValue(field(key)).value_or(""); };
    bHiddenPush = platform::Json::flagValue(field("hidden"));
    const std::string target = text("target");
    userKey = text("userkey");
    if (!platform::Files::isSafeSegment(target)) return;

    // The release is the last one (by name) that has a configuration.
    std::vector<std::string> releases;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(baseDirectory() + "/" + target, error)) {
        const std::string release = entry.path().filename().string();
        if (fileExists(appConfigPath(target, release))) releases.push_back(release);
    }
    if (releases.empty()) return;
    std::sort(releases.begin(), releases.end());

    if (isWebContainer) {
        // The companion browser runs the message's application once its start-up is done.
        std::lock_guard lock(urlMutex_);
        isPushStart = true;
        isProtocolHandler = true;
        urlCmd = "RUNAPP";
        urlApp = target;
        urlRel = releases.back();
        return;
    }
    if (!isContainerProduct()) return;
    if (userKey.empty()) userKey = "-";
    isProtocolHandler = true;
    appName = target;
    relName = releases.back();
    pkgName = "PRODUCTION";
}

bool VantoroDelegate::isContainerProduct() {
    return platform::Bundle::main().objectForInfoDictionaryKey("CFBundleIdentifier") == kContainerProductIdentifier;
}

void VantoroDelegate::onLaunch() {
    bStartup = true;
    {
        std::lock_guard lock(splashLock);
        splashController = VantoroSplashController::create(updateSplash());
    }
    window->setRootViewController(splashController);
    window->show();
    afterWhileAlive(0, [this] { onStartup(); });
}

void VantoroDelegate::onStartup() {
    viewController = VantoroViewController::create();
    showMasterView();
    // The login screen needs no splash. Hidden once the master view exists, so that it takes
    // the window's root.
    if (isTestContainer) hideSplashScreen();
    if (!window->isVisible()) window->show();
    pushView = viewController->getPushView();
    platform::ui::beginReceivingRemoteControlEvents();

    httpServer = makeLocalServer();
    // A failed start is logged by the server; pages then fail to load. Port 0 takes any free
    // port, and the pages' addresses follow it.
    if (httpServer->start()) setLocalServerPort(httpServer->port());

    if (isWebContainer) {
        viewController->setAutoRotate(false);
        viewController->setRotateOrientation("portrait");
        platform::Threads::detach([this] { orvineWorker(); }, "orvineWorker");
        return;
    }
    if (isTestContainer) {
        handleLogin(fileExists(appConfigPath(lastApp, lastRel)));
        return;
    }
    if (isProtocolHandler) {
        // The first download of a test link's application may take a minute: it runs beside
        // the main thread, which keeps the window alive, and the update worker follows it.
        platform::Threads::detach(
            [this] {
                openTestLinkApplication();
                updateWorker();
            },
            "testLinkDownload");
        return;
    }
    installShippedApplication();
    startUpdateWorker();
}

void VantoroDelegate::openTestLinkApplication() {
    if (fileExists(appConfigPath(appName, relName))) return;
    if (downloadInitialApp(appName, relName, pkgName)) return;
    setConfig(nullptr);  // nothing was installed, so there is nothing to run
    postWhileAlive([] {
        platform::ui::AlertView::create(
            "Missing Application",
            "Unable to retrieve application from the cloud. Verify that you pressed Runbeam in the Zentrik.",
            nullptr, "OK")
            ->show();
    });
}

void VantoroDelegate::installShippedApplication() {
    if (appName.empty()) {
        // Records the names and "versionCode" once the install has succeeded; after a failure
        // nothing is installed, so there is nothing to run.
        if (!extractInitialApp()) setConfig(nullptr);
        return;
    }
    const auto& defaults = platform::UserDefaults::standard();
    if (defaults.hasKey(AppDefaultsKey::versionCode) &&
        defaults.integerForKey(AppDefaultsKey::versionCode) < infoInteger(AppDefaultsKey::versionCode)) {
        // Records the new "versionCode" once the install has succeeded, so a failed one is tried
        // again at the next start.
        updateInitialApp();
    }
}

void VantoroDelegate::handleLogin(bool /*haveConfig*/) {}

// ---- Update worker ----

void VantoroDelegate::startUpdateWorker() {
    platform::Threads::detach([this] { updateWorker(); }, "updateWorker");
}

void VantoroDelegate::updateWorker() {
    std::lock_guard serialised(updateWorkerMutex_);
    updatePayments();
    loadRunningConfig();
    logFirstStart();
    // The companion browser runs its applications from its own screens.
    if (!isWebContainer) runInstalledApp();

    if (auto payments = payconfig(); payments && payments->bParsed) {
        downloadUpdate(*payments);
        auto reparsed = parseValidConfig(appConfigPath(payApp, payRel));
        std::lock_guard lock(configMutex_);
        payconfig_ = reparsed;
    }
    offerDownloadedUpdate();
    schedulePushWorker();
    scheduleOAuthKeyFetch();
    platform::Threads::detach([this] { userWorker(); }, "userWorker");
}

std::shared_ptr<AppConfig> VantoroDelegate::parseValidConfig(const std::string& path) {
    auto parsed = parseAppConfig(path);
    return parsed && parsed->bParsed ? parsed : nullptr;
}

std::shared_ptr<AppConfig> VantoroDelegate::downloadedConfig(const AppConfig& current) {
    const auto folder = AppCache::appDataFolder(current);
    return folder ? parseValidConfig((*folder / AppCache::kPendingConfigFile).string()) : nullptr;
}

void VantoroDelegate::useConfig(std::shared_ptr<AppConfig> config) {
    setConfig(config);
    const auto view = webView();
    // The companion browser's web view shows many applications and keeps the one it has.
    if (view && !(isWebContainer && view->config())) view->setConfig(std::move(config));
}

void VantoroDelegate::updatePayments() {
    const std::string path = appConfigPath(payApp, payRel);
    if (!fileExists(path)) {
        installPayments();
        return;
    }
    auto payments = parseValidConfig(path);
    {
        std::lock_guard lock(configMutex_);
        payconfig_ = payments;
    }
    if (payments) installUpdate(*payments);
}

void VantoroDelegate::loadRunningConfig() {
    auto current = config();
    if (!current) {
        current = parseValidConfig(appConfigPath(appName, relName));
        setConfig(current);
    }
    if (const auto view = webView(); view && !view->config()) view->setConfig(current);
}

void VantoroDelegate::logFirstStart() {
    const auto view = webView();
    if (!bFirstTime.exchange(false) || !view) return;
    // Page events go through the web view's commands, which live on the main thread.
    postWhileAlive([view, key = userKey] {
        view->autoLogEvent("/device/start.event", std::nullopt);
        if (!key.empty()) view->autoLogEvent("/notification/push/interact.event", key);
    });
}

void VantoroDelegate::runInstalledApp() {
    auto current = config();
    if (!current) {
        VTLog("updateWorker: no application to run");
        return;
    }
    recoverInterruptedInstall(*current);
    // A pending update of type 1 or 2 is installed first, and the install then runs the
    // application. The pending update is described by its own configuration.
    if (const auto pending = downloadedConfig(*current); pending && installPendingUpdate(pending)) return;
    // The page learns of any later update by event, not by alert.
    auto running = std::make_shared<AppConfig>(*current);
    running->updateType = 4;
    useConfig(running);
    if (const auto view = webView(); !bWasBackground && view) {
        postWhileAlive([this, view] {
            view->runApp();
            hideSplashTimer();
        });
    }
    bWasBackground = false;
}

void VantoroDelegate::offerDownloadedUpdate() {
    auto current = config();
    if (!current) return;
    const bool downloaded = downloadUpdate(*current);
    if (auto reparsed = parseValidConfig(appConfigPath(current->appName, current->relName))) {
        current = reparsed;
        useConfig(current);
    }
    if (!downloaded) return;

    // The downloaded configuration says whether it is offered.
    const auto offered = downloadedConfig(*current);
    if (!offered || !offered->hasUpdates) return;
    useConfig(offered);
    if (isWebContainer) {
        installUpdate(*offered);  // no one to ask: the companion browser takes every update
        return;
    }
    actOnDownloadedUpdate(offered);
}

// ---- User worker ----

void VantoroDelegate::userWorker() {
    const auto current = config();
    if (!current) return;

    const auto address = echoedAddress(platform::Http::send(queueRequest(EchoIPRequest(current->servicesServer))));
    if (!address) {
        VTLog("statsWorker ~~ echoip fail");
        return;
    }
    const DeviceReport device = currentDeviceReport(*address);

    // The opening state and the commands belong to the main thread.
    const auto view = webView();
    PromoStart promo;
    std::string app;
    std::string rel;
    platform::RunLoop::postAndWait([&] {
        promo.type = isPromoStart ? "XPROMO_RUN_PROMO" : "XPROMO_RUN_HOME";
        promo.promoApp = urlPromoApp.empty() ? appName : urlPromoApp;
        promo.advertisingCode = newPromoCode(view);
        promo.promoCode = urlPromoCode;
        app = appName;
        rel = relName;
    });
    const auto shown = view ? view->config() : nullptr;
    const AppConfig& page = shown ? *shown : *current;
    const auto analytics = view ? view->getCommandInstance(kAnalyticsCommand) : nullptr;
    auto* identity = dynamic_cast<AnalyticsIdentity*>(analytics.get());
    const std::string analyticsDeviceID = identity ? identity->strDeviceID() : std::string();

    sendQueueMessage(QueueMessageRequest(current->amazonServer, "vantoro_user_queue",
                                         appStartMessage(page.appName, page.relName, analyticsDeviceID, device)));
    sendQueueMessage(QueueMessageRequest(current->amazonServer, "vantoro_xpromo_appstart",
                                         xpromoRunMessage(promo, app, rel, deviceIdentifier(), device)));
}

std::string VantoroDelegate::newPromoCode(const std::shared_ptr<VantoroWebView>& view) {
    const auto command = view ? view->getCommandInstance(PromoCodeSource::kCommandName) : nullptr;
    const auto* source = dynamic_cast<const PromoCodeSource*>(command.get());
    return source ? source->getPromoCode() : std::string();
}

void VantoroDelegate::sendQueueMessage(const std::string& address) {
    const auto reply = platform::Http::send(queueRequest(address));
    if (reply.body.empty()) return;
    VTLog("userWorker ~~ %s", address.c_str());
    if (messageAccepted(reply)) VTLog("userWorker ~~ active user logged");
}
