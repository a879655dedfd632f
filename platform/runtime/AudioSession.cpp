/*
 * Holds the shared audio session's state behind one mutex and hands interruptions to the listener
 * and the observers; each method locks, so any thread may call any of them.
 */
#include "platform/runtime/AudioSession.h"

#include <vector>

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

void AudioSession::setCategory(Category category) {
    std::lock_guard lock(mutex_);
    category_ = category;
}

AudioSession::Category AudioSession::category() const {
    std::lock_guard lock(mutex_);
    return category_;
}

void AudioSession::setActive(bool active) {
    std::lock_guard lock(mutex_);
    active_ = active;
}

bool AudioSession::isActive() const {
    std::lock_guard lock(mutex_);
    return active_;
}

AudioSession::ObserverId AudioSession::observe(Listener observer) {
    std::lock_guard lock(mutex_);
    // Ids only grow from 1, so none is handed out twice.
    const ObserverId id = nextObserver_++;
    observers_.emplace(id, std::move(observer));
    return id;
}

void AudioSession::unobserve(ObserverId id) {
    std::lock_guard lock(mutex_);
    observers_.erase(id);
}

void AudioSession::interrupt(Interruption state) {
    // Copies are taken under the lock and called after it, so a listener may observe or unobserve
    // without deadlocking, and one removed meanwhile still hears this call. The map keeps ids
    // ascending, so observers run in the order they were added.
    std::vector<Listener> listeners;
    {
        std::lock_guard lock(mutex_);
        if (listener_) listeners.push_back(listener_);
        for (const auto& [id, observer] : observers_) listeners.push_back(observer);
    }
    for (const auto& listener : listeners) listener(state);
}

}  // namespace platform
