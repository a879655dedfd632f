/*
 * Runs the engine's lifetime and the main-thread controls. The first engine records the base and
 * listener folders for the whole process under one lock. startStream detaches a download thread
 * and a caching thread, each holding a shared pointer to the engine. Track switches, skips and
 * wakeups are handed to the caching thread as pending values in PlayerInfo followed by a signal,
 * while pause, volume and mute act on the output queue through withQueue. An interstitial is
 * stored with setIntersitial, shown on the playing screen, and interDone releases the lock it set.
 */
#include "player/engine/Player.h"

#include "core/app/VantoroDelegate.h"
#include "platform/runtime/AudioSession.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Threads.h"
#include "player/ads/BusyView.h"
#include "player/engine/PlayerScreen.h"
#include "player/records/CachedAd.h"
#include "player/records/XMLTrack.h"
#include "player/records/XMLTracklist.h"

namespace {

std::mutex directoriesLock;
std::string baseDir;
std::string listenerFolder;

}  // namespace

std::shared_ptr<Player> Player::init() {
    // Plain new is used because the constructor is private, which make_shared cannot reach.
    return std::shared_ptr<Player>(new Player());
}

Player::Player() : myInfo(std::make_unique<PlayerInfo>()) {
    // Reserving kMaxPacketDescriptions up front matches the count at which mypFileStreamPackets
    // enqueues a buffer, so push_back never grows past it.
    myInfo->packetDescs.reserve(PlayerInfo::kMaxPacketDescriptions);
    std::lock_guard hold(directoriesLock);
    // Later engines keep these values until resetDirectoriesForTests clears them.
    if (listenerFolder.empty()) {
        baseDir = VantoroDelegate::baseDirectory();
        listenerFolder = kListenerFolder;
    }
}

Player::~Player() = default;

std::string Player::strBaseDir() {
    std::lock_guard hold(directoriesLock);
    return baseDir;
}

std::string Player::strUIDN() {
    std::lock_guard hold(directoriesLock);
    return listenerFolder;
}

void Player::resetDirectoriesForTests() {
    std::lock_guard hold(directoriesLock);
    baseDir.clear();
    listenerFolder.clear();
}

void Player::startStream(std::shared_ptr<XMLTracklist> list, int type, bool paused) {
    bPlaying = true;
    bMute = bStopping = bReady = bLinger = bLingering = bError = false;
    bPaused = paused;
    bShoutcast = type == kTypeShoutcast;
    tracklist = std::move(list);
    if (bShoutcast) {
        // Each thread holds shared_from_this, so the engine outlives the screen's reference until
        // the last thread returns.
        platform::Threads::detach([self = shared_from_this()] { self->shoutcastThread(); }, "shoutcast");
    } else {
        platform::Threads::detach([self = shared_from_this()] { self->streamThread(); }, "stream");
    }
    platform::Threads::detach([self = shared_from_this()] { self->cachingThread(); }, "caching");
}

void Player::stopStream() {
    // A repeated call returns at once; finishPlayback clears bStopping when the audio thread ends.
    if (bStopping) return;
    bStopping = true;
    bReady = false;
    myInfo->bStop = true;
    myInfo->bRunning = false;
    myInfo->signal();
    platform::RunLoop::pump(0.1);
    if (const auto track = myInfo->readTrack.get()) closereadfile(*track);
    if (const auto track = myInfo->writeTrack.get()) closewritefile(*track);
}

void Player::switchtrack(int index) {
    auto& info = *myInfo;
    info.pendingSwitch = index;
    // pendingRestart is set only when the chosen track is not the one being downloaded.
    if (index != info.writeIndex) info.pendingRestart = index;
    info.withQueue([this](audio::OutputQueue& queue) {
        // The queue is restarted only when the user had paused it, and bPaused is read before it
        // is cleared below.
        if (bPaused) queue.start();
    });
    bPaused = false;
    info.signal();
}

void Player::adjusttrack(int seconds) {
    myInfo->pendingSeek = seconds;
}

void Player::adjustVolume(double volume) {
    myInfo->withQueue([this, volume](audio::OutputQueue& queue) {
        if (!myInfo->bRunning) return;
        fVolume = static_cast<float>(volume);
        queue.setVolume(fVolume);
    });
}

void Player::toggleMute() {
    myInfo->withQueue([this](audio::OutputQueue& queue) {
        if (!myInfo->bRunning) return;
        // Unmuting restores the stored fVolume, for example 0.6, while muting sets the volume to
        // 0.
        queue.setVolume(bMute ? fVolume.load() : 0.0f);
        bMute = !bMute;
    });
}

void Player::togglePause() {
    // Pausing is refused during an interstitial, a call, or a stretch where playback has run dry.
    if (bLocked || bCalling || myInfo->bStarving) return;
    myInfo->withQueue([this](audio::OutputQueue& queue) {
        if (bPaused) {
            queue.start();
            bPaused = false;
        } else {
            queue.pause();
            bPaused = true;
        }
    });
}

int Player::getPlayingIndex() const {
    return myInfo->readIndex;
}

void Player::setIntersitial(std::shared_ptr<CachedAd> ad) {
    nextAd_ = std::move(ad);
}

// Main thread: the overlay comes up and the ad starts in it.
void Player::showInterstitial() {
    const auto screen = PlayerScreen::currentPlayingView();
    if (!screen) return;
    screen->showBusy(true, nullptr);
    const auto ad = nextAd_.get();
    const auto busy = screen->busyView();
    if (!busy) return;
    if (ad && ad->googleaudio) {
        busy->googleaudio(ad);
    } else {
        busy->inter(ad);
    }
}

void Player::interDone(std::shared_ptr<CachedAd> ad) {
    platform::AudioSession::shared().setActive(true);
    if (const auto screen = PlayerScreen::currentPlayingView()) screen->interDone(std::move(ad));
    nextAd_ = nullptr;
    bLocked = false;
    bInter = false;
    // The signal comes after bLocked is cleared so that the caching thread resumes feeding, and
    // then the queue paused by takeInterstitialTurn starts again.
    myInfo->signal();
    myInfo->withQueue([](audio::OutputQueue& queue) { queue.start(); });
}

void Player::sendEvent(PlayerEvent event, int index) {
    if (const auto screen = PlayerScreen::currentPlayingView()) screen->processEvent(event, index);
}

void Player::performOnScreen(std::function<void(PlayerScreen&)> call) {
    platform::RunLoop::post([call = std::move(call)] {
        // The screen is looked up when the posted call runs, so the call is dropped if no screen
        // is showing by then.
        if (const auto screen = PlayerScreen::currentPlayingView()) call(*screen);
    });
}
