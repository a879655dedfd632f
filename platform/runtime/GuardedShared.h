#pragma once

#include <memory>
#include <mutex>

namespace platform {

// A shared pointer that any thread may read or replace. Not std::atomic<std::shared_ptr>:
// libstdc++ 12 lets go of that one's lock after a load with a relaxed store, so nothing
// orders the load before the next store, which is a data race.
template <typename T>
class GuardedShared {
public:
    std::shared_ptr<T> load() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

    // What was there before is let go after the lock, so its destructor may take locks of its own.
    void store(std::shared_ptr<T> value) { exchange(std::move(value)); }

    std::shared_ptr<T> exchange(std::shared_ptr<T> value) {
        std::lock_guard lock(mutex_);
        value_.swap(value);
        return value;
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<T> value_;
};

}  // namespace platform
