#pragma once

#include "canvas/Graphics/Texture.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <tuple>

// The rendered canvas texts, by style ("fill" or "stroke"), text, font text and colour. It
// keeps at most `capacity` textures and lets go of the least recently used one beyond that, so
// a text that changes every frame (a score) cannot grow it without end.
class TextTextureCache {
public:
    using Key = std::tuple<std::string, std::string, std::string, std::int32_t>;

    explicit TextTextureCache(std::size_t capacity) : capacity_(capacity) {}

    // The texture under the key, now the most recently used; null when there is none.
    std::shared_ptr<Texture> find(const Key& key);
    void insert(const Key& key, std::shared_ptr<Texture> texture);
    std::size_t size() const { return entries_.size(); }

private:
    using Order = std::list<Key>;  // most recently used first
    struct Entry {
        std::shared_ptr<Texture> texture;
        Order::iterator use;
    };

    std::size_t capacity_;
    Order order_;
    std::map<Key, Entry> entries_;
};
