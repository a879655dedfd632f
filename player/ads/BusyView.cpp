/*
 * Drives the ad overlay: initWithView builds it, then popup, inter, googleaudio, pregoogleaudio or
 * googledisplay show an ad, and each ad ends through one path. A pop-up ends through endPopup,
 * which reports to the screen. An interstitial ends through playerInterDone, which tells the
 * playing engine. Network ads are requested through the ad controller, whose delegate callbacks
 * end them through googleDone. The flags preloading, loaded, triggered and preloadingfail are
 * shared between the showing calls and those callbacks, so that an audio ad loaded early is shown
 * only once it is asked for. Every callback captures the overlay weakly and does nothing once it
 * is gone.
 */
#include "player/ads/BusyView.h"

#include "core/app/VantoroDelegate.h"
#include "core/views/VantoroViewController.h"
#include "platform/io/Bundle.h"
#include "platform/runtime/Log.h"
#include "player/engine/Player.h"
#include "player/records/CachedAd.h"

#include <nlohmann/json.hpp>

#include <utility>

using platform::ads::AdController;
using platform::ads::AdType;
namespace ui = platform::ui;

namespace {

constexpr const char* kLoadingText = "Advertisement Loading ...";
constexpr double kLabelFontSize = 16;
// Audio ads are asked to last between 5 and 30 seconds; display ads send 0 for both limits.
constexpr int kAudioMaxDurationMs = 30000;
constexpr int kAudioMinDurationMs = 5000;

// A missing image gives an empty path.
std::string bundleImage(const char* name) {
    return platform::Bundle::main().pathForResource(name, "png").value_or("").string();
}

// The maker's ad settings are product settings, kept in the bundle's information.
std::string adSetting(const char* key) {
    const auto value = platform::Bundle::main().objectForInfoDictionaryKey(key);
    // A missing or non-string key gives an empty string, which is then sent as that request field.
    return value.is_string() ? value.get<std::string>() : std::string();
}

}  // namespace

// Frames are fixed for 480 by 320 points. Landscape puts the ad at x = (480 - 300) / 2 = 90 and y
// = 300 - 250 = 50. Portrait puts it at x = (320 - 300) / 2 = 10 and y = (460 - 250) / 2 = 105,
// which is where the label and the network view also start.
BusyView::Layout BusyView::layout(bool landscape) {
    if (landscape) {
        return {.overlay = {0, 0, 480, 320},
                .adView = {(480 - width) / 2, 300 - height, width, height},
                .adLabel = {90, 70, 300, 30},
                .network = {90, 70, width, height},
                .close = {355, 30, 40, 40}};
    }
    return {.overlay = {0, 0, 320, 480},
            .adView = {(320 - width) / 2, (460 - height) / 2, width, height},
            .adLabel = {10, 105, 320, 30},
            .network = {10, 105, width, height},
            .close = {275, 65, 40, 40}};
}

// createViews uses shared_from_this, which only works once a shared_ptr owns the overlay, so the
// elements are built here after make_shared and not in the constructor.
std::shared_ptr<BusyView> BusyView::initWithView(std::weak_ptr<AdScreen> view) {
    auto overlay = std::make_shared<BusyView>();
    overlay->myView = std::move(view);
    overlay->createViews();
    return overlay;
}

BusyView::BusyView() : View(layout(false).overlay) {
    setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
}

// A pending finish timer is cancelled so that it cannot fire after the overlay is gone.
BusyView::~BusyView() { platform::RunLoop::cancel(finishTimer_); }

void BusyView::createViews() {
    busy = ui::View::create();
    busy->setBackgroundColor({0, 0, 0, 1});
    busy->setAlpha(kBackdropAlpha);
    busy->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    addSubview(busy);

    adView = ui::Button::create();
    adView->setImage(bundleImage("black"));
    adView->setHidden(true);
    // One action for both kinds of ad: which tap it is follows the ad on show.
    adView->addAction(ui::ControlEvent::TouchUpInside, [weak = std::weak_ptr<View>(shared_from_this())] {
        const auto self = std::static_pointer_cast<BusyView>(weak.lock());
        if (!self) return;
        // Between ads tap_ is None, so a tap then does nothing.
        if (self->tap_ == Tap::Popup) self->onPopup();
        if (self->tap_ == Tap::Inter) self->onInter();
    });
    addSubview(adView);

    adLabel = ui::Label::create();
    adLabel->setText(kLoadingText);
    adLabel->setFont(kLabelFontSize, true);
    adLabel->setTextColor({1, 1, 1, 1});
    adLabel->setAlignment(ui::TextAlignment::Center);
    adLabel->setHidden(true);
    addSubview(adLabel);

    close = ui::Button::create();
    close->setImage(bundleImage("close"));
    close->setHidden(true);
    close->addAction(ui::ControlEvent::TouchUpInside, [weak = std::weak_ptr<View>(shared_from_this())] {
        if (const auto self = std::static_pointer_cast<BusyView>(weak.lock())) self->onClose();
    });
    addSubview(close);

    // The overlay is the controller's delegate, so every network callback below comes from this
    // controller.
    adController = AdController::create(std::static_pointer_cast<BusyView>(shared_from_this()));
    adController->setAdSize({width, height});
    adController->view()->setHidden(true);
    addSubview(adController->view());
    resetView(false);
}

void BusyView::resetView(bool landscape) {
    const Layout place = layout(landscape);
    setFrame(place.overlay);
    // resetView can run before createViews has made the elements, for example from a rotation;
    // then only the overlay's own frame is set.
    if (!busy) return;
    busy->setFrame(place.overlay);
    adView->setFrame(place.adView);
    adLabel->setFrame(place.adLabel);
    adController->view()->setFrame(place.network);
    close->setFrame(place.close);
}

void BusyView::onRotate(const ui::ViewController& controller) {
    const int orientation = controller.interfaceOrientation();
    // Any other orientation is laid out as portrait.
    resetView(orientation == ui::InterfaceOrientationLandscapeLeft ||
              orientation == ui::InterfaceOrientationLandscapeRight);
}

void BusyView::hideLabels() {
    adController->view()->setHidden(true);
    adLabel->setHidden(true);
}

// Showing.

void BusyView::popup(std::shared_ptr<CachedAd> ad) {
    curad = std::move(ad);
    // popupdone is reset so endPopup reports this pop-up once, and the old timer is cancelled so
    // that an earlier pop-up's timer cannot end this one.
    popupdone = false;
    platform::RunLoop::cancel(finishTimer_);
    finishTimer_ = 0;
    // A network display ad has no picture; googledisplay shows it, and the button's tap stays as
    // it was.
    if (curad->googledisplay) {
        googledisplay(curad);
        return;
    }
    adView->setPicture(curad->image);
    tap_ = Tap::Popup;
    adView->setHidden(false);
    close->setHidden(false);
    finishAfter(curad->duration);
}

void BusyView::inter(std::shared_ptr<CachedAd> ad) {
    curad = std::move(ad);
    preroll = false;
    if (!curad) {
        // Nothing to play: the stream must not stay held for it.
        platform::RunLoop::post([weak = std::weak_ptr<View>(shared_from_this())] {
            if (const auto self = std::static_pointer_cast<BusyView>(weak.lock())) self->playerInterDone();
        });
        return;
    }
    adView->setPicture(curad->image);
    tap_ = Tap::Inter;
    adView->setHidden(false);
    std::string error;
    adPlayer = audio::AudioPlayer::initWithData(curad->audio, &error);
    if (adPlayer) {
        adPlayer->setDelegate(std::static_pointer_cast<BusyView>(shared_from_this()));
        // Once the sound starts, the ad ends through audioPlayerDidFinishPlaying or a tap.
        if (adPlayer->play()) return;
    }
    // A sound that cannot start ends the ad as an undecodable one, after this call returns.
    platform::logError("BusyView: the ad sound cannot be played%s%s", error.empty() ? "" : ": ", error.c_str());
    // The player is captured so that a stale post is ignored if a newer ad has replaced adPlayer.
    // When the player could not be made, both are null and the ad still ends.
    platform::RunLoop::post([weak = std::weak_ptr<View>(shared_from_this()), player = adPlayer] {
        const auto self = std::static_pointer_cast<BusyView>(weak.lock());
        if (self && self->adPlayer == player) self->endAdSound();
    });
}

// Starts loading a network audio ad ahead of time; the later googleaudio call decides from how the
// load went.
void BusyView::pregoogleaudio(std::shared_ptr<CachedAd> ad) {
    curad = std::move(ad);
    preroll = curad->preroll;
    adLabel->setHidden(false);
    preloading = true;
    preloadingfail = false;
    loaded = false;
    requestAd(AdType::AudioWithImage);
}

// There are four cases. Without a preload, the ad is requested now. A preloaded ad that has loaded
// is shown. A failed preload ends on the next run loop turn. A preload still loading sets
// triggered, so loadSucceeded shows it or loadFailed ends it.
void BusyView::googleaudio(std::shared_ptr<CachedAd> ad) {
    curad = std::move(ad);
    preroll = curad->preroll;
    if (!preloading) {
        adLabel->setHidden(false);
        loaded = false;
        requestAd(AdType::AudioWithImage);
    } else if (loaded) {
        preloading = false;
        showLoaded();
    } else if (preloadingfail) {
        platform::RunLoop::after(0, [weak = std::weak_ptr<View>(shared_from_this())] {
            if (const auto self = std::static_pointer_cast<BusyView>(weak.lock())) self->googleDone();
        });
    } else {
        triggered = true;
    }
}

void BusyView::googledisplay(std::shared_ptr<CachedAd> ad) {
    curad = std::move(ad);
    preroll = curad->preroll;
    adLabel->setHidden(false);
    // The close button stays hidden until the ad has loaded; showDisplayAd brings it back.
    close->setHidden(true);
    requestAd(AdType::Image);
}

void BusyView::requestAd(AdType type) {
    const bool audio = type == AdType::AudioWithImage;
    attributes = {.clientId = adSetting(audio ? "adSenseAudioClientID" : "adSenseDisplayClientID"),
                  .channelIds = {},
                  .testRequest = false,
                  .adType = type,
                  .maxDurationMs = audio ? kAudioMaxDurationMs : 0,
                  .minDurationMs = audio ? kAudioMinDurationMs : 0,
                  .applicationStoreId = adSetting("adSenseApplicationAppleID"),
                  .applicationName = adSetting("adSenseAppName"),
                  .companyName = adSetting("adSenseCompanyName"),
                  .webContentUrl = adSetting("adSenseAppWebContentURL")};
    // Channel ids are sent only when the ad has its own network id, paired with the bundle's
    // channel id.
    if (!curad->strGoogleID.empty()) attributes.channelIds = {curad->strGoogleID, adSetting("adSenseChannelID")};
    adController->loadAd(attributes);
}

void BusyView::showLoaded() {
    adController->view()->setHidden(false);
    adController->showAd();
}

void BusyView::showDisplayAd() {
    close->setHidden(false);
    finishAfter(curad->duration);
}

// Any pending timer is replaced. The id is cleared in the callback before finished runs, so a
// later cancel does not name a spent timer.
void BusyView::finishAfter(double seconds) {
    platform::RunLoop::cancel(finishTimer_);
    finishTimer_ = platform::RunLoop::after(seconds, [weak = std::weak_ptr<View>(shared_from_this())] {
        const auto self = std::static_pointer_cast<BusyView>(weak.lock());
        if (!self) return;
        self->finishTimer_ = 0;
        self->finished();
    });
}

// Ending.

void BusyView::finished() { endPopup(false); }

void BusyView::onPopup() { endPopup(true); }

// Once per pop-up, however it ends: the screen re-arms its check each time it hears of one.
void BusyView::endPopup(bool clicked) {
    // The timer, the close button and a tap can all arrive for one pop-up; only the first reports
    // it.
    if (popupdone) return;
    popupdone = true;
    platform::RunLoop::cancel(finishTimer_);
    finishTimer_ = 0;
    // clicked is true only on the tap path through onPopup; a timeout or a close records false.
    if (curad) curad->clicked = clicked;
    if (const auto screen = myView.lock()) screen->popupDone(curad);
    hideLabels();
    hideAd();
}

// Resets every network flag so that the next ad starts from scratch, whichever way this one ended.
void BusyView::googleDone() {
    hideLabels();
    loaded = false;
    preloading = false;
    triggered = false;
    if (curad) curad->clicked = false;
    // A display ad is a pop-up: it ends as one, so its cycle goes on.
    if (curad && curad->googledisplay) {
        finished();
    } else {
        playerInterDone();
    }
}

void BusyView::onClose() {
    // finished is deferred until after the button's action returns.
    platform::RunLoop::after(0, [weak = std::weak_ptr<View>(shared_from_this())] {
        if (const auto self = std::static_pointer_cast<BusyView>(weak.lock())) self->finished();
    });
}

// A tap on an interstitial stops its sound, marks it clicked and hands the stream back at once.
void BusyView::onInter() {
    if (adPlayer) adPlayer->stop();
    adPlayer.reset();
    if (curad) curad->clicked = true;
    playerInterDone();
    hideAd();
}

// Only the label and the load flags are cleared; triggered and preloadingfail keep their values.
void BusyView::handleStop() {
    adLabel->setHidden(true);
    loaded = false;
    preloading = false;
}

void BusyView::hideAd() {
    tap_ = Tap::None;
    adView->setHidden(true);
    adLabel->setHidden(true);
    close->setHidden(true);
}

// The sound ended, failed or could not start, so the ad counts as not clicked.
void BusyView::endAdSound() {
    adPlayer.reset();
    if (curad) curad->clicked = false;
    playerInterDone();
    hideAd();
}

void BusyView::playerInterDone() {
    const auto delegate = VantoroDelegate::sharedDelegate();
    // Without a delegate or a player, no one is told that the interstitial is over.
    if (const auto player = delegate ? delegate->myPlayer : nullptr) player->interDone(curad);
}

// The ad sound's player.

void BusyView::audioPlayerDidFinishPlaying(audio::AudioPlayer& player, bool) {
    // Callbacks from a player that is no longer the current one are ignored.
    if (&player == adPlayer.get()) endAdSound();
}

void BusyView::audioPlayerDecodeErrorDidOccur(audio::AudioPlayer& player, const std::string& error) {
    if (&player != adPlayer.get()) return;
    platform::logError("BusyView: the ad sound cannot be decoded: %s", error.c_str());
    endAdSound();
}

void BusyView::audioPlayerEndInterruption(audio::AudioPlayer& player, bool) {
    // The sound resumes after any interruption; the shouldResume flag is not read.
    if (&player == adPlayer.get()) player.play();
}

// The ad network.

void BusyView::loadSucceeded(AdController&, const platform::ads::AdAttributes&) {
    // With no preload, the ad shows at once. A preload that googleaudio has already asked for
    // shows now. An untriggered preload waits, with loaded left true for googleaudio.
    loaded = true;
    if (!preloading) {
        showLoaded();
    } else if (triggered) {
        triggered = false;
        showLoaded();
    }
    // adControllerDidFinishLoading may also call showDisplayAd; because finishAfter replaces the
    // timer, only one timer runs.
    if (curad && curad->googledisplay) showDisplayAd();
}

void BusyView::loadFailed(AdController&, const std::string& error) {
    VTLog("BusyView: no network ad: %s", error.c_str());
    // An interstitial already waiting for this ad must not hold the stream.
    if (preloading && !triggered) {
        // The failure is kept so that googleaudio ends the ad when it is asked for.
        preloadingfail = true;
    } else {
        googleDone();
    }
}

// A shown or failed network ad both go through googleDone. That call ends a display ad as a pop-up
// and an audio ad through the engine.
void BusyView::showSucceeded(AdController&, const platform::ads::AdAttributes&) { googleDone(); }

void BusyView::showFailed(AdController&, const std::string& error) {
    VTLog("BusyView: the network ad did not show: %s", error.c_str());
    googleDone();
}

void BusyView::adControllerDidFinishLoading(AdController& controller) {
    // Only display ads react here; audio ads are shown through showLoaded.
    if (!curad || !curad->googledisplay) return;
    controller.view()->setHidden(false);
    showDisplayAd();
}

std::shared_ptr<ui::ViewController> BusyView::viewControllerForModalPresentation(AdController&) {
    return VantoroViewController::masterViewController();
}

int BusyView::adControllerActionModelForAdClick(AdController&) { return kClickActionModel; }

void BusyView::adControllerDidCloseWebsiteView(AdController&) { VTLog("BusyView: the ad's site closed"); }

void BusyView::adControllerDidExpandAd(AdController&) { VTLog("BusyView: the ad expanded"); }

void BusyView::adControllerDidCollapseAd(AdController&) { VTLog("BusyView: the ad collapsed"); }
