#include "platform/runtime/Notifications.h"

#include <atomic>

namespace platform {

struct Notifications::Entry {
    std::string name;
    const void* owner;
    Observer observer;
    std::atomic<bool> active{true};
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
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [owner](const auto& entry) {
        if (entry->owner != owner) return false;
        entry->active = false;
        return true;
    });
}

void Notifications::post(const std::string& name, const nlohmann::json& userInfo) {
    std::vector<std::shared_ptr<Entry>> matching;
    {
        std::lock_guard lock(mutex_);
        for (const auto& entry : entries_) {
            if (entry->name == name) matching.push_back(entry);
        }
    }
    // Called outside the lock, so observers may observe, remove or post themselves.
    for (const auto& entry : matching) {
        if (entry->active) entry->observer(userInfo);
    }
}

void Keyboard::show() { Notifications::center().post(kKeyboardDidShowNotification); }

void Keyboard::hide() { Notifications::center().post(kKeyboardWillHideNotification); }

}  // namespace platform
