// Companion-browser mode: its push users, the bookmarks' icons and push registrations, and the
// push alert that leads to an application's messages.
#include "core/app/VantoroDelegate.h"

#include "core/app/PushPayload.h"
#include "core/bridge/PushNotificationCommand.h"
#include "core/bridge/VantoroWebView.h"
#include "core/cache/PackageInstall.h"
#include "core/companion/OrvineSettings.h"
#include "core/config/AppCache.h"
#include "core/config/DeviceTaggedURL.h"
#include "platform/io/Files.h"
#include "platform/io/Json.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Threads.h"
#include "platform/ui/AlertView.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The waits for the device token: the push set-up's 12 steps of 0.25 s, the bookmark worker's 24.
constexpr double kSetupTokenWaitSeconds = 3;
constexpr double kBookmarkTokenWaitSeconds = 6;

// The companion push user (user, password, e-mail), with the application's name for its own user.
Arguments pushUserTriple(const std::string& app) {
    const auto settings = OrvineSettings::read();
    const std::string user = "orvine." + deviceIdentifier();
    std::vector<std::string> values{user, settings.pushPassword, user + "@" + settings.mailDomain};
    if (!app.empty()) values.push_back(app);
    return Arguments(std::move(values));
}

// Adds the user, or checks it when the push service does not answer "ok".
void keepCompanionPushUser(PushNotificationCommand& command, const std::string& app) {
    const Arguments triple = pushUserTriple(app);
    const auto reply = command.addPushUserInternal(triple, Options());
    // No reply and any result other than "ok" both lead to a check of the existing user.
    if (!reply || reply->result != "ok") command.checkPushUserInternal(triple, Options());
}

// Fetches a missing site icon; true when one was written.
bool fetchSiteIcon(const AppConfig& config) {
    // Returns false when there is no folder, when an icon is already there (it is never fetched
    // again), or when the download or the write fails.
    const auto folder = AppCache::appDataFolder(config);
    if (!folder) return false;
    const fs::path icon = *folder / AppCache::kMerchantIcon;
    std::error_code error;
    // An error while checking counts as a missing icon, so a fetch is tried.
    if (fs::exists(icon, error)) return false;
    const auto picture = PackageInstall::download(config.siteIcon);
    return picture && platform::Files::writeAtomic(icon, *picture);
}

// Only an appType of exactly "SITE" counts; a bookmark without a configuration is started as an
// application.
bool isSite(const Bookmark& bookmark) {
    return bookmark.appconfig && bookmark.appconfig->appType == "SITE";
}

}  // namespace

// ---- The device token ----

std::string VantoroDelegate::deviceToken() const {
    // Returns a copy taken under tokenMutex_; it is empty until registration succeeds.
    std::lock_guard lock(tokenMutex_);
    return strDeviceToken;
}

// Returns true at once if a token is already stored, and false after the timeout. The predicate
// also covers a notify that came before the wait and spurious wake-ups.
bool VantoroDelegate::waitForDeviceToken(double seconds) const {
    std::unique_lock lock(tokenMutex_);
    return tokenArrived_.wait_for(lock, std::chrono::duration<double>(seconds),
                                  [this] { return !strDeviceToken.empty(); });
}

// ---- Push set-up and the bookmark worker ----

// Without push in the configuration only the bookmarks are seen to.
void VantoroDelegate::setupCompanionPush(std::shared_ptr<AppConfig> config) {
    std::shared_ptr<PushNotificationCommand> command;
    bool hasPushUser = false;
    platform::RunLoop::postAndWait([&] {
        // Without a configuration or a push view the command stays null, and only the bookmarks
        // are handled.
        if (!config || !pushView) return;
        pushView->setConfig(config);
        command = pushNotificationCommand(*pushView);
        hasPushUser = command && !command->strPushUser().empty();
    });
    if (command) {
        // A command that already has a user re-registers quietly; otherwise the companion user is
        // added, with no application name.
        if (hasPushUser) {
            bShouldFireJSEventWithUpdateToken = false;
            enablePushNotifications();
        } else {
            keepCompanionPushUser(*command, "");
        }
        std::string launchCommand;
        std::string app;
        {
            // Copies are taken under urlMutex_ so the launch fields can change while the services
            // are waited on.
            std::lock_guard lock(urlMutex_);
            launchCommand = urlCmd;
            app = urlApp;
        }
        // Only an exact "RUNAPP" command, and only if a token arrives within 3 seconds, registers
        // the device for that application.
        if (launchCommand == "RUNAPP" && waitForDeviceToken(kSetupTokenWaitSeconds)) {
            keepCompanionPushUser(*command, app);
            command->registerDeviceForApp(deviceToken(), app);
        }
    }
    toScreens([](CompanionScreens& screens) { screens.refreshBookmarks(); });
    // Without a push command no token comes, and the icons need not wait for one.
    const bool awaitToken = command != nullptr;
    // The bookmark worker runs on its own thread, so this set-up does not wait on icon downloads.
    platform::Threads::detach([this, awaitToken] { bookmarkWorker(awaitToken); }, "bookmarkWorker");
}

void VantoroDelegate::bookmarkWorker(bool awaitToken) {
    // With a push command the worker waits up to 6 seconds for the token; without one it only
    // checks whether a token is already stored.
    const bool hasToken = awaitToken ? waitForDeviceToken(kBookmarkTokenWaitSeconds) : !deviceToken().empty();
    std::shared_ptr<PushNotificationCommand> command;
    // The command is fetched on the main thread, where it lives.
    platform::RunLoop::postAndWait([&] {
        if (pushView) command = pushNotificationCommand(*pushView);
    });
    bool iconChanged = false;
    for (const auto& bookmark : bookmarks()) {
        // Read on the main thread at each bookmark's turn: the push switch and the installs
        // change these fields there while the worker waits on the services.
        std::shared_ptr<AppConfig> config;
        bool userFavourite = false;
        bool registers = false;
        std::string app;
        platform::RunLoop::postAndWait([&] {
            config = bookmark->appconfig;
            userFavourite = bookmark->isUserFav;
            registers = bookmark->hasPushOn && bookmark->isInstalled;
            app = bookmark->appname;
        });
        // Icons are fetched only for bookmarks that are not user favourites and whose
        // configuration names an icon.
        if (!userFavourite && config && !config->siteIcon.empty() && fetchSiteIcon(*config)) iconChanged = true;
        // Registration needs push on, an installed application, a token and a command; each such
        // application gets the companion user with its name first.
        if (registers && hasToken && command) {
            keepCompanionPushUser(*command, app);
            command->registerDeviceForApp(deviceToken(), app);
        }
    }
    // One redraw after the loop, however many icons changed.
    if (iconChanged) toScreens([](CompanionScreens& screens) { screens.redrawBookmarks(); });
}

// ---- The push alert ----

void VantoroDelegate::showPushAlert(const nlohmann::json& payload) {
    const std::string target = PushPayload::text(payload, "target");
    const std::string text = PushPayload::alertText(payload);
    const auto open = text.find('[');
    const auto close = open == std::string::npos ? std::string::npos : text.find(']', open);
    // Nothing happens without a target, or without an alert text containing "[" followed later by
    // "]".
    if (target.empty() || close == std::string::npos) return;

    // Kept for viewPushMessage, which looks up the note and then clears it.
    lastPushID = PushPayload::text(payload, "id");
    {
        std::lock_guard lock(urlMutex_);
        // The pushed application is stored in the shared urlApp field, which viewPushMessage reads
        // later.
        urlApp = target;
    }
    // The message starts two characters after the "]", past its separator.
    const std::string message = close + 2 < text.size() ? text.substr(close + 2) : std::string();
    std::string title = target;
    // The loop does not stop at a match, so the last matching bookmark with a site name gives the
    // title.
    for (const auto& bookmark : bookmarks()) {
        if (bookmark->appname == target && bookmark->appconfig && !bookmark->appconfig->siteName.empty()) {
            title = bookmark->appconfig->siteName;
        }
    }
    bAutoPush = true;
    // The hidden flag is read only from an object payload; anything else passes null.
    bHiddenPush = platform::Json::flagValue(payload.is_object() ? payload.value("hidden", nlohmann::json()) : nullptr);
    const auto alert = platform::ui::AlertView::create(title, message, this, "Close", {"View"});
    alert->setTag(kPushAlertTag);
    alert->show();
}

void VantoroDelegate::answerPushAlert(int index) {
    // Any answer clears bAutoPush; only index 1 opens the message.
    bAutoPush = false;
    if (index == 1) viewPushMessage();
}

void VantoroDelegate::viewPushMessage() {
    std::string app;
    {
        std::lock_guard lock(urlMutex_);
        app = urlApp;
    }
    BookmarkPtr bookmark;
    for (const auto& candidate : bookmarks()) {
        // Matches on the configuration's appName and takes the first such bookmark; with no match
        // nothing is shown.
        if (candidate->appconfig && candidate->appconfig->appName == app) {
            bookmark = candidate;
            break;
        }
    }
    if (!bookmark) return;

    // The list is skipped when the payload was hidden or when the stored note is marked hidden.
    bool skipList = bHiddenPush;
    const auto view = pushCommandView();
    if (const auto command = view ? pushNotificationCommand(*view) : nullptr) {
        if (const auto note = command->getNoteForID(lastPushID); note && note->hidden) skipList = true;
    }
    lastPushID.clear();
    // Without companion screens nothing is shown, yet the push state below is still cleared.
    if (companionScreens) showPushedApplication(*companionScreens, bookmark, skipList);
    bHiddenPush = false;
}

void VantoroDelegate::showPushedApplication(CompanionScreens& screens, const BookmarkPtr& bookmark, bool skipList) {
    // Another running application is closed first. With none running, a switch happens only if the
    // web view shows a different application's configuration. The same application only updates
    // its push list.
    const auto running = screens.runningBookmark();
    bool switchApplication = false;
    if (running && running->appname != bookmark->appname) {
        screens.onCloseApp();
        switchApplication = true;
    } else if (!running) {
        const auto view = webView();
        const auto shown = view ? view->config() : nullptr;
        switchApplication = shown && shown->appName != bookmark->appname;
    }
    if (switchApplication) {
        if (screens.isPushListShown()) screens.dismissPushList();
        startBookmark(screens, bookmark);
        // After a switch the list opens fresh, unless it is skipped.
        if (!skipList) screens.showPushList(bookmark, false);
        return;
    }
    if (skipList) return;
    // For the same application an open list is reloaded, and a closed one is opened.
    if (screens.isPushListShown()) {
        screens.reloadPushList();
    } else {
        screens.showPushList(bookmark, false);
    }
}

void VantoroDelegate::startBookmark(CompanionScreens& screens, const BookmarkPtr& bookmark) {
    // Sites open in the site runner; every other bookmark opens as an application.
    if (isSite(*bookmark)) {
        screens.onRunSite(bookmark);
    } else {
        screens.onRunApp(bookmark);
    }
}
