// What the screen's buttons and gestures do: the cover flow, play and pause, skips inside the
// playing track, the stop that ends a station, going back to the page, and the volume.
#include "player/screen/PlayingView.h"

#include "core/app/VantoroDelegate.h"
#include "core/views/VantoroViewController.h"
#include "platform/io/UserDefaults.h"
#include "platform/runtime/Log.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ViewController.h"
#include "player/ads/BusyView.h"
#include "player/engine/Player.h"
#include "player/records/XMLNode.h"
#include "player/records/XMLTrack.h"
#include "player/records/XMLTracklist.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

using platform::ui::Point;

namespace {

constexpr double kDoubleTapSeconds = 1.5;
constexpr double kSwipePoints = 50;
constexpr int kSkipSeconds = 30;
// The old engine gets this long to let go of the sound; a stop never hangs on it.
constexpr double kStopWaitSeconds = 5.0;
constexpr Point kNoDrag{-1, -1};

std::shared_ptr<Player> currentPlayer() {
    const VantoroDelegate* delegate = VantoroDelegate::sharedDelegate();
    return delegate ? delegate->myPlayer : nullptr;
}

// The first use of a control explains it once per installation.
bool firstUse(bool& warned, const char* key, const char* title, const char* message) {
    if (warned) return false;
    warned = true;
    platform::UserDefaults::standard().setBool(key, true);
    platform::ui::AlertView::create(title, message, nullptr, "OK")->show();
    return true;
}

// "vantoro.player.station" or "vantoro.player.shoutcast" as the node names one; empty else.
std::string pageEventPrefix(const std::shared_ptr<XMLNode>& node) {
    if (!node) return "";
    if (!node->nodeid.get().empty()) return "vantoro.player.station";
    if (!node->nodeshout.get().empty()) return "vantoro.player.shoutcast";
    return "";
}

// Before createViews there are no buttons to change.
void setEnabled(std::initializer_list<std::shared_ptr<platform::ui::Button>> buttons, bool enabled) {
    for (const auto& button : buttons) {
        if (button) button->setEnabled(enabled);
    }
}

void showWebView() {
    if (const auto master = VantoroViewController::masterViewController()) {
        master->popPlayerView();
        master->pushWebView();
    }
}

}  // namespace

void PlayingView::wireControls() {
    std::weak_ptr<View> weak = weak_from_this();
    const std::pair<std::shared_ptr<platform::ui::Button>, void (PlayingView::*)()> actions[] = {
        {myCoverCenter, &PlayingView::onClick}, {myCoverCurrent, &PlayingView::onCurrent},
        {myPrev, &PlayingView::onPrev},         {myPlay, &PlayingView::onPlay},
        {myStop, &PlayingView::onStop},         {myNext, &PlayingView::onNext},
        {mySleep, &PlayingView::onSleep},       {myBack, &PlayingView::onBack},
    };
    for (const auto& action : actions) {
        const auto operation = action.second;
        action.first->addAction(platform::ui::ControlEvent::TouchUpInside, [weak, operation] {
            if (const auto screen = std::static_pointer_cast<PlayingView>(weak.lock())) ((*screen).*operation)();
        });
    }
}

void PlayingView::adjustVolume(int percent) {
    const auto player = currentPlayer();
    if (!player) return;
    fVolume = std::clamp(float(percent) / 100.0f, 0.0f, 1.0f);
    player->adjustVolume(fVolume);
}

void PlayingView::onClick() {
    if (firstUse(bWarnClick, "Click", "Switch Track", "Double tapping a track will play it.")) return;
    platform::RunLoop::cancel(cancelTapTimer_);
    if (bDoubleTap) {
        bDoubleTap = false;
        runSoon(&PlayingView::onCenter);
        return;
    }
    bDoubleTap = true;
    cancelTapTimer_ = runAfter(kDoubleTapSeconds, &PlayingView::onCancel);
}

void PlayingView::onCancel() { bDoubleTap = false; }

void PlayingView::onCurrent() {
    const auto player = currentPlayer();
    if (!player) return;
    currentIndex = player->getPlayingIndex();
    processEvent(PlayerEventSelectionChanged, -1);
    refresh();
}

// The peer reports points of this view; the window's are the same moved by where it lies.
void PlayingView::handleTouch(platform::ui::TouchPhase phase, double x, double y) {
    Point point{x, y};
    for (const View* view = this; view; view = view->superview().get()) {
        point.x += view->frame().x;
        point.y += view->frame().y;
    }
    if (phase == platform::ui::TouchPhase::Began) touchesBegan(point);
    if (phase == platform::ui::TouchPhase::Moved) touchesMoved(point);
    if (phase == platform::ui::TouchPhase::Ended) touchesEnded(point);
}

void PlayingView::touchesBegan(Point point) { dragStart = point; }

void PlayingView::touchesMoved(Point) {}

void PlayingView::touchesEnded(Point point) {
    if (dragStart.x == kNoDrag.x && dragStart.y == kNoDrag.y) return;
    if (!currentTracklist || currentTracklist->childCount() == 0) return;
    // Towards the previous track is a move right in portrait and down in landscape right; the
    // other two orientations turn it round.
    const int orientation = environment_.orientation();
    const bool portrait = platform::ui::isPortrait(orientation);
    double move = portrait ? point.x - dragStart.x : point.y - dragStart.y;
    if (orientation == platform::ui::InterfaceOrientationPortraitUpsideDown ||
        orientation == platform::ui::InterfaceOrientationLandscapeLeft) {
        move = -move;
    }
    if (move > kSwipePoints && currentIndex > 0) selectTrack(currentIndex - 1);
    if (move < -kSwipePoints && currentIndex + 1 < int(currentTracklist->childCount())) selectTrack(currentIndex + 1);
    dragStart = kNoDrag;
}

void PlayingView::selectTrack(int index) {
    currentIndex = index;
    processEvent(PlayerEventSelectionChanged, -1);
    refresh();
}

void PlayingView::onPrev() { skipInTrack(-kSkipSeconds); }

void PlayingView::onNext() { skipInTrack(kSkipSeconds); }

// The engine enables the buttons again once the skip is done (onSkipDone).
void PlayingView::skipInTrack(int seconds) {
    if (firstUse(bWarnSkip, "Skip", "Skipping in Track",
                 "Rewinds/Advances 30 seconds inside the currently playing track.")) {
        return;
    }
    const auto player = currentPlayer();
    if (!player || !trackAt(currentIndex)) return;
    setEnabled({myPrev, myNext}, false);
    player->adjusttrack(seconds);
}

void PlayingView::onPlay() {
    const auto player = currentPlayer();
    if (player && player->bStopping) return;
    const bool resume = player && player->bPaused;
    setEnabled({myPrev, myNext}, resume);
    if (player) player->togglePause();
    if (myPlay) myPlay->setPicture(resume ? images.myPauseImage : images.myPlayImage);
    if (const auto prefix = pageEventPrefix(currentNode); !prefix.empty()) {
        firePlayerEvent(prefix + (resume ? ".play" : ".pause"));
    }
}

void PlayingView::onStop() {
    // A start under way ends first, at its next step, and runs this stop as it ends.
    if (bStarting) {
        stopWhenStarted_ = true;
        return;
    }
    // A stop under way does all a second one would.
    if (stopping_) return;
    if (currentNode) {
        currentNode->tracklist = nullptr;
        currentNode->nodeisJumping = false;
    }
    if (currentTracklist) currentTracklist->cached = false;
    ++adindex;
    clearControls();
    if (const auto busy = busyView()) busy->handleStop();
    showBusy(false, nullptr);
    // Taken before the engine's wait, so that what the stop ends is what played when it came.
    // Cleared first: a list emptied by the deletion below must not ask for another stop.
    const auto list = std::exchange(currentTracklist, nullptr);
    lastPlaying_.clear();
    showWebView();
    stopping_ = true;
    stopPlayer();
    stopping_ = false;

    if (list && list->childCount() > 0) {
        const auto last = list->trackAt(list->childCount() - 1);
        if (last->skylive) list->removeChild(last);
    }
    if (bResumeMode && !bJunk) {
        handleStop(list);
    } else {
        deleteTracklist(list);
    }
    for (auto& node : std::exchange(startsAfterStop_, {})) queueNextNode(std::move(node));
}

void PlayingView::clearControls() {
    if (!myBackground) return;
    myScroller->removeAllAnimations();
    myMetadata->setText("");
    for (const auto& cover : {myCoverLeft, myCoverRight, myCoverLeftMirror, myCoverRightMirror, myCoverMirror}) {
        cover->setPicture(nullptr);
    }
    myCoverCenter->setPicture(nullptr);
    setEnabled({myPrev, myNext, myPlay, mySleep, myStop}, false);
}

void PlayingView::stopPlayer() {
    VantoroDelegate* delegate = VantoroDelegate::sharedDelegate();
    const auto player = delegate ? delegate->myPlayer : nullptr;
    if (!player) return;
    player->stopStream();
    const bool stopped = platform::RunLoop::pumpUntil([&player] { return !player->bPlaying || player->bLingering; },
                                                     kStopWaitSeconds);
    if (!stopped) VTLog("PlayingView: the player did not stop within %.0f s; going on", kStopWaitSeconds);
    if (delegate->myPlayer == player) delegate->myPlayer = nullptr;
}

void PlayingView::onBack() { showWebView(); }
