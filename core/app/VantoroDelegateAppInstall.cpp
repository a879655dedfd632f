// Companion-browser mode: installing bookmarked applications (one tapped in the grid, or every
// bookmark waiting for its install) and deleting them.
#include "core/app/VantoroDelegate.h"

#include "core/bridge/PushNotificationCommand.h"
#include "core/bridge/VantoroWebView.h"
#include "core/cache/DownloadDelegate.h"
#include "core/cache/PackageInstall.h"
#include "core/companion/BookmarkSaving.h"
#include "core/config/AppCache.h"
#include "core/views/VantoroViewController.h"
#include "platform/io/Files.h"
#include "platform/io/Http.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Threads.h"
#include "platform/ui/AlertView.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;
using platform::RunLoop;
using platform::logError;

namespace {

// How long each settings-file fetch in refreshSettingsFile may wait, in seconds.
constexpr double kSettingsTimeoutSeconds = 60;

// Passes no delegate and offers only "OK", so the answer reaches no handler.
void showAlert(const std::string& title, const std::string& message) {
    platform::ui::AlertView::create(title, message, nullptr, "OK")->show();
}

// A settings file follows its address: a failed fetch keeps the old file, an empty answer
// removes it. False only when the file could not be written or removed.
bool refreshSettingsFile(const std::string& url, const fs::path& dataFolder, std::string_view name) {
    platform::HttpRequest request;
    request.url = url;
    request.timeoutSeconds = kSettingsTimeoutSeconds;
    const platform::HttpResponse response = platform::Http::send(request);
    // A fetch that fails still returns true, so the install goes on with the old file; only a
    // failed write or removal stops it.
    if (!response.ok()) {
        logError("settings file %s not fetched (status %ld %s); the old one stays", std::string(name).c_str(),
                 response.status, response.error.c_str());
        return true;
    }
    const fs::path file = dataFolder / name;
    // An empty answer means the file should no longer exist; the removal is limited to paths under
    // the data folder.
    if (response.body.empty()) return platform::Files::removeUnder(dataFolder, file);
    return platform::Files::writeAtomic(file, response.body);
}

// The payment icon and the settings files the configuration asks for.
bool storeAppFiles(const AppConfig& config, const fs::path& dataFolder) {
    // A payment icon that cannot be downloaded is skipped; only an icon that was fetched but could
    // not be written fails the step.
    if (config.hasPayments && !config.paymentIcon.empty()) {
        const auto icon = PackageInstall::download(config.paymentIcon);
        if (icon && !platform::Files::writeAtomic(dataFolder / AppCache::kMerchantIcon, *icon)) return false;
    }
    // Each settings file is refreshed only when its feature is on, its address is set and its
    // version is positive; for example, hasOAuth with oauthVersion 0 skips the services file.
    // Because of &&, a failed services file means the payments file is never fetched.
    return (!config.hasOAuth || config.oauthURL.empty() || config.oauthVersion <= 0 ||
            refreshSettingsFile(config.oauthURL, dataFolder, AppCache::kServicesFile)) &&
           (!config.hasPayments || config.paymentsURL.empty() || config.paymentsVersion <= 0 ||
            refreshSettingsFile(config.paymentsURL, dataFolder, AppCache::kPaymentsFile));
}

// What a failed download or install leaves: the bookmark's folders as they were before, without
// the pending files it made.
void dropPendingFiles(const AppConfig& config) {
    // Without a data folder there is nothing pending to remove.
    const auto dataFolder = AppCache::appDataFolder(config);
    if (!dataFolder) return;
    platform::Files::removeUnder(*dataFolder, *dataFolder / AppCache::kPendingBundleFile);
    platform::Files::removeUnder(*dataFolder, *dataFolder / AppCache::kPendingConfigFile);
}

}  // namespace

// ---- One bookmarked application, tapped in the grid ----

void VantoroDelegate::startAppDownload(BookmarkPtr bookmark) {
    // When downloadCachedApp fails, no download thread has started, so the failure is reported
    // here, just as a failed download would report it.
    if (!downloadCachedApp(bookmark)) statusInstall(bookmark, false);
}

bool VantoroDelegate::downloadCachedApp(BookmarkPtr bookmark) {
    const auto config = bookmark->appconfig;
    // A bookmark with no configuration gets no data folder and takes the same failure path as a
    // failed copy.
    const auto dataFolder = config ? AppCache::appDataFolder(*config) : std::nullopt;
    // The current configuration becomes the pending one, replacing what an earlier try left.
    if (!dataFolder ||
        !platform::Files::copy(*dataFolder / AppCache::kConfigFile, *dataFolder / AppCache::kPendingConfigFile)) {
        logError("downloadCachedApp: cannot make the configuration of \"%s\" pending", bookmark->name.c_str());
        return false;
    }
    // The thread keeps its own copies of the bookmark and configuration pointers, so they stay
    // valid until the thread ends.
    platform::Threads::detach([this, bookmark, config] { downloadBundleWithProgress(bookmark, config); },
                              "downloadBundleWithProgress");
    return true;
}

void VantoroDelegate::downloadBundleWithProgress(BookmarkPtr bookmark, std::shared_ptr<AppConfig> config) {
    // downloadCachedApp has already checked that this configuration has a data folder, so the
    // optional is dereferenced here without a check.
    const fs::path dataFolder = *AppCache::appDataFolder(*config);
    // The progress callback runs on the download thread; each fraction is posted to the main
    // thread and dropped once the delegate has gone.
    DownloadDelegate download((dataFolder / AppCache::kPendingBundleFile).string(), [this, bookmark](double fraction) {
        postWhileAlive([this, bookmark, fraction] { updateInstall(bookmark, fraction); });
    });
    // The steps run in order: the package into the pending bundle file, then the settings files,
    // then the install. The first failure skips the steps after it.
    const bool success =
        download.start(config->bundleURL) && storeAppFiles(*config, dataFolder) && installUpdate(*config);
    // The pending bundle and configuration are removed, so the next try starts again from a fresh
    // copy of the configuration.
    if (!success) dropPendingFiles(*config);
    postWhileAlive([this, bookmark, success] { statusInstall(bookmark, success); });
}

void VantoroDelegate::updateInstall(BookmarkPtr bookmark, double fraction) {
    // The fraction is truncated to a percentage, so 0.537 becomes 53.
    bookmark->percent = static_cast<int>(fraction * 100);
    if (companionScreens) companionScreens->redrawBookmarks();
}

// The install state is reset before either outcome, so the grid stops showing progress even when
// the install failed.
void VantoroDelegate::statusInstall(BookmarkPtr bookmark, bool success) {
    bookmark->isDownloading = false;
    bookmark->percent = 0;
    viewController->setBInstalling(false);
    viewController->setInstallBmk(nullptr);
    if (companionScreens) companionScreens->redrawBookmarks();
    if (!success) {
        showAlert("Error Installing", "Unable to download or install this application. Please contact your vendor.");
        return;
    }
    // On success, whatever application is running is closed before the installed bookmark is run.
    viewController->onCloseApp(false);
    viewController->setRunBmk(bookmark);
    viewController->onRunApp();
}

// ---- The bookmarks waiting for their install ----

void VantoroDelegate::installWaitingApps() {
    // installApps blocks on the main thread at every step, so it needs a thread of its own.
    platform::Threads::detach([this] { installApps(); }, "installApps");
}

void VantoroDelegate::installApps() {
    // postAndWait runs the block on the main thread and waits for it, because bookmark flags
    // change only there.
    RunLoop::postAndWait([this] { viewController->setBInstalling(true); });
    // The loop goes through a snapshot of the list, one bookmark at a time; bookmarks added
    // meanwhile are not visited.
    for (const auto& bookmark : bookmarks()) {
        std::shared_ptr<AppConfig> config;
        RunLoop::postAndWait([&] {
            // Only bookmarks marked isInstalling that have a configuration are taken; the rest
            // leave config null and are skipped.
            if (!bookmark->isInstalling || !bookmark->appconfig) return;
            config = bookmark->appconfig;
            bookmark->isDownloading = true;
            if (companionScreens) companionScreens->redrawBookmarks();
        });
        if (!config) continue;
        // Any package offered counts as newer. The shared configuration keeps its version: other
        // threads read it.
        AppConfig unversioned = *config;
        unversioned.appVersion = 0;
        const bool installed = downloadUpdate(unversioned) && installUpdate(unversioned);
        RunLoop::postAndWait([&] {
            bookmark->isDownloading = false;
            if (installed) {
                bookmark->isInstalling = false;
                bookmark->isInstalled = true;
                // The list is saved after each success, so installs already done stay recorded if
                // a later one is interrupted.
                saveBookmarks();
            } else {
                // A failure leaves isInstalling set, so the next run of installApps tries this
                // bookmark again.
                showAlert("Installation Error",
                          "We were unable to download the application. Please verify your connection");
            }
            if (companionScreens) companionScreens->redrawBookmarks();
        });
    }
    // This is posted without waiting and is skipped if the delegate has gone by then.
    postWhileAlive([this] { viewController->setBInstalling(false); });
}

// ---- Deleting ----

void VantoroDelegate::deleteApp(BookmarkPtr bookmark) {
    // A bookmark without a configuration is only taken out of the list.
    if (const auto config = bookmark->appconfig) {
        if (bookmark->hasPushOn) {
            // removePush waits on the main thread, so it runs on its own thread, with the
            // application name copied by value.
            platform::Threads::detach([this, app = config->appName] { removePush(app); }, "removePush");
        }
        const auto dataFolder = AppCache::appDataFolder(*config);
        const auto webFolder = AppCache::appWebFolder(*config);
        // Each removal names the root its folder must lie under: the data folder under Documents,
        // the web folder under the cache root.
        if (dataFolder) platform::Files::removeUnder(AppCache::documentsFolder(), *dataFolder);
        if (webFolder) platform::Files::removeUnder(AppCache::cacheRoot(), *webFolder);
    }
    {
        std::lock_guard lock(bookconfigMutex_);
        // erase removes every entry that holds this same pointer.
        std::erase(_bookconfig.bookmarks, bookmark);
    }
    saveBookmarks();
    if (companionScreens) companionScreens->refreshBookmarks();
}

void VantoroDelegate::removePush(const std::string& app) {
    std::shared_ptr<PushNotificationCommand> command;
    RunLoop::postAndWait([&] {
        // pushView is read on the main thread; without a push view, no push user is deleted.
        if (pushView) command = pushNotificationCommand(*pushView);
    });
    if (command) command->deletePushUserForApp(app);
}

bool VantoroDelegate::saveBookmarks() { return BookmarkSaving::save(bookmarks()); }

std::string VantoroDelegate::returnAddress() const {
    // urlRtn is written on the main thread, so callers get a copy taken under urlMutex_.
    std::lock_guard lock(urlMutex_);
    return urlRtn;
}
