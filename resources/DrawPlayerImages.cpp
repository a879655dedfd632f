// Draws the player screen's images into the bundle: its two backgrounds, the cover stand-ins
// (loading, retrieving, unavailable, go back, go live), the live marker and its buttons, and
// the ad overlay's stand-in and close button.
//
// Usage: draw_player_images <folder>
#include "DrawnPng.h"

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

namespace {

using Painter = std::function<void(cairo_t*, double width, double height)>;

// width and height set the PNG's pixel size. main also passes them to paint as doubles, so
// painters work from the picture's own size.
struct Picture {
    const char* name;
    int width;
    int height;
    Painter paint;
};

// A cover stand-in: a grey card with a symbol on it.
Painter card(std::function<void(cairo_t*, double size)> symbol) {
    // The card is inset 2 pixels, with corners of radius 10. The symbol's line width scales with
    // the card: a 160-wide card gives 8. After the translate, the symbol draws about the card's
    // centre and gets min(width, height) as its size.
    return [symbol](cairo_t* cr, double width, double height) {
        roundedBox(cr, 2, 2, width - 4, height - 4, 10);
        cairo_set_source_rgb(cr, 0.28, 0.28, 0.3);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
        cairo_set_line_width(cr, width / 20);
        cairo_translate(cr, width / 2, height / 2);
        symbol(cr, std::min(width, height));
    };
}

// direction +1 points the tip right and −1 points it left. For example, x = 0, size 40 and
// direction 1 give a base from (−20, −20) to (−20, 20) and a tip at (20, 0). The triangle is
// filled at once with the current source.
void triangle(cairo_t* cr, double x, double y, double size, double direction) {
    cairo_move_to(cr, x - direction * size / 2, y - size / 2);
    cairo_line_to(cr, x + direction * size / 2, y);
    cairo_line_to(cr, x - direction * size / 2, y + size / 2);
    cairo_close_path(cr);
    cairo_fill(cr);
}

// A round white button face with a symbol drawn about its centre.
Painter button(std::function<void(cairo_t*, double size)> symbol) {
    // For a 41 × 39 face, size is 39 and the disc's radius is 18.5. The disc is 18% white, and
    // then the source is set to opaque white with a 2.5 pen for the symbol.
    return [symbol](cairo_t* cr, double width, double height) {
        const double size = std::min(width, height);
        cairo_arc(cr, width / 2, height / 2, size / 2 - 1, 0, 2 * M_PI);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.18);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_set_line_width(cr, 2.5);
        cairo_translate(cr, width / 2, height / 2);
        symbol(cr, size);
    };
}

// The face has radius size/4 (9.75 at size 39). When on, the face is filled in the current white
// and the hands switch to dark grey so they show against it. When off, the hands stay white over
// an outline.
void clock(cairo_t* cr, double size, bool on) {
    cairo_arc(cr, 0, 0, size / 4, 0, 2 * M_PI);
    if (on) cairo_fill_preserve(cr);
    cairo_stroke(cr);
    if (on) cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    cairo_move_to(cr, 0, -size / 6);
    cairo_line_to(cr, 0, 0);
    cairo_line_to(cr, size / 8, 0);
    cairo_stroke(cr);
}

// Both player backgrounds share one gradient, 0.22 down to 0.02 with blue raised by 0.05, and
// differ only in size.
const Picture kPictures[] = {
    {"player_bg_port", 320, 460, [](cairo_t* cr, double, double h) { paintVerticalGradient(cr, h, 0.22, 0.02, 0.05); }},
    {"player_bg_ls", 525, 300, [](cairo_t* cr, double, double h) { paintVerticalGradient(cr, h, 0.22, 0.02, 0.05); }},
    {"live", 47, 160,
     [](cairo_t* cr, double w, double h) {
         // The red box is 60 tall and centred, so for a height of 160 it runs from y 50 to 110. It
         // is inset 4 pixels on each side, with a white dot of radius 8 at the centre.
         roundedBox(cr, 4, h / 2 - 30, w - 8, 60, 6);
         cairo_set_source_rgb(cr, 0.85, 0.1, 0.1);
         cairo_fill(cr);
         cairo_arc(cr, w / 2, h / 2, 8, 0, 2 * M_PI);
         cairo_set_source_rgb(cr, 1, 1, 1);
         cairo_fill(cr);
     }},
    {"loading", 160, 160, card([](cairo_t* cr, double s) {
         // A three-quarter ring, from 0 to 1.5π, of radius s/5, which is 32 on a 160 card.
         cairo_arc(cr, 0, 0, s / 5, 0, 1.5 * M_PI);
         cairo_stroke(cr);
     })},
    {"retrieving_data", 160, 160, card([](cairo_t* cr, double s) {
         // Three dots at −s/6, 0 and s/6 (about ±26.7 on a 160 card), each of radius s/24 and
         // filled on its own.
         for (int dot = -1; dot <= 1; ++dot) {
             cairo_arc(cr, dot * s / 6, 0, s / 24, 0, 2 * M_PI);
             cairo_fill(cr);
         }
     })},
    {"artwork_unavailable", 160, 160, card([](cairo_t* cr, double s) {
         // A ring of radius 32 with a filled centre dot of radius 8 on a 160 card.
         cairo_arc(cr, 0, 0, s / 5, 0, 2 * M_PI);
         cairo_stroke(cr);
         cairo_arc(cr, 0, 0, s / 20, 0, 2 * M_PI);
         cairo_fill(cr);
     })},
    {"go_back", 160, 160, card([](cairo_t* cr, double s) {
         // Two left-pointing triangles of size 40 at x = ±16. They overlap because each is wider
         // than the 32 between their centres. go_live mirrors this with direction 1.
         triangle(cr, -s / 10, 0, s / 4, -1);
         triangle(cr, s / 10, 0, s / 4, -1);
     })},
    {"go_live", 160, 160, card([](cairo_t* cr, double s) {
         triangle(cr, -s / 10, 0, s / 4, 1);
         triangle(cr, s / 10, 0, s / 4, 1);
     })},
    {"play_button", 41, 39, button([](cairo_t* cr, double s) { triangle(cr, 1, 0, s / 2.6, 1); })},
    {"pause_button", 41, 39, button([](cairo_t* cr, double s) {
         // Each bar is s/10 wide (3.9 at size 39) and 2s/5 tall, centred vertically. The left bar
         // starts at −s/7 and the right at s/22, leaving a gap between them.
         cairo_rectangle(cr, -s / 7, -s / 5, s / 10, 2 * s / 5);
         cairo_rectangle(cr, s / 22, -s / 5, s / 10, 2 * s / 5);
         cairo_fill(cr);
     })},
    {"stop_button", 41, 39, button([](cairo_t* cr, double s) {
         // A square s/3 wide (13 at size 39), centred on the origin.
         cairo_rectangle(cr, -s / 6, -s / 6, s / 3, s / 3);
         cairo_fill(cr);
     })},
    {"prev_button", 41, 39, button([](cairo_t* cr, double s) {
         // Two left-pointing triangles, offset to −s/12 and s/8. next_button mirrors both the
         // offsets and the direction.
         triangle(cr, -s / 12, 0, s / 4, -1);
         triangle(cr, s / 8, 0, s / 4, -1);
     })},
    {"next_button", 41, 39, button([](cairo_t* cr, double s) {
         triangle(cr, -s / 8, 0, s / 4, 1);
         triangle(cr, s / 12, 0, s / 4, 1);
     })},
    {"timer_button", 41, 39, button([](cairo_t* cr, double s) { clock(cr, s, false); })},
    {"timer_button_on", 41, 39, button([](cairo_t* cr, double s) { clock(cr, s, true); })},
    {"snap_current_button", 46, 28,
     [](cairo_t* cr, double w, double h) {
         // A 25%-white rounded box, inset 1 pixel, with a solid white dot of radius 6 at its
         // centre.
         roundedBox(cr, 1, 1, w - 2, h - 2, 6);
         cairo_set_source_rgba(cr, 1, 1, 1, 0.25);
         cairo_fill(cr);
         cairo_set_source_rgb(cr, 1, 1, 1);
         cairo_arc(cr, w / 2, h / 2, 6, 0, 2 * M_PI);
         cairo_fill(cr);
     }},
    {"player_back_button", 44, 34,
     [](cairo_t* cr, double w, double h) {
         // The same box as the snap button. The left-pointing triangle is h/2 = 17 pixels in size,
         // centred.
         roundedBox(cr, 1, 1, w - 2, h - 2, 6);
         cairo_set_source_rgba(cr, 1, 1, 1, 0.25);
         cairo_fill(cr);
         cairo_set_source_rgb(cr, 1, 1, 1);
         triangle(cr, w / 2, h / 2, h / 2, -1);
     }},
    // The ad overlay: the ad button before an ad is shown, and its close button.
    {"black", 300, 250,
     [](cairo_t* cr, double, double) {
         // Paints the whole 300 × 250 surface opaque black, ignoring the size arguments.
         cairo_set_source_rgb(cr, 0, 0, 0);
         cairo_paint(cr);
     }},
    {"close", 40, 40,
     [](cairo_t* cr, double w, double h) {
         // A dark disc of radius w/2 − 2 (18 for 40) is kept as a path so it can be outlined in
         // white. The cross runs from 33% to 67% of each side, about 13.2 to 26.8.
         cairo_arc(cr, w / 2, h / 2, w / 2 - 2, 0, 2 * M_PI);
         cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
         cairo_fill_preserve(cr);
         cairo_set_source_rgb(cr, 1, 1, 1);
         cairo_set_line_width(cr, 3);
         cairo_stroke(cr);
         cairo_move_to(cr, w * 0.33, h * 0.33);
         cairo_line_to(cr, w * 0.67, h * 0.67);
         cairo_move_to(cr, w * 0.67, h * 0.33);
         cairo_line_to(cr, w * 0.33, h * 0.67);
         cairo_stroke(cr);
     }},
};

}  // namespace

// The tool returns 2 for a wrong argument count and 1 at the first file it cannot write.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: draw_player_images <folder>\n", stderr);
        return 2;
    }
    for (const Picture& picture : kPictures) {
        const std::string file = argv[1] + std::string("/") + picture.name + ".png";
        // This adapter fits the picture's two-argument painter to writeDrawnPng. It captures
        // picture by reference, which holds because writeDrawnPng calls it before the loop moves
        // on.
        const auto paint = [&picture](cairo_t* cr) { picture.paint(cr, picture.width, picture.height); };
        if (!writeDrawnPng(file, picture.width, picture.height, paint)) {
            std::fprintf(stderr, "draw_player_images: cannot write %s\n", file.c_str());
            return 1;
        }
    }
    return 0;
}
