/*
 * Puts a platform ad banner over the canvas for scripts. Construction makes the banner hidden,
 * sized for the canvas's orientation, optionally moved to the bottom, and adds it to the canvas.
 * show and hide record whether the script wants it shown; it appears only once that wish and a
 * loaded ad (isReady) meet, in either order. release is shared by dispose and the destructor and
 * does nothing the second time, because it resets the banner.
 */
#include "canvas/JS_AdBanner.h"

#include "canvas/VividCanvas.h"
#include "platform/ui/Window.h"

using platform::ads::BannerContentSize;

const JSNativeClass JS_AdBanner::nativeClass{
    "JS_AdBanner",
    make<JS_AdBanner>,
    {jsFunction<&JS_AdBanner::_func_show>("show"), jsFunction<&JS_AdBanner::_func_hide>("hide")},
    {},
};

void JS_AdBanner::initWithContext(JSContextRef ctx, JSObjectRef scriptObject, std::size_t argc, const JSValueRef argv[]) {
    JS_BaseClass::initWithContext(ctx, scriptObject, argc, argv);
    VividCanvas* canvas = VividCanvas::forContext(ctx);
    // With no canvas no banner exists, so show and hide only change flags.
    if (!canvas) return;
    banner = platform::ads::BannerView::create(VividCanvas::landscapeMode() ? BannerContentSize::Landscape
                                                                           : BannerContentSize::Portrait);
    banner->setDelegate(this);
    banner->setHidden(true);
    if (argc >= 1 && JSValueToBoolean(ctx, argv[0])) {
        platform::ui::Rect frame = banner->frame();
        const double statusBar = VividCanvas::statusBarHidden() ? 0 : platform::ui::Window::kStatusBarHeight;
        // On a 480-high screen, a 50-high banner with a 20-high status bar showing sits at y =
        // 410.
        frame.y = platform::ui::mainScreenBounds().height - frame.height - statusBar;
        banner->setFrame(frame);
        isAtBottom = true;
    }
    canvas->addSubview(banner);
}

JS_AdBanner::~JS_AdBanner() { release(); }

void JS_AdBanner::dispose() {
    release();
    JS_BaseClass::dispose();
}

void JS_AdBanner::release() {
    if (!banner) return;
    // Cleared first so the view cannot call back into this object once it is gone.
    banner->setDelegate(nullptr);
    banner->removeFromSuperview();
    banner.reset();
}

JSValueRef JS_AdBanner::_func_show(JSContextRef, std::size_t, const JSValueRef[]) {
    wantsToShow = true;
    if (isReady) bringToFrontAndShow();
    return nullptr;
}

JSValueRef JS_AdBanner::_func_hide(JSContextRef, std::size_t, const JSValueRef[]) {
    if (banner) banner->setHidden(true);
    wantsToShow = false;
    return nullptr;
}

void JS_AdBanner::bannerViewDidLoadAd(platform::ads::BannerView&) {
    isReady = true;
    if (wantsToShow) bringToFrontAndShow();
}

void JS_AdBanner::didFailToReceiveAdWithError(platform::ads::BannerView&, const std::string&) {
    // isReady and wantsToShow keep their values, so a later loaded ad shows it again if the script
    // still wants it.
    if (banner) banner->setHidden(true);
}

void JS_AdBanner::bringToFrontAndShow() {
    if (!banner) return;
    // Brought to the front so views added to the canvas after it do not cover it.
    if (const auto parent = banner->superview()) parent->bringSubviewToFront(banner);
    banner->setHidden(false);
}
