#pragma once

#include <cairo.h>

#include <filesystem>

namespace testkit {

// Writes a PNG of one colour (channels 0..1); false when it cannot be written.
inline bool writeSolidPicture(const std::filesystem::path& png, double r, double g, double b, int width, int height) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, r, g, b);
    cairo_paint(cr);
    cairo_destroy(cr);
    const bool written = cairo_surface_write_to_png(surface, png.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return written;
}

}  // namespace testkit
