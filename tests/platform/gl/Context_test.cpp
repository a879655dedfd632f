/*
 * Tests for the GL layer: the shared context drawing into a texture through a framebuffer, winning
 * back the thread after a foreign EGL context was made current, the maximum texture size override,
 * and RecordingApi recording calls while still passing them on to GL. TextureTarget builds a
 * texture attached to a framebuffer and leaves it bound, so clears and draws that follow land in
 * it and pixels() reads them back. Its destructor goes through gl::api(), so under ApiOverride the
 * teardown calls are recorded too.
 */
#include "platform/gl/Api.h"
#include "platform/gl/Context.h"
#include "platform/gl/RecordingApi.h"

#include <EGL/egl.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace gl = platform::gl;

namespace {

// A texture of the given size attached to a framebuffer, so drawing into it can be read back.
struct TextureTarget {
    gl::Uint texture = 0;
    gl::Uint framebuffer = 0;
    int width;
    int height;

    // The texture gets no initial data; the framebuffer stays bound and the viewport matches the
    // texture, so later drawing covers it.
    TextureTarget(gl::Api& api, int w, int h) : width(w), height(h) {
        texture = api.genTexture();
        api.bindTexture(gl::kTexture2D, texture);
        api.texImage2D(gl::kTexture2D, w, h, nullptr);
        framebuffer = api.genFramebuffer();
        api.bindFramebuffer(framebuffer);
        api.framebufferTexture2D(gl::kColorAttachment0, texture);
        api.viewport(0, 0, w, h);
    }
    // Binds the default framebuffer before deleting, so none stays bound to a deleted name.
    ~TextureTarget() {
        gl::api().bindFramebuffer(0);
        gl::api().deleteFramebuffer(framebuffer);
        gl::api().deleteTexture(texture);
    }

    std::vector<std::uint8_t> pixels() const {
        // Four bytes per pixel (RGBA); the width is widened to size_t before multiplying.
        std::vector<std::uint8_t> bytes(std::size_t(width) * height * 4);
        gl::api().readPixels(0, 0, width, height, bytes.data());
        return bytes;
    }
};

void clearTo(gl::Api& api, float r, float g, float b, float a) {
    api.clearColor(r, g, b, a);
    api.clear(gl::kColorBufferBit);
}

}  // namespace

TEST(GlContext, DrawsIntoATextureThroughAFramebuffer) {
    ASSERT_TRUE(gl::Context::shared().valid());
    gl::Api& api = gl::api();
    TextureTarget target(api, 4, 2);
    EXPECT_EQ(api.checkFramebufferStatus(), gl::kFramebufferComplete);

    // Every RGBA pixel must come back as opaque red.
    clearTo(api, 1, 0, 0, 1);
    const std::vector<std::uint8_t> pixels = target.pixels();
    for (std::size_t i = 0; i < pixels.size(); i += 4)
        EXPECT_EQ((std::array{pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]}),
                  (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(api.getError(), gl::kNoError);
}

TEST(GlContext, EveryCallMakesItCurrentAgainAfterAnotherContextTookTheThread) {
    gl::Api& api = gl::api();
    TextureTarget target(api, 2, 2);
    clearTo(api, 0, 0, 1, 1);

    // What a web engine does between our calls: its own context current on this thread.
    EGLDisplay display = eglGetCurrentDisplay();
    // Asks for an ES-renderable config with any surface type.
    const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES_BIT, EGL_SURFACE_TYPE, EGL_DONT_CARE, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    ASSERT_TRUE(eglChooseConfig(display, configAttributes, &config, 1, &count) && count == 1);
    const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 1, EGL_NONE};
    EGLContext foreign = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    ASSERT_NE(foreign, EGL_NO_CONTEXT);
    // Reuses the current draw surface, so only the context changes.
    EGLSurface surface = eglGetCurrentSurface(EGL_DRAW);
    ASSERT_TRUE(eglMakeCurrent(display, surface, surface, foreign));

    // The clear still lands in the target, and afterwards the foreign context is no longer
    // current, so the call made the shared context current again.
    clearTo(api, 0, 1, 0, 1);
    const std::vector<std::uint8_t> pixels = target.pixels();
    EXPECT_EQ((std::array{pixels[0], pixels[1], pixels[2], pixels[3]}), (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
    EXPECT_NE(eglGetCurrentContext(), foreign);
    eglDestroyContext(display, foreign);
}

TEST(GlContext, MaximumTextureSizeHasATestOverride) {
    gl::Context& context = gl::Context::shared();
    const int real = context.maxTextureSize();
    // The real limit is expected to be at least 1024.
    EXPECT_GE(real, 1024);
    gl::Context::setMaxTextureSizeOverride(64);
    EXPECT_EQ(gl::api().maxTextureSize(), 64);
    // An override of 0 brings back the real limit.
    gl::Context::setMaxTextureSizeOverride(0);
    EXPECT_EQ(gl::api().maxTextureSize(), real);
}

TEST(GlRecordingApi, KeepsStateChangesInOrderAndForwardsThemToGl) {
    gl::RecordingApi recorder;
    // While the override is in scope, gl::api() returns the recorder.
    gl::ApiOverride override(recorder);
    ASSERT_EQ(&gl::api(), &recorder);

    {
        TextureTarget target(gl::api(), 4, 4);
        // Twelve floats make six 2D vertices: two triangles covering the square from -1 to 1.
        static const float vertices[] = {-1, -1, 1, -1, -1, 1, 1, -1, -1, 1, 1, 1};  // the whole viewport
        gl::api().blendFunc(gl::kOne, gl::kOneMinusSrcAlpha);
        gl::api().lineWidth(2.5f);
        gl::api().enableClientState(gl::kVertexArray);
        gl::api().vertexPointer(2, gl::kFloat, 0, vertices);
        gl::api().drawArrays(gl::kTriangles, 0, 6);
        gl::api().disableClientState(gl::kVertexArray);
        EXPECT_TRUE(recorder.isTexture(target.texture));
        EXPECT_EQ(recorder.callsNamed("texImage2D"),
                  (std::vector<gl::RecordedCall>{{"texImage2D", {gl::kTexture2D, 4, 4, 0}}}));
        EXPECT_EQ(recorder.callsNamed("drawArrays"),
                  (std::vector<gl::RecordedCall>{{"drawArrays", {gl::kTriangles, 0, 6}}}));
        EXPECT_EQ(recorder.callsNamed("blendFunc"),
                  (std::vector<gl::RecordedCall>{{"blendFunc", {gl::kOne, gl::kOneMinusSrcAlpha}}}));
        EXPECT_EQ(recorder.callsNamed("lineWidth"), (std::vector<gl::RecordedCall>{{"lineWidth", {2.5}}}));
        // The triangles were really drawn (white, the default colour).
        const std::vector<std::uint8_t> pixels = target.pixels();
        // A white first pixel shows the recorded draw reached GL.
        EXPECT_EQ(pixels[0], 255);
    }
    // The target's destructor ran at the end of the scope and recorded one delete, after which the
    // texture name is gone from real GL.
    const auto deletes = recorder.callsNamed("deleteTexture");
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_FALSE(gl::realApi().isTexture(gl::Uint(deletes[0].arguments[0])));
    EXPECT_EQ(recorder.callsNamed("bindTexture").size(), 1u);
    // The constructor bound the framebuffer and the destructor bound 0, giving two calls;
    // bindTexture came only from the constructor.
    EXPECT_EQ(recorder.callsNamed("bindFramebuffer").size(), 2u);
}
