#pragma once

#include <cstdint>
#include <vector>

namespace platform::ui {

// An uncompressed picture: rows of packed 8-bit red, green and blue, top row first, with no
// padding (a row is 3 * width bytes). Camera frames travel in this form.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    bool empty() const { return width <= 0 || height <= 0; }
    bool operator==(const RgbImage&) const = default;
};

}  // namespace platform::ui
