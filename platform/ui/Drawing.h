#pragma once

#include "platform/ui/Image.h"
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
// The same for a picture in memory; false when it is empty.
bool drawImage(cairo_t* cr, const Image& image, const Rect& box, ContentMode mode);
// Makes the context draw through the view's layer transform (about its centre); false when
// the transform leaves nothing to see (the view edge on).
bool applyLayerTransform(cairo_t* cr, const View& view);

}  // namespace platform::ui
