#pragma once

#include <mutex>
#include <utility>

// A field of a record that the engine threads write while the screen reads it. The record's
// lock guards every such field; reads hand out copies, so no caller ever holds a reference into
// the record.
template <typename T>
class Guarded {
public:
    explicit Guarded(std::mutex& lock) : lock_(lock) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    T get() const {
        std::lock_guard hold(lock_);
        return value_;
    }
    void set(T value) {
        std::lock_guard hold(lock_);
        value_ = std::move(value);
    }

    Guarded& operator=(T value) {
        set(std::move(value));
        return *this;
    }
    operator T() const { return get(); }

private:
    std::mutex& lock_;
    T value_{};
};
