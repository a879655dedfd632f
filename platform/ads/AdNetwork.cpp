/*
 * Simulates an ad network whose answers come from settings: whether requests fill, and how long
 * they take. Each banner is created at its fixed size with a placeholder label, then schedules one
 * answer after the delay. The answer goes to its delegate, if it has one, as a loaded ad or a
 * failure.
 */
#include "platform/ads/AdNetwork.h"

#include "platform/runtime/Settings.h"
#include "platform/ui/Widgets.h"

#include <nlohmann/json.hpp>

namespace platform::ads {
namespace {

// Used when the delay setting is missing, not a number or negative.
constexpr double kDefaultDelaySeconds = 1;

ui::Rect bannerFrame(BannerContentSize size, ui::Rect frame) {
    const bool landscape = size == BannerContentSize::Landscape;
    // Keeps the origin and sets a fixed size: 480 by 32 for landscape, 320 by 50 otherwise.
    return {frame.x, frame.y, landscape ? 480.0 : 320.0, landscape ? 32.0 : 50.0};
}

}  // namespace

bool AdNetwork::fills() {
    const auto value = Settings::shared().value("adNetworkFill");
    // Only a boolean false makes a request fail; a missing value fills.
    return !value.is_boolean() || value.get<bool>();
}

double AdNetwork::delaySeconds() {
    const auto value = Settings::shared().value("adNetworkDelay");
    // For example, -2 gives the default 1, and 0.5 is used as is.
    return value.is_number() && value.get<double>() >= 0 ? value.get<double>() : kDefaultDelaySeconds;
}

std::shared_ptr<BannerView> BannerView::create(BannerContentSize size) {
    auto banner = std::make_shared<BannerView>(ConstructionKey{}, size);
    auto placeholder = ui::Label::create({0, 0, banner->frame().width, banner->frame().height});
    placeholder->setText("Advertisement");
    placeholder->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    banner->addSubview(placeholder);
    // The request uses shared_from_this, so it can only start once the shared pointer exists, not
    // in the constructor.
    banner->requestAd();
    return banner;
}

BannerView::BannerView(ConstructionKey, BannerContentSize size) : View(bannerFrame(size, {})), size_(size) {
    setBackgroundColor({0.2, 0.2, 0.2, 1});
}

// A pending answer is dropped with the banner.
BannerView::~BannerView() { RunLoop::cancel(request_); }

void BannerView::setRequiredContentSize(BannerContentSize size) {
    size_ = size;
    setFrame(bannerFrame(size, frame()));
}

void BannerView::requestAd() {
    // The banner is held weakly as a View and cast back when the timer fires.
    request_ = RunLoop::after(AdNetwork::delaySeconds(), [weak = std::weak_ptr<View>(shared_from_this())] {
        if (const auto view = weak.lock()) static_cast<BannerView&>(*view).answer();
    });
}

void BannerView::answer() {
    request_ = 0;
    // Without a delegate, the answer is dropped.
    if (!delegate_) return;
    if (AdNetwork::fills()) {
        delegate_->bannerViewDidLoadAd(*this);
    } else {
        delegate_->didFailToReceiveAdWithError(*this, "No ad available");
    }
}

}  // namespace platform::ads
