#pragma once

#include <cstddef>
#include <limits>
#include <list>
#include <map>

// Values by key, at most `capacity` of them and, when a weight is given, at most `maxBytes` of
// what it weighs: past either the least recently used ones go, so a cache keyed by what scripts
// hand the canvas (texts, font texts) cannot grow without end, in count or in memory.
template <class KeyType, class Value>
class LruCache {
public:
    using Key = KeyType;
    using Weigh = std::size_t (*)(const Value&);

    explicit LruCache(std::size_t capacity, std::size_t maxBytes = std::numeric_limits<std::size_t>::max(),
                      Weigh weigh = nullptr)
        : capacity_(capacity), maxBytes_(maxBytes), weigh_(weigh) {}

    // The value under the key, now the most recently used; null when there is none.
    const Value* find(const Key& key) {
        const auto found = entries_.find(key);
        if (found == entries_.end()) return nullptr;
        order_.splice(order_.begin(), order_, found->second.use);
        return &found->second.value;
    }

    // A value heavier than the whole bound is not kept.
    void insert(const Key& key, Value value) {
        const std::size_t weight = weigh_ ? weigh_(value) : 0;
        if (const auto found = entries_.find(key); found != entries_.end()) {
            bytes_ -= found->second.weight;
            order_.erase(found->second.use);
            entries_.erase(found);
        }
        if (weight > maxBytes_) return;
        order_.push_front(key);
        entries_.emplace(key, Entry{std::move(value), weight, order_.begin()});
        bytes_ += weight;
        while (entries_.size() > capacity_ || bytes_ > maxBytes_) {
            const auto last = entries_.find(order_.back());
            bytes_ -= last->second.weight;
            entries_.erase(last);
            order_.pop_back();
        }
    }

    std::size_t size() const { return entries_.size(); }
    // What the values weigh in all (0 without a weight).
    std::size_t bytes() const { return bytes_; }

private:
    using Order = std::list<Key>;  // most recently used first
    struct Entry {
        Value value;
        std::size_t weight;
        typename Order::iterator use;
    };

    std::size_t capacity_;
    std::size_t maxBytes_;
    Weigh weigh_;
    std::size_t bytes_ = 0;
    Order order_;
    std::map<Key, Entry> entries_;
};
