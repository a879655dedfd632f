#pragma once

#include <cstdint>
#include <mutex>

namespace platform {

// Bytes that many calls hold together (answers in memory, downloads on disk) within one limit,
// so that many large ones at once cannot fill the memory or the disk. Thread-safe.
class ByteBudget {
public:
    explicit ByteBudget(std::int64_t limit) : limit_(limit) {}
    ByteBudget(const ByteBudget&) = delete;
    ByteBudget& operator=(const ByteBudget&) = delete;

    // One holder's part, given back when it goes.
    class Share {
    public:
        explicit Share(ByteBudget& budget) : budget_(&budget) {}
        ~Share() { release(); }
        Share(Share&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_) { other.bytes_ = 0; }
        Share& operator=(Share&& other) noexcept;
        Share(const Share&) = delete;
        Share& operator=(const Share&) = delete;

        // Counts `bytes` more for this holder; false, counting nothing, when that would pass the limit.
        bool grow(std::int64_t bytes) {
            if (!budget_->take(bytes)) return false;
            bytes_ += bytes;
            return true;
        }
        void release() {
            budget_->give(bytes_);
            bytes_ = 0;
        }
        std::int64_t bytes() const { return bytes_; }

    private:
        ByteBudget* budget_;
        std::int64_t bytes_ = 0;
    };

    Share share() { return Share(*this); }

    void setLimit(std::int64_t bytes) {
        std::lock_guard lock(mutex_);
        limit_ = bytes;
    }
    std::int64_t limit() const {
        std::lock_guard lock(mutex_);
        return limit_;
    }
    std::int64_t held() const {
        std::lock_guard lock(mutex_);
        return held_;
    }
    // The most held at once since resetPeak (tests).
    std::int64_t peak() const {
        std::lock_guard lock(mutex_);
        return peak_;
    }
    void resetPeak() {
        std::lock_guard lock(mutex_);
        peak_ = held_;
    }

private:
    bool take(std::int64_t bytes) {
        std::lock_guard lock(mutex_);
        if (held_ + bytes > limit_) return false;
        held_ += bytes;
        if (held_ > peak_) peak_ = held_;
        return true;
    }
    void give(std::int64_t bytes) {
        if (bytes == 0) return;
        std::lock_guard lock(mutex_);
        held_ -= bytes;
    }

    mutable std::mutex mutex_;
    std::int64_t limit_;
    std::int64_t held_ = 0;
    std::int64_t peak_ = 0;
};

inline ByteBudget::Share& ByteBudget::Share::operator=(Share&& other) noexcept {
    if (this != &other) {
        release();
        budget_ = other.budget_;
        bytes_ = other.bytes_;
        other.bytes_ = 0;
    }
    return *this;
}

}  // namespace platform
