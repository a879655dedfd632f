#pragma once

#include "platform/audio/AudioPlayer.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Widgets.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ads {

class AdController;

enum class AdType { AudioWithImage, Image };

// What an ad request names, by role.
struct AdAttributes {
    std::string clientId;
    std::vector<std::string> channelIds;
    bool testRequest = false;
    AdType adType = AdType::Image;
    int maxDurationMs = 0;  // audio ads only
    int minDurationMs = 0;
    std::string applicationStoreId;
    std::string applicationName;
    std::string companyName;
    std::string webContentUrl;
};

// Hears from an ad controller, on the main thread.
class AdControllerDelegate {
public:
    virtual ~AdControllerDelegate() = default;
    virtual void loadSucceeded(AdController& controller, const AdAttributes& results) = 0;
    virtual void loadFailed(AdController& controller, const std::string& error) = 0;
    virtual void showSucceeded(AdController& controller, const AdAttributes& results) = 0;
    virtual void showFailed(AdController& controller, const std::string& error) = 0;
    virtual void adControllerDidFinishLoading(AdController& controller) = 0;
    virtual std::shared_ptr<ui::ViewController> viewControllerForModalPresentation(AdController& controller) = 0;
    virtual int adControllerActionModelForAdClick(AdController& controller) = 0;
    virtual void adControllerDidCloseWebsiteView(AdController& controller) = 0;
    virtual void adControllerDidExpandAd(AdController& controller) = 0;
    virtual void adControllerDidCollapseAd(AdController& controller) = 0;
};

// The ad network's controller of audio and display ads, simulated: the settings say how a
// load ends ("adNetworkFill", "adNetworkDelay", as for banners) and whether a show works
// ("adNetworkShow", a flag, true when absent); the creative is the picture at the address
// "adNetworkImage" and, for audio ads, the sound at "adNetworkAudio". A shown audio ad ends
// when its sound has played; a display ad stays until the view is hidden.
class AdController : public audio::AudioPlayerDelegate, public std::enable_shared_from_this<AdController> {
    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };

public:
    static constexpr double kWidth = 300;
    static constexpr double kHeight = 250;
    // Fetching the creative stops after this long.
    static constexpr double kFetchLimitSeconds = 5;

    static std::shared_ptr<AdController> create(std::weak_ptr<AdControllerDelegate> delegate);
    AdController(ConstructionKey, std::weak_ptr<AdControllerDelegate> delegate);
    ~AdController() override;

    std::shared_ptr<ui::View> view() const { return view_; }
    void setAdSize(ui::Size size);
    ui::Size adSize() const { return adSize_; }

    // One request at a time: a new one replaces the one under way.
    void loadAd(const AdAttributes& attributes);
    // Shows the loaded ad once; without one the show fails.
    void showAd();
    bool isLoaded() const { return loaded_; }

    void audioPlayerDidFinishPlaying(audio::AudioPlayer& player, bool successfully) override;
    void audioPlayerDecodeErrorDidOccur(audio::AudioPlayer& player, const std::string& error) override;

private:
    struct Creative {
        std::string image;
        std::optional<std::string> audio;  // none: the ad has no sound; empty: it could not be fetched
    };
    void answerLoad();
    void fetchCreative();
    void present(const Creative& creative);
    void playAudio(const std::string& bytes);
    void endShow(const std::string& error);

    std::weak_ptr<AdControllerDelegate> delegate_;
    std::shared_ptr<ui::View> view_;
    std::shared_ptr<ui::ImageView> picture_;
    ui::Size adSize_{kWidth, kHeight};
    AdAttributes request_;
    bool loaded_ = false;
    RunLoop::TimerId loading_ = 0;
    std::shared_ptr<audio::AudioPlayer> player_;
};

}  // namespace platform::ads
