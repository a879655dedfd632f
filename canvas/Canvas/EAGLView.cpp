/*
 * Keeps a view whose frame is scaled about its centre while its GL layer stays at the unscaled
 * size. A size change drops the layer's framebuffer, which setFramebuffer makes again lazily
 * before binding. Presenting hands the layer's frame to the view as its image.
 */
#include "canvas/Canvas/EAGLView.h"

#include "platform/gl/Context.h"

using platform::ui::Rect;

std::shared_ptr<EAGLView> EAGLView::initWithFrame(Rect frame) { return std::make_shared<EAGLView>(frame); }

EAGLView::EAGLView(Rect frame) : FrameView(frame), unscaledFrame_(frame) {}

void EAGLView::setFrame(Rect frame, double scale) {
    const bool resized = frame.width != unscaledFrame_.width || frame.height != unscaledFrame_.height;
    unscaledFrame_ = frame;
    const double centreX = frame.x + frame.width / 2;
    const double centreY = frame.y + frame.height / 2;
    // Example: a 100x50 frame at (0,0) with scale 2 becomes (-50,-25,200,100), keeping the centre
    // at (50,25).
    FrameView::setFrame(
        {centreX - frame.width * scale / 2, centreY - frame.height * scale / 2, frame.width * scale, frame.height * scale});
    if (resized) layoutSubviews();
}

void EAGLView::setContext(platform::gl::Context* context) {
    if (context == context_) return;
    deleteFramebuffer();
    context_ = context;
    // The shared context is made current again by every GL call.
    if (context_) context_->clearCurrent();
}

void EAGLView::createFramebuffer() {
    // A framebuffer is made only when none exists, at the unscaled size truncated to ints.
    if (!context_ || frameBuffer() != 0) return;
    layer_.createFramebuffer(int(unscaledFrame_.width), int(unscaledFrame_.height));
}

void EAGLView::deleteFramebuffer() {
    if (context_) layer_.deleteFramebuffer();
}

void EAGLView::setFramebuffer() {
    if (!context_) return;
    createFramebuffer();
    layer_.setFramebuffer();
}

bool EAGLView::presentFramebuffer() {
    if (!context_) return false;
    setImage(layer_.presentFramebuffer());
    return true;
}

void EAGLView::layoutSubviews() { deleteFramebuffer(); }
