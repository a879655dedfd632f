#pragma once

#include "platform/ads/AdController.h"
#include "platform/audio/AudioPlayer.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Widgets.h"

#include <memory>
#include <string>

struct CachedAd;

// What the ad overlay hands back to the player screen.
class AdScreen {
public:
    virtual ~AdScreen() = default;
    // A pop-up is over (its time ran out, it was closed or tapped).
    virtual void popupDone(std::shared_ptr<CachedAd> ad) = 0;
};

// The ad overlay laid over the master view: a dark backdrop with the ad's picture as a button,
// a loading label, a close button and the ad network's view. It shows pop-ups for their
// seconds and interstitials until their sound ends, and hands each ad back when it is over:
// pop-ups to the screen, interstitials to the playing engine. Main thread only.
class BusyView : public platform::ui::View,
                 public platform::ads::AdControllerDelegate,
                 public audio::AudioPlayerDelegate {
public:
    using Rect = platform::ui::Rect;

    static constexpr double width = 300;
    static constexpr double height = 250;
    // The backdrop's opacity.
    static constexpr double kBackdropAlpha = 0.6;
    // The library's action model for a click: open the ad's site.
    static constexpr int kClickActionModel = 1;

    // Where each element lies, in one orientation.
    struct Layout {
        Rect overlay, adView, adLabel, network, close;
    };
    static Layout layout(bool landscape);

    static std::shared_ptr<BusyView> initWithView(std::weak_ptr<AdScreen> view);
    // An overlay without its elements; initWithView builds them.
    BusyView();
    ~BusyView() override;

    void resetView(bool landscape);
    // Landscape when the controller's interface is turned to either side.
    void onRotate(const platform::ui::ViewController& controller);
    // Hides the network's view and the label.
    void hideLabels();

    // Showing.
    void popup(std::shared_ptr<CachedAd> ad);
    virtual void inter(std::shared_ptr<CachedAd> ad);
    void pregoogleaudio(std::shared_ptr<CachedAd> ad);
    virtual void googleaudio(std::shared_ptr<CachedAd> ad);
    void googledisplay(std::shared_ptr<CachedAd> ad);

    // Ending.
    void finished();
    void googleDone();
    void onClose();
    void onPopup();
    void onInter();
    void handleStop();

    // The ad sound's player.
    void audioPlayerDidFinishPlaying(audio::AudioPlayer& player, bool successfully) override;
    void audioPlayerDecodeErrorDidOccur(audio::AudioPlayer& player, const std::string& error) override;
    void audioPlayerEndInterruption(audio::AudioPlayer& player, bool shouldResume) override;

    // The ad network.
    void loadSucceeded(platform::ads::AdController& controller, const platform::ads::AdAttributes& results) override;
    void loadFailed(platform::ads::AdController& controller, const std::string& error) override;
    void showSucceeded(platform::ads::AdController& controller, const platform::ads::AdAttributes& results) override;
    void showFailed(platform::ads::AdController& controller, const std::string& error) override;
    void adControllerDidFinishLoading(platform::ads::AdController& controller) override;
    std::shared_ptr<platform::ui::ViewController> viewControllerForModalPresentation(
        platform::ads::AdController& controller) override;
    int adControllerActionModelForAdClick(platform::ads::AdController& controller) override;
    void adControllerDidCloseWebsiteView(platform::ads::AdController& controller) override;
    void adControllerDidExpandAd(platform::ads::AdController& controller) override;
    void adControllerDidCollapseAd(platform::ads::AdController& controller) override;

    std::weak_ptr<AdScreen> myView;
    std::shared_ptr<platform::ui::View> busy;
    std::shared_ptr<platform::ui::Button> adView;
    std::shared_ptr<platform::ui::Label> adLabel;
    std::shared_ptr<platform::ui::Button> close;
    std::shared_ptr<platform::ads::AdController> adController;
    std::shared_ptr<audio::AudioPlayer> adPlayer;
    std::shared_ptr<CachedAd> curad;
    // The last request to the ad network.
    platform::ads::AdAttributes attributes;
    bool preroll = false;
    bool loaded = false;
    bool triggered = false;
    bool preloading = false;
    bool preloadingfail = false;
    bool popupdone = false;

private:
    enum class Tap { None, Popup, Inter };

    void createViews();
    void requestAd(platform::ads::AdType type);
    void showLoaded();
    // A display pop-up keeps its close button and ends after its seconds.
    void showDisplayAd();
    void finishAfter(double seconds);
    void endPopup(bool clicked);
    void endAdSound();
    void hideAd();
    // The engine playing now resumes the stream after the interstitial.
    void playerInterDone();

    Tap tap_ = Tap::None;
    platform::RunLoop::TimerId finishTimer_ = 0;
};
