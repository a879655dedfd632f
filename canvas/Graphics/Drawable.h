#pragma once

#include <memory>

class Texture;

// What a canvas can draw from: something that has (or loads) a texture.
class Drawable {
public:
    virtual ~Drawable() = default;
    virtual std::shared_ptr<Texture> texture() = 0;
};
