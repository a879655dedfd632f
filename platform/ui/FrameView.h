#pragma once

#include "platform/ui/RgbImage.h"
#include "platform/ui/Widgets.h"

#include <memory>

namespace platform::ui {

// Shows the latest of a stream of pictures (a live camera view): each fills the view's width,
// keeping its proportions, from the top; then the view's scale stretches the picture about
// the view's centre, as a view transform would.
class FrameView : public Widget {
public:
    static std::shared_ptr<FrameView> create(Rect frame = {});
    explicit FrameView(Rect frame = {});

    const RgbImage& image() const { return image_; }
    void setImage(RgbImage image);
    void setScale(double x, double y);
    double scaleX() const { return scaleX_; }
    double scaleY() const { return scaleY_; }

    void draw(cairo_t* cr) const override;

private:
    RgbImage image_;
    double scaleX_ = 1;
    double scaleY_ = 1;
};

}  // namespace platform::ui
