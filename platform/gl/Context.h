#pragma once

#include <memory>

namespace platform::gl {

// The one OpenGL ES 1.1 context of the process, on an EGL display of its own: Mesa's
// surfaceless platform where there is one, else a 1 x 1 pbuffer on the default display. It
// draws only into framebuffer objects. Main thread only.
class Context {
public:
    // Made on first use; the EGL objects are never released: drivers keep threads that
    // outlive exit handlers.
    static Context& shared();

    // False when no display or context could be made; GL calls then do nothing.
    bool valid() const;
    // Makes the context current unless it already is: WebKitGTK may make its own EGL context
    // current on this thread between our calls.
    void makeCurrent();
    void clearCurrent();

    // GL_MAX_TEXTURE_SIZE, read once; the override (when above 0) stands in for it so that
    // tests can reach the code for small limits.
    int maxTextureSize();
    static void setMaxTextureSizeOverride(int size);

    // The framebuffer entry points, looked up once when the context was made.
    struct FramebufferCalls;
    const FramebufferCalls& framebufferCalls() const;

    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

private:
    Context();
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform::gl
