// Draws the splash screens as JPEG files: "splash_screen.jpg" (the container starting),
// "test_container_splash_screen.jpg" (opened by a developer test link) and
// "orvine_configure.jpg" (opened to configure the companion browser).
//
// Usage: draw_splash <folder>
#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// The phone screen below its status bar, as the desktop window shows it.
constexpr int kWidth = 375;
// 375 × 647 is the size of every splash image.
constexpr int kHeight = 647;

// Each channel is a cairo intensity from 0 to 1.
struct Rgb {
    double r, g, b;
};

// top and bottom are the gradient's end colours. caption is the smaller line shown under the fixed
// title.
struct Splash {
    const char* file;
    Rgb top;
    Rgb bottom;
    const char* caption;
};

// The text is measured in the chosen face and size before drawing. Subtracting x_bearing centres
// the visible ink rather than the pen origin. y is the baseline.
void centredText(cairo_t* cr, const char* text, double size, double y) {
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text, &extents);
    cairo_move_to(cr, (kWidth - extents.width) / 2 - extents.x_bearing, y);
    cairo_show_text(cr, text);
}

// The gradient runs over the full height and cairo_paint covers the whole surface. The title sits
// at 30% of the height (about 194) in size 56. The caption goes 40 pixels lower, in size 18 and
// dimmer.
void paint(cairo_t* cr, const Splash& splash) {
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 0, kHeight);
    cairo_pattern_add_color_stop_rgb(gradient, 0, splash.top.r, splash.top.g, splash.top.b);
    cairo_pattern_add_color_stop_rgb(gradient, 1, splash.bottom.r, splash.bottom.g, splash.bottom.b);
    cairo_set_source(cr, gradient);
    cairo_paint(cr);
    cairo_pattern_destroy(gradient);

    cairo_set_source_rgba(cr, 1, 1, 1, 0.95);
    centredText(cr, "tolbin", 56, kHeight * 0.3);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.7);
    centredText(cr, splash.caption, 18, kHeight * 0.3 + 40);
}

// JPEG has no alpha: the opaque cairo pixels (0xAARRGGBB words) become RGB bytes.
bool writeJpeg(cairo_surface_t* surface, const std::string& file) {
    // Flushing makes sure all drawing has reached the pixel buffer before it is read directly.
    cairo_surface_flush(surface);
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, kWidth, kHeight);
    const unsigned char* source = cairo_image_surface_get_data(surface);
    const int sourceStride = cairo_image_surface_get_stride(surface);
    guchar* target = gdk_pixbuf_get_pixels(pixbuf);
    const int targetStride = gdk_pixbuf_get_rowstride(pixbuf);
    for (int y = 0; y < kHeight; ++y) {
        // RGB24 stores each pixel as a native-endian 32-bit word with the top byte unused. Reading
        // whole words means the shifts pick out red, green and blue whatever the byte order.
        const auto* row = reinterpret_cast<const std::uint32_t*>(source + y * sourceStride);
        guchar* out = target + y * targetStride;
        for (int x = 0; x < kWidth; ++x) {
            // For example, the word 0x00FF8040 gives bytes 0xFF, 0x80 and 0x40, because each cast
            // keeps only the low 8 bits.
            out[3 * x] = static_cast<guchar>(row[x] >> 16);
            out[3 * x + 1] = static_cast<guchar>(row[x] >> 8);
            out[3 * x + 2] = static_cast<guchar>(row[x]);
        }
    }
    GError* error = nullptr;
    // Any GError is reported and freed, and the function's result is gdk_pixbuf_save's own return
    // value.
    const bool saved = gdk_pixbuf_save(pixbuf, file.c_str(), "jpeg", &error, "quality", "90", nullptr);
    if (error) {
        std::fprintf(stderr, "draw_splash: %s: %s\n", file.c_str(), error->message);
        g_error_free(error);
    }
    g_object_unref(pixbuf);
    return saved;
}

bool draw(const Splash& splash, const std::string& folder) {
    // RGB24 has no alpha, so writeJpeg can drop the top byte without losing anything.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    paint(cr, splash);
    // The context is destroyed before the surface's pixels are read for the JPEG.
    cairo_destroy(cr);
    const bool written = writeJpeg(surface, folder + "/" + splash.file);
    cairo_surface_destroy(surface);
    return written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: draw_splash <folder>\n", stderr);
        return 2;
    }
    const Splash splashes[] = {
        {"splash_screen.jpg", {0.05, 0.16, 0.36}, {0.02, 0.45, 0.55}, "starting"},
        {"test_container_splash_screen.jpg", {0.20, 0.08, 0.30}, {0.55, 0.20, 0.45}, "test container"},
        {"orvine_configure.jpg", {0.05, 0.30, 0.18}, {0.35, 0.60, 0.20}, "configuring"},
    };
    for (const auto& splash : splashes) {
        // Drawing stops at the first splash that fails. Only the GError path in writeJpeg prints a
        // message.
        if (!draw(splash, argv[1])) return 1;
    }
    return 0;
}
