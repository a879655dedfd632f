// Draws the companion browser shell's images into the bundle, for phone and tablet: the home
// grid's background and thumbnails, the address bar, the bottom bar's buttons (lit and unlit),
// the tab bar and its spinner frames, the settings page's header and rows, the speech panel and
// the shadow under a favourite's picture. Files named .jpg or .gif
// hold PNG data: the image loader reads pictures by their content, not their name.
//
// Usage: draw_companion_images <folder>
#include "DrawnPng.h"

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using Painter = std::function<void(cairo_t*, double width, double height)>;
using Symbol = std::function<void(cairo_t*, double size)>;

// The output file name as written, extension included, with its pixel size and painter.
struct Picture {
    std::string name;
    int width;
    int height;
    Painter paint;
};

// The thin rounded frame around the tab bar's page dots.
void dotsFrame(cairo_t* cr, double width, double height) {
    // Inset 1 pixel so the 1.5-wide stroke stays inside the image, with a corner radius of 6.
    roundedBox(cr, 1, 1, width - 2, height - 2, 6);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.6);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
}

Painter gradient(double top, double bottom) {
    // The width is unused: only the height shapes the gradient.
    return [top, bottom](cairo_t* cr, double, double height) { paintVerticalGradient(cr, height, top, bottom, 0.06); };
}

// A bar button: the symbol centred, white, or orange when lit.
Painter button(Symbol symbol, bool lit) {
    // Colour and line width are set before the symbol so that it strokes or fills with them. The
    // symbol is drawn around the centre at 60% of the shorter side, e.g. 25.8 for a 54×43 button.
    return [symbol, lit](cairo_t* cr, double width, double height) {
        if (lit) cairo_set_source_rgb(cr, 1.0, 0.6, 0.1);
        else cairo_set_source_rgb(cr, 0.95, 0.95, 0.95);
        cairo_set_line_width(cr, 2.5);
        cairo_translate(cr, width / 2, height / 2);
        symbol(cr, std::min(width, height) * 0.6);
    };
}

// A filled triangle as tall as size and two thirds of it wide, pointing right for direction 1 and
// left for −1.
void triangle(cairo_t* cr, double size, double direction) {
    cairo_move_to(cr, -direction * size / 3, -size / 2);
    cairo_line_to(cr, direction * size / 3, 0);
    cairo_line_to(cr, -direction * size / 3, size / 2);
    cairo_close_path(cr);
    cairo_fill(cr);
}

// An outlined ring of radius s/2 around a filled dot of radius s/5.
const Symbol kHome = [](cairo_t* cr, double s) {
    cairo_arc(cr, 0, 0, s / 2, 0, 2 * M_PI);
    cairo_stroke(cr);
    cairo_arc(cr, 0, 0, s / 5, 0, 2 * M_PI);
    cairo_fill(cr);
};
const Symbol kTabs = [](cairo_t* cr, double s) {
    cairo_rectangle(cr, -s / 2, -s / 3, s * 0.7, s * 0.7);
    cairo_stroke(cr);
    cairo_rectangle(cr, -s / 5, -s / 2, s * 0.7, s * 0.7);
    cairo_stroke(cr);
};
// Eight teeth at 45° steps. Each is drawn in a saved, rotated frame and then restored, so every
// turn counts from zero. The teeth reach from s/4 to s/2 out, around a ring of radius s/3.
const Symbol kSettings = [](cairo_t* cr, double s) {
    for (int tooth = 0; tooth < 8; ++tooth) {
        cairo_save(cr);
        cairo_rotate(cr, tooth * M_PI / 4);
        cairo_rectangle(cr, -s / 12, -s / 2, s / 6, s / 4);
        cairo_fill(cr);
        cairo_restore(cr);
    }
    cairo_arc(cr, 0, 0, s / 3, 0, 2 * M_PI);
    cairo_stroke(cr);
};
const Symbol kGallery = [](cairo_t* cr, double s) {
    // Four squares of 0.4 s at 0.55 s steps; the rectangles gather in one path and are filled
    // together.
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 2; ++column) cairo_rectangle(cr, -s / 2 + column * s * 0.55, -s / 2 + row * s * 0.55, s * 0.4, s * 0.4);
    cairo_fill(cr);
};
const Symbol kPayments = [](cairo_t* cr, double s) {
    // A card outline with rounded corners and a filled stripe across its upper part.
    roundedBox(cr, -s / 2, -s / 3, s, s * 0.66, s / 10);
    cairo_stroke(cr);
    cairo_rectangle(cr, -s / 2, -s / 6, s, s / 8);
    cairo_fill(cr);
};
const Symbol kBack = [](cairo_t* cr, double s) { triangle(cr, s, -1); };
const Symbol kForward = [](cairo_t* cr, double s) { triangle(cr, s, 1); };
const Symbol kRefresh = [](cairo_t* cr, double s) {
    // A circle missing 0.3 radians on either side of its rightmost point.
    cairo_arc(cr, 0, 0, s / 2.5, 0.3, 2 * M_PI - 0.3);
    cairo_stroke(cr);
};
const Symbol kStop = [](cairo_t* cr, double s) {
    // Both strokes of the cross are on one path and are stroked together.
    cairo_move_to(cr, -s / 3, -s / 3);
    cairo_line_to(cr, s / 3, s / 3);
    cairo_move_to(cr, s / 3, -s / 3);
    cairo_line_to(cr, -s / 3, s / 3);
    cairo_stroke(cr);
};
const Symbol kSearch = [](cairo_t* cr, double s) {
    // A lens up and left of centre, with its handle running down and to the right.
    cairo_arc(cr, -s / 10, -s / 10, s / 3.5, 0, 2 * M_PI);
    cairo_move_to(cr, s / 6, s / 6);
    cairo_line_to(cr, s / 2.2, s / 2.2);
    cairo_stroke(cr);
};
// Ten corners at 36° steps starting from straight up, alternating between radius s/2 and s/5. The
// first line_to, with no current point, acts as a move_to.
const Symbol kStar = [](cairo_t* cr, double s) {
    for (int point = 0; point < 10; ++point) {
        const double radius = point % 2 ? s / 5 : s / 2;
        const double angle = -M_PI / 2 + point * M_PI / 5;
        cairo_line_to(cr, radius * std::cos(angle), radius * std::sin(angle));
    }
    cairo_close_path(cr);
    cairo_fill(cr);
};
const Symbol kSpeak = [](cairo_t* cr, double s) {
    // A rounded capsule above centre with a cradle arc under it.
    roundedBox(cr, -s / 6, -s / 2, s / 3, s * 0.6, s / 6);
    cairo_fill(cr);
    cairo_arc(cr, 0, 0, s / 3, 0, M_PI);
    cairo_stroke(cr);
};

// A red round badge with a white cross.
const Painter kDeleteBadge = [](cairo_t* cr, double w, double h) {
    // fill_preserve keeps the circle's path for the white outline. The cross is kStop at 60% of
    // the shorter side, e.g. 14.4 for the 24×30 tab badge, whose circle radius is 10.
    cairo_arc(cr, w / 2, h / 2, std::min(w, h) / 2 - 2, 0, 2 * M_PI);
    cairo_set_source_rgb(cr, 0.8, 0.1, 0.1);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
    cairo_translate(cr, w / 2, h / 2);
    kStop(cr, std::min(w, h) * 0.6);
};

// The speech panel's microphone: white, or orange with dots while the speech is processed.
Painter microphone(bool processing) {
    return [processing](cairo_t* cr, double w, double h) {
        if (processing) cairo_set_source_rgb(cr, 1.0, 0.6, 0.1);
        else cairo_set_source_rgb(cr, 0.95, 0.95, 0.95);
        cairo_set_line_width(cr, 8);
        // The symbol is centred at two fifths of the height; at 130×230 that is (65, 92), with
        // kSpeak at size 104 and the stand below it.
        cairo_translate(cr, w / 2, h / 2.5);
        kSpeak(cr, w * 0.8);
        cairo_rectangle(cr, -4, w * 0.3, 8, h * 0.25);
        cairo_fill(cr);
        if (!processing) return;
        // Three dots at −w/5, 0 and w/5 across, h/2 below the translated centre.
        for (int dot = -1; dot <= 1; ++dot) {
            cairo_arc(cr, dot * w / 5, h * 0.5, 6, 0, 2 * M_PI);
            cairo_fill(cr);
        }
    };
}

// A panel button: a rounded box with its word.
Painter wordButton(const char* word, double red, double green, double blue) {
    return [word, red, green, blue](cairo_t* cr, double w, double h) {
        roundedBox(cr, 2, 2, w - 4, h - 4, 8);
        cairo_set_source_rgb(cr, red, green, blue);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
        cairo_set_font_size(cr, h * 0.4);
        cairo_text_extents_t extents;
        cairo_text_extents(cr, word, &extents);
        // Centres the ink box rather than the advance, since the bearings shift by where the
        // glyphs start. The font size is 40% of the height, 19.2 at 48.
        cairo_move_to(cr, (w - extents.width) / 2 - extents.x_bearing, (h - extents.height) / 2 - extents.y_bearing);
        cairo_show_text(cr, word);
    };
}

// One frame of the tab spinner: twelve spokes, the lit one turning with the frame.
Painter spinnerFrame(int frame) {
    return [frame](cairo_t* cr, double w, double h) {
        cairo_set_source_rgb(cr, 0.15, 0.15, 0.15);
        cairo_paint(cr);
        cairo_translate(cr, w / 2, h / 2);
        cairo_set_line_width(cr, 4);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        for (int spoke = 0; spoke < 12; ++spoke) {
            // frame*3/2 truncates, so frames 1 to 8 turn by 1, 3, 4, 6, 7, 9, 10 and 12 spokes,
            // and +24 keeps the value non-negative before %. Frame 2, spoke 3 gives age 0, fully
            // opaque; age 11 has alpha 2/13.
            const int age = (spoke - frame * 3 / 2 + 24) % 12;
            cairo_set_source_rgba(cr, 1, 1, 1, 1.0 - age / 13.0);
            cairo_move_to(cr, 0, -w / 6);
            // At 72 pixels a spoke runs from radius 12 to 24.
            cairo_line_to(cr, 0, -w / 3);
            cairo_stroke(cr);
            // Each spoke turns the frame another 30°, so twelve spokes go once round.
            cairo_rotate(cr, M_PI / 6);
        }
    };
}

std::vector<Picture> pictures() {
    // The fixed pictures come first; bar buttons, address-bar buttons and spinner frames are
    // appended after them.
    std::vector<Picture> list{
        {"base_bg.jpg", 320, 460, gradient(0.42, 0.22)},
        {"base_bg_ipad.jpg", 768, 1004, gradient(0.42, 0.22)},
        {"default_thumb.png", 104, 104,
         [](cairo_t* cr, double w, double h) {
             roundedBox(cr, 6, 6, w - 12, h - 12, 14);
             cairo_set_source_rgb(cr, 0.75, 0.78, 0.85);
             cairo_fill(cr);
             cairo_set_source_rgb(cr, 0.35, 0.4, 0.55);
             cairo_set_line_width(cr, 4);
             cairo_translate(cr, w / 2, h / 2);
             // The home symbol is drawn on the tile at w/2.5, 41.6 for a 104-pixel tile.
             kHome(cr, w / 2.5);
         }},
        {"thumb_message_overlay.png", 32, 36,
         [](cairo_t* cr, double w, double) {
             // At 32×36 the circle of radius 14 sits centred at (16, 18).
             cairo_arc(cr, w / 2, w / 2 + 2, w / 2 - 2, 0, 2 * M_PI);
             cairo_set_source_rgb(cr, 1.0, 0.85, 0.2);
             cairo_fill(cr);
         }},
        {"delete_favorite.png", 34, 34, kDeleteBadge},
        {"delete_tab.png", 24, 30, kDeleteBadge},
        {"field_border_search.png", 320, 32,
         [](cairo_t* cr, double w, double h) {
             // Paints the gradient painter inline, then a frame at fixed coordinates: 36 to 286
             // across, 4 to 28 down.
             gradient(0.2, 0.08)(cr, w, h);
             roundedBox(cr, 36, 4, 250, 24, 6);
             cairo_set_source_rgb(cr, 0.5, 0.5, 0.55);
             cairo_set_line_width(cr, 1.5);
             cairo_stroke(cr);
         }},
        {"field_border_search-ipad.png", 508, 48,
         [](cairo_t* cr, double w, double h) {
             gradient(0.2, 0.08)(cr, w, h);
             // The tablet field's frame, also at fixed coordinates: 38 to 454 across.
             roundedBox(cr, 38, 11, 416, 28, 6);
             cairo_set_source_rgb(cr, 0.5, 0.5, 0.55);
             cairo_set_line_width(cr, 1.5);
             cairo_stroke(cr);
         }},
        {"tabs_bg.jpg", 320, 96, gradient(0.3, 0.12)},
        {"tabs_bg_stretcher.jpg", 768, 96, gradient(0.3, 0.12)},
        {"curr_tab_frame.gif", 76, 76,
         [](cairo_t* cr, double w, double h) {
             // Inset 1.5 so the outer edge of the 3-wide stroke meets the image edge.
             roundedBox(cr, 1.5, 1.5, w - 3, h - 3, 6);
             cairo_set_source_rgb(cr, 1.0, 0.6, 0.1);
             cairo_set_line_width(cr, 3);
             cairo_stroke(cr);
         }},
        {"tab_dots_frame.png", 64, 14, dotsFrame},
        {"tab_dots_frame-7.png", 113, 14, dotsFrame},
        {"96x96_shadow.png", 104, 104,
         [](cairo_t* cr, double w, double h) {
             // Four nested boxes, widest first, each at alpha 0.12 and each offset one pixel
             // further down than across. The middle is covered four times and is darkest, and the
             // shadow falls downward; ring 4 spans the full width.
             for (int ring = 4; ring >= 1; --ring) {
                 roundedBox(cr, 4 - ring, 5 - ring, w - 8 + 2 * ring, h - 8 + 2 * ring, 6 + ring);
                 cairo_set_source_rgba(cr, 0, 0, 0, 0.12);
                 cairo_fill(cr);
             }
         }},
        {"speak_icon.png", 130, 230, microphone(false)},
        {"speak_processing_icon.png", 130, 230, microphone(true)},
        {"button_done.png", 84, 48, wordButton("Done", 0.2, 0.55, 0.2)},
        {"button_cancel.png", 84, 48, wordButton("Cancel", 0.6, 0.15, 0.15)},
        {"push_stretcher.png", 320, 40,
         [](cairo_t* cr, double w, double h) {
             gradient(0.3, 0.2)(cr, w, h);
             cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
             cairo_rectangle(cr, 0, h - 1, w, 1);
             cairo_fill(cr);
         }},
        {"push_settings-mast.png", 320, 50, gradient(0.35, 0.15)},
        {"push_settings-mast-ipad.png", 508, 48, gradient(0.35, 0.15)},
    };
    // Bottom-bar buttons: the phone's "tab_"/"button_" pictures and the tablet's "ipad_icon_".
    struct BarButton {
        const char* phone;
        const char* tablet;
        Symbol symbol;
        bool lit;
    };
    const BarButton buttons[] = {
        {"tab_orvine_on", "ipad_icon_orvine_on", kHome, true},
        {"tab_orvine", "ipad_icon_orvine", kHome, false},
        {"tab_tabs_on", "ipad_icon_tabs_on", kTabs, true},
        {"tab_tabs", "ipad_icon_tabs", kTabs, false},
        {"tab_settings_on", "ipad_icon_settings_on", kSettings, true},
        {"tab_settings", "ipad_icon_settings", kSettings, false},
        {"tab_gallery", "ipad_icon_gallery", kGallery, false},
        {"tab_tapzen", "ipad_icon_tapzen", kPayments, false},
        {"button_back", "ipad_icon_back", kBack, false},
        {"button_forward", "ipad_icon_forward", kForward, false},
        {"button_refresh", "ipad_icon_refresh", kRefresh, false},
        {"button_stop", "ipad_icon_stop", kStop, false},
    };
    for (const BarButton& each : buttons) {
        // Each entry yields two files with the same symbol and lit state: a 54×43 phone picture
        // and a 52×48 tablet one.
        list.push_back({std::string(each.phone) + ".png", 54, 43, button(each.symbol, each.lit)});
        list.push_back({std::string(each.tablet) + ".png", 52, 48, button(each.symbol, each.lit)});
    }
    // Address-bar buttons.
    list.push_back({"button_search.png", 30, 32, button(kSearch, false)});
    list.push_back({"button_search_on.png", 30, 32, button(kSearch, true)});
    list.push_back({"button_favorites.png", 30, 32, button(kStar, false)});
    list.push_back({"button_favorites_on.png", 30, 32, button(kStar, true)});
    list.push_back({"button_speak.png", 30, 32, button(kSpeak, false)});
    // Names run 01 to 08; the literal 0 prefix fits only single-digit frames.
    for (int frame = 1; frame <= 8; ++frame) {
        list.push_back({"loading_tab_spinner_0" + std::to_string(frame) + ".png", 72, 72, spinnerFrame(frame)});
    }
    return list;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: draw_companion_images <folder>\n", stderr);
        return 2;
    }
    // Writes straight into the given folder without creating any folder, and returns 1 at the
    // first picture that fails, leaving earlier ones written.
    for (const Picture& picture : pictures()) {
        const std::string file = argv[1] + std::string("/") + picture.name;
        const auto paint = [&picture](cairo_t* cr) { picture.paint(cr, picture.width, picture.height); };
        if (!writeDrawnPng(file, picture.width, picture.height, paint)) {
            std::fprintf(stderr, "draw_companion_images: cannot write %s\n", file.c_str());
            return 1;
        }
    }
    return 0;
}
