/*
 * Gathers what a page learns at start-up from the shared delegate, the current configuration, the
 * master view controller and the cache command into a PageInitScript::State; injectPageInit builds
 * the script from it, logs it and evaluates it in the page. Each source that is absent leaves its
 * fields at their defaults.
 */
#include "core/VantoroCache.h"
#include "core/VantoroDelegate.h"
#include "core/VantoroViewController.h"
#include "core/VantoroWebView.h"
#include "platform/Log.h"

namespace {

constexpr const char* kCacheCommand = "VantoroCache";

}  // namespace

// The state the other commands report (device properties with the connection test, OAuth,
// pictures, recordings, push messages) joins as those commands arrive; until then each reads
// as empty.
PageInitScript::State VantoroWebView::pageInitState() {
    PageInitScript::State state;
    VantoroDelegate* delegate = VantoroDelegate::sharedDelegate();
    if (delegate) {
        state.isTest = delegate->isTestTolbin;
        state.isTablet = delegate->isTablet;
    }
    if (const auto current = config()) {
        state.appName = current->appName;
        state.relName = current->relName;
        state.pkgName = current->pkgName;
        state.updateMessage = current->updateMessage;
        // Without a delegate no update is reported as available.
        state.updateAvailable = delegate && delegate->updateAvailable(*current);
    }
    if (const auto master = VantoroViewController::masterViewController()) {
        std::string track = master->getTrackInfo();
        // An empty track string leaves the state's default in place.
        if (!track.empty()) state.trackInfo = std::move(track);
    }
    // Null, and the cache fields left empty, when the command has no instance or one of another
    // class.
    if (const auto cache = std::dynamic_pointer_cast<VantoroCache>(getCommandInstance(kCacheCommand))) {
        state.cookies = cache->allCookies();
        const nlohmann::json media = cache->getMediaCacheList();
        // Only the keys of the media-cache object, the URLs, are collected; their entries are
        // ignored.
        for (const auto& [url, entry] : media.items()) state.mediaCache.push_back(url);
    }
    return state;
}

void VantoroWebView::injectPageInit() {
    const std::string script = PageInitScript::build(pageInitState());
    VTLog("Device initialization: %s", script.c_str());
    evaluateScript(script);
}
