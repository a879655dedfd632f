#pragma once

#include "platform/ui/Widgets.h"

#include <memory>

// The player's progress bar: how much of the track is downloaded (in the tint colour, or the
// done colour once it is all cached) and a mark where playing has got to.
class SkyProgressView : public platform::ui::ProgressView {
public:
    using Color = platform::ui::Color;

    static std::shared_ptr<SkyProgressView> create(platform::ui::ProgressViewStyle style, platform::ui::Rect frame = {});
    using ProgressView::ProgressView;

    Color tintColor() const { return tintColor_; }
    Color markColor() const { return markColor_; }
    Color backColor() const { return backColor_; }
    Color doneColor() const { return doneColor_; }
    void setTintColor(Color color);
    void setMarkColor(Color color);
    void setBackColor(Color color);
    void setDoneColor(Color color);

    bool isDone() const { return done_; }
    void setDone(bool done);
    // Where the mark stands, 0 to 1 of the bar; -1 for no mark.
    float position() const { return position_; }
    float getPosition() const { return position_; }
    void setPosition(float position);

    // The default style is drawn here; other styles as the platform's bar.
    void draw(cairo_t* cr) const override;

private:
    Color tintColor_{1, 1, 0, 1};
    Color markColor_{1, 0, 0, 1};
    Color backColor_{0, 0, 0, 1};
    Color doneColor_{0, 1, 0, 1};
    bool done_ = false;
    float position_ = -1;
};
