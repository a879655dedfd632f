// Draws the update blocker's spinner: "updating_spinner_01.png" to "updating_spinner_08.png",
// eight spokes whose brightest one moves a step clockwise from frame to frame.
//
// Usage: draw_spinner <folder>
#include "DrawnPng.h"

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

constexpr int kFrames = 8;
constexpr int kWidth = 86;  // the blocker's spinner view
constexpr int kHeight = 84;
constexpr double kInnerRadius = 14;
constexpr double kOuterRadius = 32;
constexpr double kSpokeWidth = 7;

bool drawFrame(int frame, const std::string& file) {
    return writeDrawnPng(file, kWidth, kHeight, [frame](cairo_t* cr) {
        cairo_translate(cr, kWidth / 2.0, kHeight / 2.0);
        cairo_set_line_width(cr, kSpokeWidth);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        for (int spoke = 0; spoke < kFrames; ++spoke) {
            // The spoke the head passed `behind` frames ago fades with each step.
            const int behind = (frame - spoke + kFrames) % kFrames;
            const double angle = spoke * 2 * M_PI / kFrames - M_PI / 2;
            cairo_set_source_rgba(cr, 1, 1, 1, 1.0 - behind * 0.1);
            cairo_move_to(cr, kInnerRadius * std::cos(angle), kInnerRadius * std::sin(angle));
            cairo_line_to(cr, kOuterRadius * std::cos(angle), kOuterRadius * std::sin(angle));
            cairo_stroke(cr);
        }
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: draw_spinner <folder>\n", stderr);
        return 2;
    }
    for (int frame = 0; frame < kFrames; ++frame) {
        char name[64];
        std::snprintf(name, sizeof name, "/updating_spinner_%02d.png", frame + 1);
        if (!drawFrame(frame, argv[1] + std::string(name))) {
            std::fprintf(stderr, "draw_spinner: cannot write %s%s\n", argv[1], name);
            return 1;
        }
    }
    return 0;
}
