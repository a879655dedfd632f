/*
 * A least-recently-used map: entries_ holds each texture with its key's place in order_, most
 * recent first; find and insert move the key to the front, and insert evicts from the back.
 */
#include "canvas/Canvas/TextTextureCache.h"

std::shared_ptr<Texture> TextTextureCache::find(const Key& key) {
    const auto found = entries_.find(key);
    if (found == entries_.end()) return nullptr;
    order_.splice(order_.begin(), order_, found->second.use);
    return found->second.texture;
}

void TextTextureCache::insert(const Key& key, std::shared_ptr<Texture> texture) {
    if (const auto found = entries_.find(key); found != entries_.end()) {
        found->second.texture = std::move(texture);
        order_.splice(order_.begin(), order_, found->second.use);
        return;
    }
    order_.push_front(key);
    entries_.emplace(key, Entry{std::move(texture), order_.begin()});
    // Eviction takes the back of order_, the least recently used key, and erases it from entries_
    // too, so the two stay the same size.
    while (entries_.size() > capacity_) {
        entries_.erase(order_.back());
        order_.pop_back();
    }
}
