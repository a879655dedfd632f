#pragma once

#include "platform/gl/Api.h"

#include <string>
#include <unordered_map>

// One GL texture shared by the Textures made from one image path.
struct TextureCache {
    unsigned textureId = 0;
    int retainCount = 0;  // Textures using it
    int width = 0;
    int height = 0;
    int realWidth = 0;
    int realHeight = 0;
    platform::gl::Enum filter = platform::gl::kNearest;       // the filter the GL texture has now
    platform::gl::Enum imageFilter = platform::gl::kNearest;  // images' filter: samplingMode when made
};

// By path text.
using TextureCacheMap = std::unordered_map<std::string, TextureCache>;
