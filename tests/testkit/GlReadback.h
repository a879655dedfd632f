#pragma once

#include "platform/gl/Api.h"

#include <cstdint>
#include <vector>

namespace testkit {

// The storage of a GL texture, read back through a framebuffer with the texture attached:
// width x height RGBA bytes, storage row 0 first. Leaves no framebuffer bound.
inline std::vector<std::uint8_t> readTexture(unsigned texture, int width, int height) {
    namespace gl = platform::gl;
    gl::Api& api = gl::api();
    const gl::Uint framebuffer = api.genFramebuffer();
    api.bindFramebuffer(framebuffer);
    api.framebufferTexture2D(gl::kColorAttachment0, texture);
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4);
    if (api.checkFramebufferStatus() == gl::kFramebufferComplete) api.readPixels(0, 0, width, height, pixels.data());
    api.bindFramebuffer(0);
    api.deleteFramebuffer(framebuffer);
    return pixels;
}

}  // namespace testkit
