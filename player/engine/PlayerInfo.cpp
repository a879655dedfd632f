/*
 * Locked accessors for shared engine state: each count reads its list under that list's own lock,
 * and the output queue is set, used and taken only under queueLock.
 */
#include "player/engine/PlayerInfo.h"

void PlayerInfo::signal() {
    std::lock_guard hold(mutex);
    signalled = true;
    cond.notify_all();
}

std::size_t PlayerInfo::freeCount() {
    std::lock_guard hold(freeLock);
    return freeBuffers.size();
}

std::size_t PlayerInfo::queuedCount() {
    std::lock_guard hold(queuedLock);
    return queuedBuffers.size();
}

bool PlayerInfo::withQueue(const std::function<void(audio::OutputQueue&)>& use) {
    std::lock_guard hold(queueLock);
    if (!queue) return false;
    use(*queue);
    return true;
}

void PlayerInfo::setQueue(std::unique_ptr<audio::OutputQueue> created) {
    std::lock_guard hold(queueLock);
    queue = std::move(created);
}

std::unique_ptr<audio::OutputQueue> PlayerInfo::takeQueue() {
    std::lock_guard hold(queueLock);
    // Once the queue is moved out, withQueue finds none and returns false.
    return std::move(queue);
}
