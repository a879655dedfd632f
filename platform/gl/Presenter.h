#pragma once

#include "platform/gl/Api.h"
#include "platform/ui/RgbImage.h"

#include <cstdint>
#include <vector>

namespace platform::gl {

// A framebuffer of the shared context with an RGBA8 colour renderbuffer attached, or drawing
// into a texture (then without a renderbuffer).
struct RenderTarget {
    Uint framebuffer = 0;
    Uint renderbuffer = 0;

    // Makes both, of the size, and leaves them bound.
    static RenderTarget make(Int width, Int height);
    // Makes a framebuffer whose colour is the texture's storage, and leaves it bound.
    static RenderTarget forTexture(Uint texture);
    // Deletes what exists; both names become 0.
    void remove();
};

// What stands in for a GL layer on screen: GTK offers no OpenGL ES 1.1 surface, so frames are
// drawn into a render target of the view's size and each present reads it back as a picture,
// top row first, which the view paints. The layer is opaque: alpha is dropped. The render
// target keeps its pixels after a present, which suits both retained and non-retained backing.
// Main thread only.
class Presenter {
public:
    Presenter() = default;
    ~Presenter();
    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;

    // Makes the render target of the size, cleared, and reads its size back from GL.
    void createFramebuffer(Int width, Int height);
    void deleteFramebuffer();
    // Binds the render target, with the viewport over all of it.
    void setFramebuffer();
    // The render target's pixels, top row first; empty without one.
    ui::RgbImage presentFramebuffer();

    Uint frameBuffer() const { return target_.framebuffer; }
    Int framebufferWidth() const { return width_; }
    Int framebufferHeight() const { return height_; }

    bool retainedBacking = false;

private:
    RenderTarget target_;
    Int width_ = 0;
    Int height_ = 0;
    std::vector<std::uint8_t> readBack_;  // one band of rows; kept, as a present comes every frame
};

}  // namespace platform::gl
