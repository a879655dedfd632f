/*
 * Paints the player's progress bar with cairo in three layers: the whole frame in the back colour,
 * a left part as wide as progress() of the frame, and a thin mark along the top when position_ is
 * not negative. setDone and setPosition call changed() after storing their value, while the colour
 * setters only store. Styles other than Default are drawn by the platform bar's draw.
 */
#include "player/screen/SkyProgressView.h"

#include <cairo.h>

#include <cmath>

using platform::ui::ProgressViewStyle;

namespace {

constexpr double kMarkWidth = 6;
constexpr double kMarkHeight = 1;

void fill(cairo_t* cr, double x, double y, double width, double height, platform::ui::Color color) {
    cairo_set_source_rgba(cr, color.r, color.g, color.b, color.a);
    cairo_rectangle(cr, x, y, width, height);
    cairo_fill(cr);
}

}  // namespace

std::shared_ptr<SkyProgressView> SkyProgressView::create(ProgressViewStyle style, platform::ui::Rect frame) {
    return std::make_shared<SkyProgressView>(style, frame);
}

void SkyProgressView::setTintColor(Color color) { tintColor_ = color; }
void SkyProgressView::setMarkColor(Color color) { markColor_ = color; }
void SkyProgressView::setBackColor(Color color) { backColor_ = color; }
void SkyProgressView::setDoneColor(Color color) { doneColor_ = color; }

void SkyProgressView::setDone(bool done) {
    done_ = done;
    changed();
}

void SkyProgressView::setPosition(float position) {
    position_ = position;
    changed();
}

void SkyProgressView::draw(cairo_t* cr) const {
    if (style() != ProgressViewStyle::Default) {
        ProgressView::draw(cr);
        return;
    }
    const double width = frame().width;
    const double height = frame().height;
    fill(cr, 0, 0, width, height, backColor_);
    fill(cr, 0, 0, width * progress(), height, done_ ? doneColor_ : tintColor_);
    // The mark's left edge is trunc(width − 6) times position: a 200-wide bar at 0.5 puts it at
    // 97, and at 1 it ends flush with the right edge.
    if (position_ >= 0) fill(cr, std::trunc(width - kMarkWidth) * position_, 0, kMarkWidth, kMarkHeight, markColor_);
}
