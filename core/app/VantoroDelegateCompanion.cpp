// Companion-browser mode: its start-up worker and what it adds to page loads.
#include "core/app/VantoroDelegate.h"

#include "core/bridge/AddressText.h"
#include "core/bridge/VantoroWebView.h"
#include "core/companion/OrvineSettings.h"
#include "core/config/AppCache.h"
#include "core/views/VantoroViewController.h"
#include "platform/io/Bundle.h"
#include "platform/io/Files.h"
#include "platform/io/Url.h"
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
    VTLog("orvineWorker: %zu bookmarks ready", loaded.bookmarks.size());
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
void VantoroDelegate::takeLoadedBookmarks(BookmarkConfig loaded) {
    {
        std::lock_guard lock(bookconfigMutex_);
        for (const auto& added : _bookconfig.bookmarks) {
            const bool known = std::any_of(loaded.bookmarks.begin(), loaded.bookmarks.end(), [&](const BookmarkPtr& bookmark) {
                return bookmark == added || (!added->url.empty() && bookmark->url == added->url);
            });
            if (!known) loaded.bookmarks.push_back(added);
        }
        _bookconfig = std::move(loaded);
        bookSequence = _bookconfig.sequence;
    }
    saveBookmarks();
    if (companionScreens) companionScreens->refreshBookmarks();
}

// Companion mode: the browser's own pages and the sites the user bookmarked reach every command;
// a site typed or searched for does not.
bool VantoroDelegate::answersBridgeFrom(const std::string& pageAddress) const {
    if (!isWebContainer || isLocalServerAddress(pageAddress)) return true;
    const auto page = platform::Url::parse(pageAddress);
    if (!page || !page->hasAuthority || page->host.empty()) return false;
    const auto onPageHost = [&page](const std::string& address) {
        const auto known = platform::Url::parse(address);
        return known && known->hasAuthority && page->hostIs(known->host);
    };
    if (onPageHost(orvineAddresses().tapzenURL)) return true;
    const auto list = bookmarks();
    return std::any_of(list.begin(), list.end(), [&onPageHost](const BookmarkPtr& bookmark) {
        return onPageHost(bookmark->url) || (bookmark->appconfig && onPageHost(bookmark->appconfig->siteURL));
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
