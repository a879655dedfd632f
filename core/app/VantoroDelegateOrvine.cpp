// Companion-browser mode: the "orvine:" launch address, running the application it names, the
// application's configuration from the services, and the browser's own configuration feed.
#include "core/app/VantoroDelegate.h"

#include "core/companion/OrvineFeed.h"
#include "core/companion/OrvineSettings.h"
#include "core/config/AppCache.h"
#include "core/cache/PackageInstall.h"
#include "core/views/VantoroViewController.h"
#include "platform/io/Files.h"
#include "platform/io/Url.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Threads.h"
#include "platform/script/AsciiText.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Launcher.h"

#include <filesystem>
#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Matched without regard to case, and only as a prefix of the address.
constexpr std::string_view kOrvineScheme = "orvine:";
// Commands are compared with these after currentLaunchCommand upper-cases them.
constexpr const char* kRunApp = "RUNAPP";
constexpr const char* kRunSite = "RUNSITE";
// The package name used when an application's configuration is downloaded.
constexpr const char* kPackage = "PRODUCTION";
// A fetched configuration waits here until it parsed valid.
constexpr const char* kFetchedConfigFile = "appconfig.xml.fetched";

// An address shorter than the scheme is refused before any substring is taken.
bool isOrvineAddress(const std::string& url) {
    return url.size() >= kOrvineScheme.size() &&
           platform::findIgnoringCase(url.substr(0, kOrvineScheme.size()), kOrvineScheme) == 0;
}

// Empty, or one plain folder name: anything else would reach outside the Documents folder.
bool isUsableFolderName(const std::string& name) {
    return name.empty() || platform::Files::isSafeSegment(name);
}

// Nothing for names that make no folder.
std::optional<fs::path> configFile(const std::string& app, const std::string& rel) {
    // Nothing when AppCache refuses the names.
    const auto folder = AppCache::appDataFolder(app, rel);
    if (!folder) return std::nullopt;
    return *folder / AppCache::kConfigFile;
}

// An application counts as installed when its configuration file exists; an error while checking
// counts as not installed.
bool isInstalled(const std::string& app, const std::string& rel) {
    const auto file = configFile(app, rel);
    std::error_code error;
    return file && fs::exists(*file, error);
}

// Bookmarks are made only from configurations that have all three of icon, name and book.
bool hasSiteFields(const AppConfig& config) {
    return !config.siteIcon.empty() && !config.siteName.empty() && !config.siteBook.empty();
}

}  // namespace

// ---- The launch address ----

void VantoroDelegate::takeOrvineAddress(const std::string& url) {
    // Only in web-container mode; any other address is ignored here.
    if (!isWebContainer || !isOrvineAddress(url)) return;
    VTLog("orvine: %s", url.c_str());
    // urlMutex_ guards the url fields and launchCommandTaken_. A unique_lock is used so the lock
    // can be released before the worker starts.
    std::unique_lock lock(urlMutex_);
    // The first address of a start wins; once the start-up is over, each address runs.
    if (isProtocolHandler && !launchCommandTaken_) return;
    const std::string app = getKey("APP", url);
    const std::string rel = getKey("REL", url);
    // A refused address shows an alert and leaves the earlier fields as they were.
    if (!isUsableFolderName(app) || !isUsableFolderName(rel)) {
        platform::logError("handleOpenURL: orvine address refused: APP and REL must be plain folder names");
        showOrvineError();
        return;
    }
    isProtocolHandler = true;
    urlApp = app;
    urlRel = rel;
    urlId = getKey("ID", url);
    urlCmd = getKey("CMD", url);
    urlUrl = getKey("URL", url);
    urlPay = getKey("PAY", url);
    urlRtn = getKey("RTN", url);
    urlKey = getKey("importkey", url);
    // The command is compared as written, before any upper-casing. An uninstalled application
    // marks this run as an install.
    if (urlCmd == kRunApp && !isInstalled(urlApp, urlRel)) isOrvineInstall = true;
    if (urlCmd == "TAPZEN" && !urlKey.empty()) {
        urlCmd = kRunSite;
        // The import key is percent-encoded onto the import address. For example, key "a b" gives
        // importURL + "a%20b".
        urlUrl = orvineAddresses().importURL + urlencode(urlKey);
    }
    // Before start-up has taken the command, the fields are only stored, and the start-up worker
    // reads them later.
    if (!launchCommandTaken_) return;  // the start-up worker runs it
    // Copied now: an address close behind must not change what this one runs.
    const LaunchCommand launch = currentLaunchCommand();
    // The lock is released before the thread starts, so the launch runs without holding it.
    lock.unlock();
    platform::Threads::detach([this, launch] { runLaunch(launch); }, "orvineAddress");
}

// Under urlMutex_.
VantoroDelegate::LaunchCommand VantoroDelegate::currentLaunchCommand() const {
    // The command is upper-cased, so "runapp" and "RUNAPP" run alike. The caller must hold
    // urlMutex_.
    return {platform::upperCase(urlCmd), urlApp, urlRel, urlUrl};
}

// The start-up worker's step for the launch address.
void VantoroDelegate::runLaunchCommand() {
    // Marks the command as taken under the lock, so later addresses run themselves. It returns
    // when no address arrived, and runs the launch outside the lock.
    LaunchCommand launch;
    {
        std::lock_guard lock(urlMutex_);
        launchCommandTaken_ = true;
        if (!isProtocolHandler) return;
        launch = currentLaunchCommand();
    }
    runLaunch(launch);
}

void VantoroDelegate::runLaunch(const LaunchCommand& launch) {
    // Any command other than RUNAPP or RUNSITE is ignored.
    if (launch.command == kRunApp) {
        runOrvineApplication(launch.app, launch.rel);
    } else if (launch.command == kRunSite) {
        // The master view controller gets the site address. The screens are then told to run a
        // site with no bookmark.
        if (const auto master = VantoroViewController::masterViewController()) master->setRunUrl(launch.site);
        toScreens([](CompanionScreens& screens) { screens.onRunSite(nullptr); });
    }
}

void VantoroDelegate::showOrvineError() const {
    // Posted to the run loop and wrapped in whileAlive, so this can be called from any thread.
    platform::RunLoop::post(whileAlive([] {
        platform::ui::AlertView::create("Orvine Error",
                                        "The specified config could not be found. Please contact your vendor.",
                                        nullptr, "OK")
            ->show();
    }));
}

// ---- Running a named application ----

void VantoroDelegate::runOrvineApplication(const std::string& app, const std::string& rel) {
    // One at a time: two addresses for an application not installed yet make one bookmark.
    std::lock_guard launching(launchMutex_);
    // Taken with this command, shown or not: the next address is no push start.
    const bool pushStart = isPushStart.exchange(false);
    // Either a new bookmark from a freshly downloaded configuration, or the first existing one
    // with matching names.
    BookmarkPtr bookmark;
    if (!isInstalled(app, rel)) {
        // A failed download or an unusable configuration gives a null pointer here.
        bookmark = addApplicationBookmark(downloadAppConfig(app, rel, kPackage));
    } else {
        for (const auto& candidate : bookmarks()) {
            if (candidate->appname == app && candidate->relname == rel) {
                bookmark = candidate;
                break;
            }
        }
        // A configuration that lost its bookmark (the list was reset) gets one again.
        if (!bookmark) bookmark = addApplicationBookmark(parseValidConfig(configFile(app, rel)->string()));
    }
    // On failure the install and protocol-handler flags are cleared and the error alert is shown.
    if (!bookmark) {
        isOrvineInstall = false;
        isProtocolHandler = false;
        showOrvineError();
        return;
    }
    runBookmark(bookmark);
    // The push list opens only for a start from a push that was not hidden. The hidden flag is
    // cleared on every run.
    if (pushStart && !bHiddenPush) {
        toScreens([bookmark](CompanionScreens& screens) {
            if (screens.showPushList(bookmark, true)) screens.reloadPushList();
        });
    }
    bHiddenPush = false;
}

// Returns null for a missing configuration or one without site fields. It processes the bookmark
// and installs its scripts on the calling thread. It then appends to the list and saves on the
// main thread, waiting for that to finish, and finally asks the screens to refresh.
BookmarkPtr VantoroDelegate::addApplicationBookmark(std::shared_ptr<AppConfig> config) {
    if (!config || !hasSiteFields(*config)) return nullptr;
    auto bookmark = std::make_shared<Bookmark>();
    bookmark->url = config->siteURL;
    bookmark->name = config->siteName;
    bookmark->appconfig = config;
    bookmark->appname = config->appName;
    bookmark->relname = config->relName;
    bookmark->isApplication = true;
    bookmark->isInstalled = true;
    bookmark->hasPushOn = true;
    processBookmark(*bookmark);
    installJavascript(*config);
    // The reference captures stay valid because postAndWait returns only after the block has run.
    // bookconfigMutex_ guards the list.
    platform::RunLoop::postAndWait([&] {
        {
            std::lock_guard lock(bookconfigMutex_);
            _bookconfig.bookmarks.push_back(bookmark);
        }
        saveBookmarks();
    });
    toScreens([](CompanionScreens& screens) { screens.refreshBookmarks(); });
    return bookmark;
}

void VantoroDelegate::runBookmark(const BookmarkPtr& bookmark) {
    toScreens([bookmark](CompanionScreens& screens) { startBookmark(screens, bookmark); });
}

// The request runs later on the main thread, and only while the delegate is alive and
// companionScreens exists; otherwise it is dropped.
void VantoroDelegate::toScreens(std::function<void(CompanionScreens&)> request) {
    postWhileAlive([this, request = std::move(request)] {
        if (companionScreens) request(*companionScreens);
    });
}

// ---- An application's configuration ----

std::shared_ptr<AppConfig> VantoroDelegate::downloadAppConfig(const std::string& app, const std::string& rel,
                                                              const std::string& pkg) {
    const auto dataFolder = AppCache::appDataFolder(app, rel);
    // Names that make no folder fail before any download starts.
    if (!dataFolder) return nullptr;
    const std::string url = appConfigAddress(app, rel, pkg);
    VTLog("downloadAppConfig: %s", url.c_str());
    const auto data = PackageInstall::download(url);
    if (!data) return nullptr;

    // Only a valid reply replaces what is there, so a bad one never stands in the way of a later fetch.
    const fs::path fetched = *dataFolder / kFetchedConfigFile;
    if (!platform::Files::writeAtomic(fetched, *data)) return nullptr;
    auto parsed = parseValidConfig(fetched.string());
    // On a parse or move failure the staged file is removed and the installed configuration is
    // left untouched.
    if (!parsed || !platform::Files::move(fetched, *dataFolder / AppCache::kConfigFile)) {
        platform::Files::removeUnder(*dataFolder, fetched);
        return nullptr;
    }
    // The configuration becomes current only after its file is in place.
    setConfig(parsed);
    return parsed;
}

// ---- The browser's configuration feed ----

VantoroDelegate::OrvineAddresses VantoroDelegate::orvineAddresses() const {
    // Returned as a copy taken under the lock, so callers see one consistent set of addresses.
    std::lock_guard lock(orvineAddressesMutex_);
    return orvineAddresses_;
}

void VantoroDelegate::configWorker() {
    // A failed download or an unparsable feed changes nothing.
    const auto text = PackageInstall::download(OrvineSettings::read().feedURL());
    const auto feed = text ? OrvineFeed::parse(*text) : std::nullopt;
    if (!feed) {
        VTLog("configWorker: no usable configuration feed");
        return;
    }
    {
        // The addresses are refreshed from every usable feed, whether or not an update follows.
        std::lock_guard lock(orvineAddressesMutex_);
        orvineAddresses_.galleryURL = feed->galleryURL;
        orvineAddresses_.updateURL = feed->updateURL;
        orvineAddresses_.tapzenURL = feed->tapzenURL;
    }
    // The update alert appears only when the feed's version is higher than this build's.
    // bOrvineUpdate stays true until the alert is answered.
    if (versionNumber >= feed->version) return;
    bOrvineUpdate = true;
    postWhileAlive([this] {
        const auto alert = platform::ui::AlertView::create(
            "Orvine Update", "There is a new version of Orvine available. Click Install to install now.", this,
            "Close", {"Install"});
        alert->setTag(kOrvineUpdateTag);
        alert->show();
    });
}

void VantoroDelegate::answerOrvineUpdate(int index) {
    bOrvineUpdate = false;
    // Any index other than 1 closes the alert and does nothing more.
    if (index != 1) return;
    const std::string address = orvineAddresses().updateURL;
    // Only an http(s) address is opened; anything else is logged.
    if (!platform::isWebAddress(address)) {
        platform::logError("Orvine Update: the store page is no http(s) address; not opened");
        return;
    }
    platform::ui::Launcher::open(address);
}
