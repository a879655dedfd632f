#pragma once

#include "core/bridge/PageInitContributor.h"
#include "core/bridge/VantoroCommand.h"
#include "core/cache/CookieStore.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

class MediaCache;

// The page's cookies and its offline media cache, per application. Media changes answer with
// "vantoro.cache.media.*" events; cookie changes never report. Cookies are used on the main
// thread only; the media cache is shared with its download threads.
class VantoroCache : public VantoroCommand, public PageInitContributor {
public:
    void initWithWebView(const std::shared_ptr<VantoroWebView>& webView) override;

    // Script commands.
    void setCookie(const Arguments& arguments, const Options& options);  // name, value, optional days
    void removeCookie(const Arguments& arguments, const Options& options);  // name
    void clearAllCookies(const Arguments& arguments, const Options& options);
    void addToMediaCache(const Arguments& arguments, const Options& options);  // address, optional id
    void removeFromMediaCache(const Arguments& arguments, const Options& options);  // address
    void clearMediaCache(const Arguments& arguments, const Options& options);

    // The cookies as a script object literal.
    std::string allCookies();
    // Address to {"file": path}; empty without a configuration.
    nlohmann::json getMediaCacheList();
    void resetPhysicalMediaCache();
    // Forgets the loaded cookies; the next use reads them (and their expiry) again.
    void resetCookieCache();

    // The cookies and the cached media addresses.
    void contributePageInit(PageInitScript::State& state, const AppConfig* config) override;

private:
    bool hasCaching() const;
    // The configured application's cookies; null without a configuration.
    CookieStore* cookieStore();
    // Made once the web view has a configuration that names the application's web folder.
    std::shared_ptr<MediaCache> mediaCache();

    std::optional<CookieStore> cookies_;
    std::string cookiesApp_;
    std::mutex mediaMutex_;  // the command may first be looked up off the main thread
    std::shared_ptr<MediaCache> media_;
};
