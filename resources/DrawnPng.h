#pragma once

// Shared by the build's drawing tools: a picture painted with cairo and written as a PNG.
#include <cairo.h>

#include <cmath>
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

// Fills the whole context with a grey that runs from top (at 0) to bottom (at height), its blue
// raised by blueTint.
inline void paintVerticalGradient(cairo_t* cr, double height, double top, double bottom, double blueTint = 0) {
    cairo_pattern_t* pattern = cairo_pattern_create_linear(0, 0, 0, height);
    cairo_pattern_add_color_stop_rgb(pattern, 0, top, top, top + blueTint);
    cairo_pattern_add_color_stop_rgb(pattern, 1, bottom, bottom, bottom + blueTint);
    cairo_set_source(cr, pattern);
    cairo_paint(cr);
    cairo_pattern_destroy(pattern);
}

// Adds a closed box path with rounded corners of the given radius.
inline void roundedBox(cairo_t* cr, double x, double y, double width, double height, double radius) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + width - radius, y + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, x + width - radius, y + height - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, x + radius, y + height - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}
