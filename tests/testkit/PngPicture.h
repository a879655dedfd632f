#pragma once

#include <cairo.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>

namespace testkit {

// Red, green, blue and alpha, not premultiplied.
using Rgba = std::array<std::uint8_t, 4>;

// Colours the tests paint and read back.
constexpr Rgba kRedPixel{255, 0, 0, 255};
constexpr Rgba kGreenPixel{0, 255, 0, 255};
constexpr Rgba kNothing{0, 0, 0, 0};

// Writes a PNG whose pixel (x, y), y = 0 at the top, is colourAt(x, y); false when it cannot
// be written. Cairo stores premultiplied colour, so a translucent pixel comes back within 1.
inline bool writePngPicture(const std::filesystem::path& png, int width, int height,
                            const std::function<Rgba(int x, int y)>& colourAt) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
        for (int x = 0; x < width; ++x) {
            const Rgba c = colourAt(x, y);
            auto premultiplied = [&](int channel) { return std::uint32_t((c[channel] * c[3] + 127) / 255); };
            row[x] = std::uint32_t(c[3]) << 24 | premultiplied(0) << 16 | premultiplied(1) << 8 | premultiplied(2);
        }
    }
    cairo_surface_mark_dirty(surface);
    const bool written = cairo_surface_write_to_png(surface, png.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return written;
}

}  // namespace testkit
