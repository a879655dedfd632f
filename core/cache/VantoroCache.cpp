/*
 * Bridges the page's cookie and media cache commands to a per-application CookieStore and a lazily
 * made MediaCache, both taken from the web view's current configuration. The cookie store is
 * rebuilt whenever the configured application name changes; the media cache is made once, under a
 * mutex, and then kept. Media commands do nothing unless the configuration enables caching. At
 * page start, contributePageInit hands the cookies and the cached addresses to the init script.
 */
#include "core/cache/VantoroCache.h"

#include "core/bridge/ContainerHost.h"
#include "core/bridge/VantoroWebView.h"
#include "core/cache/MediaCache.h"
#include "platform/io/UserDefaults.h"
#include "platform/runtime/Log.h"
#include "platform/script/ScriptText.h"
#include "platform/script/ScriptValues.h"

namespace {

constexpr const char* kMediaFolder = "_mediacache";
// The companion browser's own pages.
constexpr const char* kCompanionApp = "orvine.app";

// True only in companion mode for the browser's own application name; without a host or
// configuration it is false.
bool isCompanionBrowserPage(const std::shared_ptr<AppConfig>& config) {
    const ContainerHost* host = ContainerHost::shared();
    return host && host->isCompanionMode() && config && config->appName == kCompanionApp;
}

}  // namespace

void VantoroCache::initWithWebView(const std::shared_ptr<VantoroWebView>& webView) {
    // The media cache is made right after the base setup, so that it is prepared (with the
    // configuration's caching flag) before any page asks for its list.
    VantoroCommand::initWithWebView(webView);
    mediaCache();
}

bool VantoroCache::hasCaching() const {
    const auto view = webView();
    const auto config = view ? view->config() : nullptr;
    return config && config->hasCaching;
}

CookieStore* VantoroCache::cookieStore() {
    const auto view = webView();
    const auto config = view ? view->config() : nullptr;
    if (!config) {
        VTLog("VantoroCache: no application configuration for cookies");
        return nullptr;
    }
    // A new configuration may name another application, whose cookies are its own.
    if (!cookies_ || cookiesApp_ != config->appName) {
        // emplace destroys any store held for the previous application before building the new
        // one, so at most one application's cookies are held at a time.
        cookies_.emplace(config->appName, platform::UserDefaults::standard());
        cookiesApp_ = config->appName;
    }
    return &*cookies_;
}

std::shared_ptr<MediaCache> VantoroCache::mediaCache() {
    // The lock makes concurrent first calls agree on a single MediaCache; later calls return the
    // one already made.
    std::lock_guard lock(mediaMutex_);
    if (media_) return media_;
    const auto view = webView();
    const auto config = view ? view->config() : nullptr;
    // Without a configuration or web folder nothing is cached, so a later call, once the view has
    // a configuration, can still make the cache.
    if (!config || config->appDirectory.empty()) return nullptr;
    // The callback holds the view weakly, so the cache does not keep the view alive; once the view
    // is gone its scripts are dropped.
    std::weak_ptr<VantoroWebView> weakView = view;
    media_ = std::make_shared<MediaCache>(
        config->appName, std::filesystem::path(config->appDirectory) / kMediaFolder,
        platform::UserDefaults::standard(), [weakView](const std::string& script) {
            if (const auto target = weakView.lock()) target->injectJS(script);
        });
    media_->prepare(config->hasCaching);
    return media_;
}

void VantoroCache::setCookie(const Arguments& arguments, const Options&) {
    std::optional<double> days;
    // Days are read only when exactly three arguments arrive; with two, days stays empty.
    if (arguments.size() == 3) days = numberFromText(arguments.at(2));
    if (auto* store = cookieStore()) store->set(arguments.at(0), arguments.at(1), days);
}

void VantoroCache::removeCookie(const Arguments& arguments, const Options&) {
    if (auto* store = cookieStore()) store->remove(arguments.at(0));
}

void VantoroCache::clearAllCookies(const Arguments&, const Options&) {
    if (auto* store = cookieStore()) store->clear();
}

std::string VantoroCache::allCookies() {
    auto* store = cookieStore();
    if (!store) return "{}";
    // The companion browser's own pages keep no cookies from one load to the next.
    if (const auto view = webView(); view && isCompanionBrowserPage(view->config())) store->clear();
    return store->allCookies();
}

void VantoroCache::resetCookieCache() {
    cookies_.reset();
}

void VantoroCache::addToMediaCache(const Arguments& arguments, const Options&) {
    if (!hasCaching()) return;
    if (const auto media = mediaCache()) media->startDownload(arguments.at(0), arguments.at(1));
}

void VantoroCache::removeFromMediaCache(const Arguments& arguments, const Options&) {
    if (!hasCaching()) return;
    if (const auto media = mediaCache()) media->removeFromMediaCache(arguments.at(0));
}

void VantoroCache::clearMediaCache(const Arguments&, const Options&) {
    if (!hasCaching()) return;
    // The files go first; the page's array and event follow, so the page is told only after the
    // cache was reset.
    resetPhysicalMediaCache();
    const std::string script = "Vantoro.mediacache = new Array();" + platform::EventScript("vantoro.cache.media.clear").str();
    VTLog("%s", script.c_str());
    if (const auto view = webView()) view->injectJS(script);
}

void VantoroCache::contributePageInit(PageInitScript::State& state, const AppConfig*) {
    state.cookies = allCookies();
    const nlohmann::json media = getMediaCacheList();
    // Only the addresses, which are the list's keys, go to the page; the file entries stay here.
    for (const auto& [url, entry] : media.items()) state.mediaCache.push_back(url);
}

nlohmann::json VantoroCache::getMediaCacheList() {
    const auto media = mediaCache();
    return media ? media->getMediaCacheList() : nlohmann::json::object();
}

void VantoroCache::resetPhysicalMediaCache() {
    if (const auto media = mediaCache()) media->resetPhysicalMediaCache();
}
