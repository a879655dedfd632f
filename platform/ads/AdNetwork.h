#pragma once

#include "platform/runtime/RunLoop.h"
#include "platform/ui/View.h"

#include <memory>
#include <string>

namespace platform::ads {

class BannerView;

// Hears whether a banner's ad arrived.
class BannerViewDelegate {
public:
    virtual ~BannerViewDelegate() = default;
    virtual void bannerViewDidLoadAd(BannerView& banner) = 0;
    virtual void didFailToReceiveAdWithError(BannerView& banner, const std::string& error) = 0;
};

enum class BannerContentSize { Portrait, Landscape };

// The desktop has no ad network: a simulated one answers every banner. The settings
// "adNetworkFill" (a flag, true when absent) and "adNetworkDelay" (seconds, 1 when absent)
// say whether an ad loads or fails, and after how long.
class AdNetwork {
public:
    AdNetwork() = delete;

    static bool fills();
    static double delaySeconds();
};

// A banner of the phone's sizes (320 x 50 in portrait, 480 x 32 in landscape) showing a
// placeholder. It asks the network for an ad as it is made and tells its delegate the answer
// on the main thread.
class BannerView : public ui::View {
    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };

public:
    static std::shared_ptr<BannerView> create(BannerContentSize size);
    BannerView(ConstructionKey, BannerContentSize size);
    ~BannerView() override;

    // Non-owning: clear it before the delegate goes.
    void setDelegate(BannerViewDelegate* delegate) { delegate_ = delegate; }
    void setRequiredContentSize(BannerContentSize size);
    BannerContentSize requiredContentSize() const { return size_; }

private:
    void requestAd();
    void answer();

    BannerViewDelegate* delegate_ = nullptr;
    BannerContentSize size_;
    RunLoop::TimerId request_ = 0;
};

}  // namespace platform::ads
