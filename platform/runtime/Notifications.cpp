#include "platform/runtime/Notifications.h"

#include <nlohmann/json.hpp>

namespace platform {

struct Notifications::Entry {
    std::string name;
    const void* owner;
    Observer observer;
    // Held while the observer runs; recursive, so an observer may post or remove on its own
    // thread.
    std::recursive_mutex calling;
    bool active = true;  // guarded by calling
};

Notifications& Notifications::center() {
    static Notifications instance;
    return instance;
}

void Notifications::observe(const std::string& name, const void* owner, Observer observer) {
    auto entry = std::make_shared<Entry>();
    entry->name = name;
    entry->owner = owner;
    entry->observer = std::move(observer);
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
}

void Notifications::removeObserver(const void* owner) {
    std::vector<std::shared_ptr<Entry>> removed;
    {
        std::lock_guard lock(mutex_);
        std::erase_if(entries_, [&](const auto& entry) {
            if (entry->owner != owner) return false;
            removed.push_back(entry);
            return true;
        });
    }
    // Waits for calls running on other threads: once this returns the owner may go away.
    for (const auto& entry : removed) {
        std::lock_guard calling(entry->calling);
        entry->active = false;
    }
}

void Notifications::post(const std::string& name) { post(name, nlohmann::json::object()); }

void Notifications::post(const std::string& name, const nlohmann::json& userInfo) {
    std::vector<std::shared_ptr<Entry>> matching;
    {
        std::lock_guard lock(mutex_);
        for (const auto& entry : entries_) {
            if (entry->name == name) matching.push_back(entry);
        }
    }
    // Called outside the centre's lock, so observers may observe, remove or post themselves.
    for (const auto& entry : matching) {
        std::lock_guard calling(entry->calling);
        if (entry->active) entry->observer(userInfo);
    }
}

void Keyboard::show() { Notifications::center().post(kKeyboardDidShowNotification); }

void Keyboard::hide() { Notifications::center().post(kKeyboardWillHideNotification); }

}  // namespace platform
