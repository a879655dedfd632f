#include "player/screen/PlayingView.h"

#include "core/app/VantoroDelegate.h"
#include "core/views/VantoroViewController.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/AlertView.h"
#include "player/engine/Player.h"
#include "player/records/XMLTrack.h"
#include "player/records/XMLTracklist.h"

namespace {

constexpr double kWarningSeconds = 10.0;
constexpr const char* kNetworkCutOut = "Oops - the network cut out on you. Please try again later.";

std::shared_ptr<Player> currentPlayer() {
    const VantoroDelegate* delegate = VantoroDelegate::sharedDelegate();
    return delegate ? delegate->myPlayer : nullptr;
}

}  // namespace

// The engine's threads call this while swipes move the same fields on the main thread, so the
// whole of the work happens there, in the order the events came.
void PlayingView::processEvent(PlayerEvent event, int index) {
    std::weak_ptr<View> weak = weak_from_this();
    platform::RunLoop::post([weak, event, index] {
        if (const auto screen = std::static_pointer_cast<PlayingView>(weak.lock())) screen->handleEvent(event, index);
    });
}

// Each track is looked up once and checked: the download thread may remove an empty track
// from the list between a count and a lookup.
void PlayingView::handleEvent(PlayerEvent event, int index) {
    const int count = currentTracklist ? int(currentTracklist->childCount()) : 0;
    const auto track = trackAt(index);
    switch (event) {
        case PlayerEventTrackBuffered:
            if (track && !isInBackground()) startCoverWorker(track);
            break;
        case PlayerEventTrackDownloaded:
            if (track && !isInBackground() && !track->original.get()) startCoverWorker(track);
            break;
        case PlayerEventTrackInserted:
            if (index < currentIndex) ++currentIndex;
            break;
        case PlayerEventTrackPlaying: {
            if (currentIndex >= count) break;
            // A track with one before it: the first track's resume state is left as it is.
            const auto before = track && index > 0 ? trackAt(index - 1) : nullptr;
            if (before) before->resuming = false;
            if (myCoverCenter) myCoverCenter->setEnabled(true);
            if (index == currentIndex + 1) currentIndex = index;
            if (before) {
                currentTracklist->startindex = index;
                track->resuming = true;
            }
            break;
        }
        case PlayerEventMetadata:
            if (track && currentTracklist->shoutcasting) {
                if (const auto master = VantoroViewController::masterViewController()) {
                    master->updateShoutcastInfo(publishedTrack(*track));
                }
            }
            break;
        default:
            break;
    }
    runSoon(&PlayingView::repaint);
}

void PlayingView::enableTransport(bool enabled) {
    for (const auto& button : {myPrev, myNext, myPlay}) {
        if (button) button->setEnabled(enabled);
    }
}

void PlayingView::onBuffered() {
    if (warning) {
        warning->dismissWithClickedButtonIndex(0);
        warning = nullptr;
    }
    if (myPlay) myPlay->setPicture(images.myPauseImage);
    enableTransport(true);
}

void PlayingView::onStarving() {
    if (myPlay) myPlay->setPicture(images.myPlayImage);
    enableTransport(false);
    if ((warning && warning->isVisible()) || bWarnBuffering) return;
    bWarnBuffering = true;
    warning = platform::ui::AlertView::create(
        "Audio Buffering", "We have run out of buffered audio. Station will resume automatically.", nullptr, "OK");
    warning->show();
    // Only the alert this timer was set for: a later start may have opened another.
    std::weak_ptr<View> weak = weak_from_this();
    std::weak_ptr<platform::ui::AlertView> shown = warning;
    platform::RunLoop::after(kWarningSeconds, [weak, shown] {
        const auto screen = std::static_pointer_cast<PlayingView>(weak.lock());
        if (screen && screen->warning && screen->warning == shown.lock()) screen->onWarning();
    });
}

void PlayingView::onWarning() {
    if (!warning) return;
    warning->dismissWithClickedButtonIndex(0);
    warning = nullptr;
}

void PlayingView::onSkipDone() {
    for (const auto& button : {myPrev, myNext}) {
        if (button) button->setEnabled(true);
    }
}

void PlayingView::showStationAlert(const std::string& title, const std::string& message) {
    platform::ui::AlertView::create(title, message, nullptr, "OK")->show();
}

void PlayingView::onFail(const std::string& message) {
    // A start waiting on the engine is over as far as the player command is concerned.
    myLock = false;
    if (!currentPlayer()) return;
    showStationAlert("Station Error", message);
    runSoon(&PlayingView::onStop);
}

void PlayingView::onUnsupported() {
    myLock = false;
    if (!currentPlayer()) return;
    showStationAlert("Station Unavailable", kNetworkCutOut);
}

void PlayingView::onCantConnect() {
    myLock = false;
    if (!currentPlayer()) return;
    showStationAlert("Connection Lost", kNetworkCutOut);
    runSoon(&PlayingView::onStop);
}

void PlayingView::firePlayerEvent(const std::string& name) {
    platform::RunLoop::post([name] {
        if (const auto master = VantoroViewController::masterViewController()) master->fireEvent(name);
    });
}

void PlayingView::stationComplete() { firePlayerEvent("vantoro.player.station.stop"); }

void PlayingView::shoutcastComplete() { firePlayerEvent("vantoro.player.shoutcast.stop"); }

void PlayingView::onMute() {
    if (const auto player = currentPlayer()) player->toggleMute();
}

