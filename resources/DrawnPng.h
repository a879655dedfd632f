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

// Fills the whole context with a grey that runs from top (at 0) to bottom (at height).
inline void paintVerticalGradient(cairo_t* cr, double height, double top, double bottom) {
    cairo_pattern_t* pattern = cairo_pattern_create_linear(0, 0, 0, height);
    cairo_pattern_add_color_stop_rgb(pattern, 0, top, top, top);
    cairo_pattern_add_color_stop_rgb(pattern, 1, bottom, bottom, bottom);
    cairo_set_source(cr, pattern);
    cairo_paint(cr);
    cairo_pattern_destroy(pattern);
}
