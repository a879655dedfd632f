#include "core/app/VantoroDelegate.h"
#include "core/views/PlayerScreenControls.h"
#include "core/views/VantoroViewController.h"

using platform::AudioSession;

namespace {

std::atomic<bool> bIsAudioInitialized{false};

}  // namespace

std::shared_ptr<PlayerScreenControls> VantoroDelegate::playerScreen() const {
    return viewController ? viewController->getPlayerView() : nullptr;
}

void VantoroDelegate::initAudio() {
    if (bIsAudioInitialized.exchange(true)) return;
    // The session outlives any one delegate: calls go to whichever is current.
    AudioSession::shared().initialize([](AudioSession::Interruption state) {
        if (auto* delegate = sharedDelegate()) delegate->phonecallListener(state);
    });
    AudioSession::shared().setCategoryPlayback();
}

// The player screen's play button toggles: the same call pauses and resumes.
void VantoroDelegate::phonecallListener(AudioSession::Interruption state) {
    const auto player = playerScreen();
    if (!player) return;
    if (state == AudioSession::Interruption::Begin) {
        const bool playing = player->isPlaying() && !player->isPaused();
        shouldRestart = playing;
        if (playing) player->onPlay();
        return;
    }
    if (!shouldRestart.exchange(false)) return;
    AudioSession::shared().setActive(true);
    player->onPlay();
}
