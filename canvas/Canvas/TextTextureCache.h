#pragma once

#include "canvas/Canvas/LruCache.h"
#include "canvas/Graphics/Texture.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>

// The rendered canvas texts, by style ("fill" or "stroke"), text, font text and colour. Bounded
// in count and in the bytes of their storage, so texts that change every frame (a score), however
// large their font, cannot grow it without end.
using TextTextureCache =
    LruCache<std::tuple<std::string, std::string, std::string, std::int32_t>, std::shared_ptr<Texture>>;

// What a text texture's storage takes: RGBA bytes of its power-of-two sides.
inline std::size_t textTextureBytes(const std::shared_ptr<Texture>& texture) {
    return std::size_t(texture->realWidth()) * std::size_t(texture->realHeight()) * 4;
}
