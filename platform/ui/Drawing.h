#pragma once

#include "platform/ui/View.h"
#include "platform/ui/Widgets.h"

#include <cairo.h>

#include <string>

namespace platform::ui {

// Shared by the widgets' GTK drawing and the snapshots of the headless tree.

struct TextStyle {
    double size = 17;
    bool bold = false;
    Color color{0, 0, 0, 1};
    TextAlignment alignment = TextAlignment::Left;
    int lines = 1;  // 0: no limit
};

void setSource(cairo_t* cr, Color color);
void fillRect(cairo_t* cr, const Rect& rect, Color color);
// The text wrapped at words within the box's width, centred vertically in the box.
void drawText(cairo_t* cr, const std::string& text, const Rect& box, const TextStyle& style);
// The image file placed in the box by the content mode; false when it cannot be read.
bool drawImageFile(cairo_t* cr, const std::string& path, const Rect& box, ContentMode mode);

}  // namespace platform::ui
