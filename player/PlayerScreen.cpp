/*
 * Keeps the one screen that is playing now behind a mutex, so any thread can read or replace it;
 * each reader gets its own shared reference.
 */
#include "player/PlayerScreen.h"

#include <mutex>

namespace {

std::mutex screenLock;
std::shared_ptr<PlayerScreen> currentScreen;

}  // namespace

std::shared_ptr<PlayerScreen> PlayerScreen::currentPlayingView() {
    std::lock_guard hold(screenLock);
    return currentScreen;
}

void PlayerScreen::setCurrentPlayingView(std::shared_ptr<PlayerScreen> screen) {
    std::lock_guard hold(screenLock);
    currentScreen = std::move(screen);
}
