#pragma once

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <filesystem>
#include <string>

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

// A JPEG of one colour (0xRRGGBBAA), as an application ships its splash screen; empty when it
// cannot be made.
inline std::string solidJpeg(guint32 rgba) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 375, 647);
    gdk_pixbuf_fill(pixbuf, rgba);
    gchar* buffer = nullptr;
    gsize size = 0;
    const bool saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "jpeg", nullptr, nullptr);
    g_object_unref(pixbuf);
    std::string jpeg = saved ? std::string(buffer, size) : std::string();
    g_free(buffer);
    return jpeg;
}

}  // namespace testkit
