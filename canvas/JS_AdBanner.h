#pragma once

#include "canvas/JS_BaseClass.h"
#include "platform/ads/AdNetwork.h"

#include <memory>

// An ad banner over the canvas ("AdBanner"): new AdBanner(atBottom). It shows once the script
// asked for it and an ad has loaded; a failed load hides it without telling the script.
class JS_AdBanner : public JS_BaseClass, public platform::ads::BannerViewDelegate {
public:
    ~JS_AdBanner() override;

    void initWithContext(JSContextRef ctx, JSObjectRef object, std::size_t argc, const JSValueRef argv[]) override;
    void dispose() override;

    JSValueRef _func_show(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_hide(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);

    void bannerViewDidLoadAd(platform::ads::BannerView& banner) override;
    void didFailToReceiveAdWithError(platform::ads::BannerView& banner, const std::string& error) override;

    const std::shared_ptr<platform::ads::BannerView>& bannerView() const { return banner; }
    bool ready() const { return isReady; }
    bool atBottom() const { return isAtBottom; }

    static const JSNativeClass nativeClass;

private:
    void bringToFrontAndShow();
    void release();

    std::shared_ptr<platform::ads::BannerView> banner;
    bool isAtBottom = false;
    bool wantsToShow = false;
    bool isReady = false;
};
