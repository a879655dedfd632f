#pragma once

#include "canvas/Canvas/LruCache.h"
#include "canvas/Graphics/Texture.h"

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>

// The rendered canvas texts, by style ("fill" or "stroke"), text, font text and colour. Bounded,
// so a text that changes every frame (a score) cannot grow it without end.
using TextTextureCache =
    LruCache<std::tuple<std::string, std::string, std::string, std::int32_t>, std::shared_ptr<Texture>>;
