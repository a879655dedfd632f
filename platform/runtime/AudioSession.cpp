#include "platform/runtime/AudioSession.h"

namespace platform {

AudioSession& AudioSession::shared() {
    static AudioSession session;
    return session;
}

void AudioSession::initialize(Listener listener) {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
    initialized_ = true;
}

bool AudioSession::isInitialized() const {
    std::lock_guard lock(mutex_);
    return initialized_;
}

void AudioSession::setCategoryPlayback() {}

void AudioSession::setActive(bool active) {
    std::lock_guard lock(mutex_);
    active_ = active;
}

bool AudioSession::isActive() const {
    std::lock_guard lock(mutex_);
    return active_;
}

void AudioSession::interrupt(Interruption state) {
    Listener listener;
    {
        std::lock_guard lock(mutex_);
        listener = listener_;
    }
    if (listener) listener(state);
}

}  // namespace platform
