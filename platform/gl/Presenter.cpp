/*
 * Makes, reads back and deletes offscreen framebuffers, all through api() so tests can record each
 * GL call. RenderTarget creates or deletes a framebuffer, plus a colour renderbuffer for make().
 * Presenter owns one RenderTarget and sizes its viewport from what GL reports. It turns the RGBA
 * contents into a top-down RGB picture, reading in fixed bands of rows.
 */
#include "platform/gl/Presenter.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::gl {

// Order matters: the framebuffer is bound before the renderbuffer is attached, and the
// renderbuffer is bound before it gets storage. Both stay bound on return.
RenderTarget RenderTarget::make(Int width, Int height) {
    Api& gl = api();
    RenderTarget target;
    target.framebuffer = gl.genFramebuffer();
    gl.bindFramebuffer(target.framebuffer);
    target.renderbuffer = gl.genRenderbuffer();
    gl.bindRenderbuffer(target.renderbuffer);
    gl.renderbufferStorage(kRgba8, width, height);
    gl.framebufferRenderbuffer(kColorAttachment0, target.renderbuffer);
    return target;
}

RenderTarget RenderTarget::forTexture(Uint texture) {
    Api& gl = api();
    RenderTarget target;
    target.framebuffer = gl.genFramebuffer();
    gl.bindFramebuffer(target.framebuffer);
    gl.framebufferTexture2D(kColorAttachment0, texture);
    return target;
}

// Zero names are skipped, so removing an empty or already removed target makes no GL call.
void RenderTarget::remove() {
    Api& gl = api();
    if (framebuffer != 0) gl.deleteFramebuffer(framebuffer);
    if (renderbuffer != 0) gl.deleteRenderbuffer(renderbuffer);
    framebuffer = 0;
    renderbuffer = 0;
}

Presenter::~Presenter() { deleteFramebuffer(); }

// Does nothing if a target already exists, even at another size; call deleteFramebuffer() first to
// resize. The size is read from the renderbuffer that make() left bound, so width_ and height_ are
// what GL actually allocated.
void Presenter::createFramebuffer(Int width, Int height) {
    if (target_.framebuffer != 0) return;
    target_ = RenderTarget::make(width, height);
    Api& gl = api();
    width_ = gl.getRenderbufferParameteri(kRenderbufferWidth);
    height_ = gl.getRenderbufferParameteri(kRenderbufferHeight);
    gl.viewport(0, 0, width_, height_);
    gl.clear(kColorBufferBit);
}

void Presenter::deleteFramebuffer() {
    target_.remove();
    width_ = 0;
    height_ = 0;
    readBack_ = {};
}

void Presenter::setFramebuffer() {
    Api& gl = api();
    gl.bindFramebuffer(target_.framebuffer);
    gl.viewport(0, 0, width_, height_);
}

// Read in bands of rows, so that a large layer is not held a second time in GL's byte order.
ui::RgbImage Presenter::presentFramebuffer() {
    // Example: a 100 x 150 target with 64-row bands reads rows 0-63, then 64-127, then 128-149 (22
    // rows). GL row 0 lands in picture row 149. readBack_ holds 100 x 64 x 4 bytes; the picture
    // holds 100 x 150 x 3. The target stays bound afterwards.
    if (target_.framebuffer == 0 || width_ <= 0 || height_ <= 0) return {};
    constexpr Int kBandRows = 64;
    const std::size_t width = std::size_t(width_);
    const std::size_t height = std::size_t(height_);
    readBack_.resize(width * std::size_t(std::min(kBandRows, height_)) * 4);
    Api& gl = api();
    gl.bindFramebuffer(target_.framebuffer);
    ui::RgbImage frame{width_, height_, std::vector<std::uint8_t>(width * height * 3)};
    for (Int bottom = 0; bottom < height_; bottom += kBandRows) {
        const Int rows = std::min(kBandRows, height_ - bottom);
        gl.readPixels(0, bottom, width_, rows, readBack_.data());
        // GL reads the bottom row first.
        for (Int band = 0; band < rows; ++band) {
            const std::uint8_t* from = readBack_.data() + std::size_t(band) * width * 4;
            std::uint8_t* to = frame.pixels.data() + (height - 1 - std::size_t(bottom + band)) * width * 3;
            for (std::size_t x = 0; x < width; ++x, from += 4, to += 3) {
                to[0] = from[0];
                to[1] = from[1];
                to[2] = from[2];
            }
        }
    }
    return frame;
}

}  // namespace platform::gl
