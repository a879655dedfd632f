#pragma once

#include "platform/gl/Presenter.h"
#include "platform/ui/FrameView.h"

#include <memory>

namespace platform::gl {
class Context;
}

// The view the screen canvas draws into: a GL layer of the view's size in the shared context,
// whose presented frames the view paints (and keeps, for snapshots). Views here have frames,
// not transforms, so a view scaled about its centre is given as its size and the scale: the
// view then covers the scaled rectangle and paints its frames stretched by the scale.
class EAGLView : public platform::ui::FrameView {
public:
    static std::shared_ptr<EAGLView> initWithFrame(platform::ui::Rect frame);
    // The layer goes with the view.
    explicit EAGLView(platform::ui::Rect frame);

    // The layer's size is the unscaled frame's; a new size gives a new layer.
    void setFrame(platform::ui::Rect frame, double scale);
    platform::ui::Rect unscaledFrame() const { return unscaledFrame_; }

    void setContext(platform::gl::Context* context);
    platform::gl::Context* context() const { return context_; }

    void createFramebuffer();
    void deleteFramebuffer();
    void setFramebuffer();
    // Shows the layer's picture; false without a context.
    bool presentFramebuffer();
    void layoutSubviews();
    platform::gl::Uint frameBuffer() const { return layer_.frameBuffer(); }
    int framebufferWidth() const { return layer_.framebufferWidth(); }
    int framebufferHeight() const { return layer_.framebufferHeight(); }

    bool retainedBacking() const { return layer_.retainedBacking; }
    void setRetainedBacking(bool retained) { layer_.retainedBacking = retained; }

private:
    platform::gl::Presenter layer_;
    platform::gl::Context* context_ = nullptr;
    platform::ui::Rect unscaledFrame_;
};
