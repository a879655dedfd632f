/*
 * Simulates an ad controller driven by settings. loadAd schedules an answer after the network's
 * delay, and AdNetwork::fills decides success. showAd fetches the creative on a detached thread,
 * then posts it back to the run loop to be presented. present shows the picture, tells the
 * delegate, and for audio ads plays the sound, whose end or failure goes through endShow. Every
 * deferred step holds the controller weakly, and the delegate is held weakly too, so neither side
 * keeps the other alive.
 */
#include "platform/ads/AdController.h"

#include "platform/ads/AdNetwork.h"
#include "platform/io/Http.h"
#include "platform/io/Url.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/Settings.h"
#include "platform/runtime/Threads.h"
#include "platform/ui/Image.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <utility>

namespace platform::ads {
namespace {

bool shows() {
    const auto value = Settings::shared().value("adNetworkShow");
    // Only a boolean false refuses a show. A missing or non-boolean value lets it go ahead.
    return !value.is_boolean() || value.get<bool>();
}

std::string settingText(const char* key) {
    const auto value = Settings::shared().value(key);
    return value.is_string() ? value.get<std::string>() : std::string();
}

// The bytes at a web address; nothing when it is none or the fetch fails.
std::optional<std::string> fetch(const std::string& address) {
    // An empty or non-web address returns nothing without any request.
    if (!isWebAddress(address)) return std::nullopt;
    HttpRequest request;
    request.url = address;
    request.timeoutSeconds = AdController::kFetchLimitSeconds;
    request.totalLimitSeconds = AdController::kFetchLimitSeconds;
    auto response = Http::send(request);
    if (!response.ok()) {
        logError("Ad network: the creative at %s could not be fetched: %s", address.c_str(),
                 response.error.empty() ? "error status" : response.error.c_str());
        return std::nullopt;
    }
    return std::move(response.body);
}

}  // namespace

std::shared_ptr<AdController> AdController::create(std::weak_ptr<AdControllerDelegate> delegate) {
    return std::make_shared<AdController>(ConstructionKey{}, std::move(delegate));
}

AdController::AdController(ConstructionKey, std::weak_ptr<AdControllerDelegate> delegate)
    : delegate_(std::move(delegate)),
      view_(ui::View::create({0, 0, kWidth, kHeight})),
      picture_(ui::ImageView::create({0, 0, kWidth, kHeight})) {
    view_->setBackgroundColor({0.2, 0.2, 0.2, 1});
    // The picture keeps its aspect ratio and resizes with the ad view.
    picture_->setContentMode(ui::ContentMode::AspectFit);
    picture_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    view_->addSubview(picture_);
}

AdController::~AdController() {
    // A pending load answer and any playing sound end with the controller.
    RunLoop::cancel(loading_);
    if (player_) player_->stop();
}

// Only stored; the view's frame is not changed.
void AdController::setAdSize(ui::Size size) { adSize_ = size; }

void AdController::loadAd(const AdAttributes& attributes) {
    request_ = attributes;
    loaded_ = false;
    // Cancelling the previous timer means only the latest request is answered.
    RunLoop::cancel(loading_);
    loading_ = RunLoop::after(AdNetwork::delaySeconds(), [weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->answerLoad();
    });
}

void AdController::answerLoad() {
    loading_ = 0;
    const auto delegate = delegate_.lock();
    if (!delegate) return;
    // Keeps the controller alive during the delegate call, even if the delegate drops its last
    // reference to it.
    const auto self = shared_from_this();
    if (AdNetwork::fills()) {
        loaded_ = true;
        delegate->loadSucceeded(*this, request_);
    } else {
        delegate->loadFailed(*this, "No ad available");
    }
}

void AdController::showAd() {
    std::string refusal;
    if (!loaded_) {
        refusal = "No ad is loaded";
    } else if (!shows()) {
        refusal = "The ad could not be shown";
    }
    // Cleared on every path, so a second show needs a new load.
    loaded_ = false;
    if (refusal.empty()) {
        fetchCreative();
        return;
    }
    // As the library does: the answer comes later, never inside the call.
    RunLoop::post([weak = weak_from_this(), refusal] {
        if (const auto self = weak.lock()) self->endShow(refusal);
    });
}

void AdController::fetchCreative() {
    const bool audio = request_.adType == AdType::AudioWithImage;
    // Both setting values are read on the calling thread when the lambda is built; only the
    // fetches run on the new thread.
    const bool started = Threads::detach(
        [weak = weak_from_this(), image = settingText("adNetworkImage"),
         sound = audio ? std::optional(settingText("adNetworkAudio")) : std::nullopt] {
            Creative creative;
            creative.image = fetch(image).value_or("");
            // An empty sound setting leaves audio unset, so the show ends as a success once the
            // picture is seen. A failed fetch leaves it empty instead.
            if (sound && !sound->empty()) creative.audio = fetch(*sound).value_or("");
            RunLoop::post([weak, creative = std::move(creative)] {
                if (const auto self = weak.lock()) self->present(creative);
            });
        },
        "ad creative");
    // The show is answered all the same, as a failure, and later as every answer is.
    if (!started) {
        RunLoop::post([weak = weak_from_this()] {
            if (const auto self = weak.lock()) self->endShow("The ad could not be shown");
        });
    }
}

void AdController::present(const Creative& creative) {
    if (!creative.image.empty()) {
        auto image = std::make_shared<ui::Image>(ui::Image::decode(creative.image, "ad creative"));
        // Bytes that do not decode clear the picture.
        picture_->setPicture(image->empty() ? nullptr : std::move(image));
    }
    if (const auto delegate = delegate_.lock()) {
        const auto self = shared_from_this();
        delegate->adControllerDidFinishLoading(*this);
    }
    // A display ad gets no show answer here; it stays until hidden.
    if (request_.adType != AdType::AudioWithImage) return;
    if (!creative.audio) {
        endShow("");  // an audio ad without a sound is over once it is seen
    } else {
        playAudio(*creative.audio);
    }
}

void AdController::playAudio(const std::string& bytes) {
    std::string error;
    player_ = audio::AudioPlayer::initWithData(bytes, &error);
    if (!player_) {
        endShow("The ad's sound cannot be played: " + error);
        return;
    }
    player_->setDelegate(weak_from_this());
    // A player that will not start is dropped before the failure is reported.
    if (!player_->play()) {
        player_.reset();
        endShow("The ad's sound cannot be played");
    }
}

void AdController::audioPlayerDidFinishPlaying(audio::AudioPlayer& player, bool successfully) {
    // Callbacks from a player that is no longer current are ignored.
    if (&player != player_.get()) return;
    player_.reset();
    endShow(successfully ? "" : "The ad's sound stopped");
}

void AdController::audioPlayerDecodeErrorDidOccur(audio::AudioPlayer& player, const std::string& error) {
    if (&player != player_.get()) return;
    player_.reset();
    endShow("The ad's sound cannot be played: " + error);
}

void AdController::endShow(const std::string& error) {
    const auto delegate = delegate_.lock();
    if (!delegate) return;
    const auto self = shared_from_this();
    if (error.empty()) {
        delegate->showSucceeded(*this, request_);
    } else {
        delegate->showFailed(*this, error);
    }
}

}  // namespace platform::ads
