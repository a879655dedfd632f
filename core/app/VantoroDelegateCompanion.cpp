// Companion-browser mode: its start-up worker and what it adds to page loads.
#include "core/app/VantoroDelegate.h"

#include "core/bridge/VantoroWebView.h"
#include "core/companion/OrvineSettings.h"
#include "core/config/AppCache.h"
#include "core/views/VantoroViewController.h"
#include "platform/io/Bundle.h"
#include "platform/io/Files.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Threads.h"

namespace {

constexpr const char* kSiteType = "SITE";

}  // namespace

void VantoroDelegate::orvineWorker() {
    bStartup = false;
    if (appName.empty()) {
        // Records the names once the install has succeeded.
        if (!extractInitialApp()) setConfig(nullptr);
    } else if (!config()) {
        const auto folder = AppCache::appDataFolder(appName, relName);
        if (folder) setConfig(parseValidConfig((*folder / AppCache::kConfigFile).string()));
    }
    installPayments();  // only when it is not installed yet

    auto loaded = loadBookmarks();
    VTLog("orvineWorker: %zu bookmarks ready", loaded.bookmarks.size());
    // Waited for: the launch command below looks for its bookmark in the list.
    platform::RunLoop::postAndWait([this, &loaded] {
        std::lock_guard lock(bookconfigMutex_);
        _bookconfig = loaded;
        bookSequence = loaded.sequence;
    });
    toScreens([](CompanionScreens& screens) { screens.refreshBookmarks(); });
    startUpdateWorker();
    const auto current = config();
    platform::Threads::detach([this, current] { setupPushWorker(current); }, "setupPushWorker");
    runLaunchCommand();
    hideSplashScreen();
    platform::Threads::detach([this] { configWorker(); }, "configWorker");
}

std::vector<BookmarkPtr> VantoroDelegate::bookmarks() const {
    std::lock_guard lock(bookconfigMutex_);
    return _bookconfig.bookmarks;
}

void VantoroDelegate::addBookmark(BookmarkPtr bookmark) {
    std::lock_guard lock(bookconfigMutex_);
    _bookconfig.bookmarks.push_back(std::move(bookmark));
}

std::string VantoroDelegate::searchHost() const {
    return OrvineSettings::read().searchHost;
}

void VantoroDelegate::pageLoaded(VantoroWebView& view) {
    if (!isWebContainer) return;
    if (viewController) viewController->pageLoaded(view);
    const auto shown = view.config();
    if (!shown || shown->appType != kSiteType) return;
    const auto library = platform::Bundle::main().pathForResource("vantoro_iphone", "js");
    const auto text = library ? platform::Files::readFile(*library) : std::nullopt;
    if (!text) {
        platform::logError("pageLoaded: the bundle lacks the page library");
        return;
    }
    view.evaluateScript(*text);
}
