#pragma once

#include <cstddef>
#include <list>
#include <map>

// Values by key, at most `capacity` of them: past it the least recently used one goes, so a
// cache keyed by what scripts hand the canvas (texts, font texts) cannot grow without end.
template <class KeyType, class Value>
class LruCache {
public:
    using Key = KeyType;

    explicit LruCache(std::size_t capacity) : capacity_(capacity) {}

    // The value under the key, now the most recently used; null when there is none.
    const Value* find(const Key& key) {
        const auto found = entries_.find(key);
        if (found == entries_.end()) return nullptr;
        order_.splice(order_.begin(), order_, found->second.use);
        return &found->second.value;
    }

    void insert(const Key& key, Value value) {
        if (const auto found = entries_.find(key); found != entries_.end()) {
            found->second.value = std::move(value);
            order_.splice(order_.begin(), order_, found->second.use);
            return;
        }
        order_.push_front(key);
        entries_.emplace(key, Entry{std::move(value), order_.begin()});
        while (entries_.size() > capacity_) {
            entries_.erase(order_.back());
            order_.pop_back();
        }
    }

    std::size_t size() const { return entries_.size(); }

private:
    using Order = std::list<Key>;  // most recently used first
    struct Entry {
        Value value;
        typename Order::iterator use;
    };

    std::size_t capacity_;
    Order order_;
    std::map<Key, Entry> entries_;
};
