#pragma once

// Shared by the build's drawing tools: a picture painted with cairo and written as a PNG.
#include <cairo.h>

#include <functional>
#include <string>

// Paints a transparent width x height picture and writes it; false when it cannot be written.
inline bool writeDrawnPng(const std::string& file, int width, int height, const std::function<void(cairo_t*)>& paint) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    paint(cr);
    cairo_destroy(cr);
    const bool written = cairo_surface_write_to_png(surface, file.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return written;
}
