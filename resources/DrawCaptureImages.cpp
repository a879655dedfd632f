// Draws the sound recorder screen's images into the bundle's Capture.bundle folder: the
// microphone strip, the controls strip, the strip shown while recording, and the record and
// stop faces of its button.
//
// Usage: draw_capture_images <folder>
#include "DrawnPng.h"

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

namespace {

// One output file: its name without the .png suffix, its pixel size, and the painter that main
// calls with that same size.
struct Picture {
    const char* name;
    int width;
    int height;
    std::function<void(cairo_t*, double width, double height)> paint;
};

// Over the gradient, the head is a capsule: the top half of a circle at a third of the height
// joined to the bottom half of one at half the height, then a stroked cradle and stand. At 320×240
// the head radius is 40 and the line width 10.
void microphone(cairo_t* cr, double width, double height) {
    paintVerticalGradient(cr, height, 0.35, 0.15);
    const double x = width / 2;
    const double head = height / 6;
    cairo_set_source_rgb(cr, 0.8, 0.8, 0.82);
    cairo_new_sub_path(cr);
    cairo_arc(cr, x, height / 3, head, M_PI, 2 * M_PI);
    cairo_arc(cr, x, height / 2, head, 0, M_PI);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_set_line_width(cr, head / 4);
    cairo_arc(cr, x, height / 2, head * 1.5, 0, M_PI);
    cairo_move_to(cr, x, height / 2 + head * 1.5);
    cairo_line_to(cr, x, height * 0.8);
    cairo_stroke(cr);
}

void controls(cairo_t* cr, double, double height) { paintVerticalGradient(cr, height, 0.25, 0.05); }

// Fills the whole surface from dark red at the top to a darker red at the bottom; the pattern is
// released after painting.
void recording(cairo_t* cr, double, double height) {
    cairo_pattern_t* pattern = cairo_pattern_create_linear(0, 0, 0, height);
    cairo_pattern_add_color_stop_rgb(pattern, 0, 0.55, 0.08, 0.08);
    cairo_pattern_add_color_stop_rgb(pattern, 1, 0.25, 0.02, 0.02);
    cairo_set_source(cr, pattern);
    cairo_paint(cr);
    cairo_pattern_destroy(pattern);
}

// A round button face with the mark in its middle.
void buttonFace(cairo_t* cr, double size, const std::function<void(double centre)>& mark) {
    // The face circle is inset 2 pixels. The mark only adds a path, which is filled in red after
    // it.
    const double centre = size / 2;
    cairo_arc(cr, centre, centre, centre - 2, 0, 2 * M_PI);
    cairo_set_source_rgb(cr, 0.9, 0.9, 0.9);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.85, 0.1, 0.1);
    mark(centre);
    cairo_fill(cr);
}

void recordButton(cairo_t* cr, double width, double) {
    // At 72 pixels the mark is a dot of radius 18 in the middle.
    buttonFace(cr, width, [cr](double centre) { cairo_arc(cr, centre, centre, centre / 2, 0, 2 * M_PI); });
}

void stopButton(cairo_t* cr, double width, double) {
    // At 72 pixels the mark is a square from 18 to 54, 36 wide.
    buttonFace(cr, width, [cr](double centre) { cairo_rectangle(cr, centre / 2, centre / 2, centre, centre); });
}

const Picture kPictures[] = {
    {"microphone", 320, 240, microphone},    {"controls_bg", 320, 120, controls},
    {"recording_bg", 320, 240, recording},   {"record_button", 72, 72, recordButton},
    {"stop_button", 72, 72, stopButton},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: draw_capture_images <folder>\n", stderr);
        return 2;
    }
    const std::filesystem::path folder = std::filesystem::path(argv[1]) / "Capture.bundle";
    std::error_code error;
    // A failed create is not reported; it shows up as the first file that cannot be written.
    std::filesystem::create_directories(folder, error);
    // Stops with exit code 1 at the first picture that can't be written; the pictures before it
    // stay written.
    for (const Picture& picture : kPictures) {
        const std::string file = (folder / (std::string(picture.name) + ".png")).string();
        const auto paint = [&picture](cairo_t* cr) { picture.paint(cr, picture.width, picture.height); };
        if (!writeDrawnPng(file, picture.width, picture.height, paint)) {
            std::fprintf(stderr, "draw_capture_images: cannot write %s\n", file.c_str());
            return 1;
        }
    }
    return 0;
}
