#include "player/engine/PlayerScreen.h"

#include <mutex>

namespace {

std::mutex screenLock;
// Not owned: the screen's owner (the master view) decides how long it lives.
std::weak_ptr<PlayerScreen> currentScreen;

}  // namespace

std::shared_ptr<PlayerScreen> PlayerScreen::currentPlayingView() {
    std::lock_guard hold(screenLock);
    return currentScreen.lock();
}

void PlayerScreen::setCurrentPlayingView(std::shared_ptr<PlayerScreen> screen) {
    std::lock_guard hold(screenLock);
    currentScreen = std::move(screen);
}
