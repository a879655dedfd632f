/*
 * Turns cairo ARGB32 image surfaces, whose pixels are native-endian 32-bit words in rows a stride
 * apart, into RGBA bytes or into an Image. Each reader flushes the surface first so pending
 * drawing is in memory. Channels are taken by shifts of the whole word, so the byte order is right
 * on either endianness.
 */
#include "platform/ui/CairoPixels.h"

#include <cstddef>

namespace platform::ui {

void copyRgba(cairo_surface_t* surface, std::uint8_t* rgba) {
    // The whole surface: every row from 0 to the height.
    copyRgba(surface, rgba, 0, cairo_image_surface_get_height(surface));
}

void copyRgba(cairo_surface_t* surface, std::uint8_t* rgba, int firstRow, int rowCount) {
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const std::size_t stride = std::size_t(cairo_image_surface_get_stride(surface));
    const int width = cairo_image_surface_get_width(surface);
    for (int row = firstRow; row < firstRow + rowCount; ++row) {
        // Each word is read before its bytes are written, so the rows may be turned in place.
        const auto* words = reinterpret_cast<const std::uint32_t*>(data + std::size_t(row) * stride);
        for (int column = 0; column < width; ++column) {
            // Example: the word 0x80800000 (half alpha, premultiplied red) becomes the bytes 0x80,
            // 0x00, 0x00, 0x80.
            const std::uint32_t argb = words[column];
            *rgba++ = std::uint8_t(argb >> 16);
            *rgba++ = std::uint8_t(argb >> 8);
            *rgba++ = std::uint8_t(argb);
            *rgba++ = std::uint8_t(argb >> 24);
        }
    }
}

Image imageOfSurface(cairo_surface_t* surface) {
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const std::size_t stride = std::size_t(cairo_image_surface_get_stride(surface));
    Image picture(cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface));
    for (int row = 0; row < picture.height(); ++row) {
        const auto* words = reinterpret_cast<const std::uint32_t*>(data + std::size_t(row) * stride);
        // Words are copied unchanged, the same ARGB32 layout drawImage later hands back to cairo.
        for (int column = 0; column < picture.width(); ++column) picture.setPixel(column, row, words[column]);
    }
    return picture;
}

}  // namespace platform::ui
