// Companion-browser mode: its start-up worker and what it adds to page loads.
#include "core/app/VantoroDelegate.h"

#include "core/bridge/AddressText.h"
#include "core/bridge/VantoroWebView.h"
#include "core/companion/OrvineSettings.h"
#include "core/config/AppCache.h"
#include "core/views/VantoroViewController.h"
#include "platform/io/Bundle.h"
#include "platform/io/Files.h"
#include "platform/io/Http.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Threads.h"

#include <algorithm>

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
    // A quit cut its downloads: the list may lack what they would have brought, so it is not
    // saved, and the next start takes the first start up again.
    if (platform::Http::transfersCut()) return;
    VTLog("orvineWorker: %zu bookmarks ready", loaded.list.bookmarks.size());
    // Waited for: the launch command below looks for its bookmark in the list.
    platform::RunLoop::postAndWait([this, &loaded] { takeLoadedBookmarks(std::move(loaded)); });
    startUpdateWorker();
    const auto current = config();
    platform::Threads::detach([this, current] { setupPushWorker(current); }, "setupPushWorker");
    runLaunchCommand();
    hideSplashScreen();
    platform::Threads::detach([this] { configWorker(); }, "configWorker");
}

// Without a splash screen the star works while the list loads: what the user added meanwhile
// joins the loaded list, and the grid and the file show both at once.
// A list without the shipped bookmarks is shown but not saved: saved, it would pass for the
// finished first start.
void VantoroDelegate::takeLoadedBookmarks(LoadedBookmarks loaded) {
    {
        std::lock_guard lock(bookconfigMutex_);
        mergeBookmarks(loaded.list.bookmarks, _bookconfig.bookmarks);
        _bookconfig = std::move(loaded.list);
        bookSequence = _bookconfig.sequence;
    }
    if (loaded.whole) saveLoadedBookmarks();
    if (companionScreens) companionScreens->refreshBookmarks();
}

// Companion mode: the browser's own pages and the sites the user bookmarked reach every command,
// each on its own origin only; a site typed or searched for does not, nor another service on
// a bookmarked host.
bool VantoroDelegate::answersBridgeFrom(const std::string& documentAddress) const {
    if (!isWebContainer || isLocalServerAddress(documentAddress)) return true;
    const auto trusts = [&documentAddress](const std::string& address) {
        return isSameWebOrigin(address, documentAddress);
    };
    if (trusts(orvineAddresses().tapzenURL)) return true;
    const auto list = bookmarks();
    return std::any_of(list.begin(), list.end(), [&trusts](const BookmarkPtr& bookmark) {
        return trusts(bookmark->url) || (bookmark->appconfig && trusts(bookmark->appconfig->siteURL));
    });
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
