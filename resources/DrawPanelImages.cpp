// Draws the companion browser's application panel bar into the bundle: the bar's stretched
// background and the faces of its update, add-to-home and close buttons.
//
// Usage: draw_panel_images <folder>
#include "DrawnPng.h"

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// Every picture is kBarHeight tall, so the marks are centred at y = 10.
constexpr int kBarHeight = 20;
constexpr int kButtonWidth = 96;

// The bar background fades from grey 0.45 at the top to 0.2 at the bottom over the 20-pixel
// height. Its picture is only 4 pixels wide, so it must be stretched to fill the bar.
void barBackground(cairo_t* cr) { paintVerticalGradient(cr, kBarHeight, 0.45, 0.2); }

// A light mark in the middle of the button, drawn with a pen of 2.
void markPen(cairo_t* cr) {
    cairo_set_source_rgb(cr, 0.95, 0.95, 0.95);
    cairo_set_line_width(cr, 2);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
}

// The circle runs from 0.3 rad round to 2π − 0.3, which leaves a gap on its right side. The hook's
// corner at (x + 6, y − 1) sits by the arc's end at about (x + 5.7, y − 1.8), like an arrowhead.
void updateMark(cairo_t* cr) {
    markPen(cr);
    const double x = kButtonWidth / 2.0;
    const double y = kBarHeight / 2.0;
    cairo_arc(cr, x, y, 6, 0.3, 2 * M_PI - 0.3);
    cairo_stroke(cr);
    cairo_move_to(cr, x + 6, y - 5);
    cairo_line_to(cr, x + 6, y - 1);
    cairo_line_to(cr, x + 2, y - 1);
    cairo_stroke(cr);
}

// Unlike the other marks, this one uses fixed y values from 3 to 17 inside the 20-pixel bar. The
// roof peaks at y = 3 and the walls stand from 9 to 17. Both open paths go out in a single stroke.
void addHomeMark(cairo_t* cr) {
    markPen(cr);
    const double x = kButtonWidth / 2.0;
    cairo_move_to(cr, x - 7, 10);
    cairo_line_to(cr, x, 3);
    cairo_line_to(cr, x + 7, 10);
    cairo_move_to(cr, x - 5, 9);
    cairo_line_to(cr, x - 5, 17);
    cairo_line_to(cr, x + 5, 17);
    cairo_line_to(cr, x + 5, 9);
    cairo_stroke(cr);
}

// Two diagonals span 10 × 10 pixels about the button's centre at (48, 10).
void closeMark(cairo_t* cr) {
    markPen(cr);
    const double x = kButtonWidth / 2.0;
    const double y = kBarHeight / 2.0;
    cairo_move_to(cr, x - 5, y - 5);
    cairo_line_to(cr, x + 5, y + 5);
    cairo_move_to(cr, x + 5, y - 5);
    cairo_line_to(cr, x - 5, y + 5);
    cairo_stroke(cr);
}

// name becomes the file stem, with ".png" added. The picture's height is always kBarHeight.
struct Picture {
    const char* name;
    int width;
    void (*paint)(cairo_t*);
};

const Picture kPictures[] = {
    {"app_nav_bar-stretcher", 4, barBackground},
    {"appnav_update", kButtonWidth, updateMark},
    {"appnav_add_home", kButtonWidth, addHomeMark},
    {"appnav_close", kButtonWidth, closeMark},
};

}  // namespace

// The tool returns 2 for a wrong argument count and 1 at the first file it cannot write. Files
// written before that failure are left in place.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: draw_panel_images <folder>\n", stderr);
        return 2;
    }
    for (const Picture& picture : kPictures) {
        const std::string file = (std::filesystem::path(argv[1]) / (std::string(picture.name) + ".png")).string();
        if (!writeDrawnPng(file, picture.width, kBarHeight, picture.paint)) {
            std::fprintf(stderr, "draw_panel_images: cannot write %s\n", file.c_str());
            return 1;
        }
    }
    return 0;
}
