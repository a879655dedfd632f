/*
 * Opens the process's single OpenGL ES 1.1 context through EGL and keeps its handles in a private
 * State behind Context. Construction first tries a Mesa surfaceless display, then falls back to
 * the default display with a 1 x 1 pbuffer. Any failure leaves every handle empty, so valid() is
 * false and one error is logged. Once the context is current, the framebuffer-object entry points
 * are looked up, and a context missing any of them counts as a failure. Later GL work must go
 * through makeCurrent(), and the texture-size limit is read lazily and cached.
 */
#include "platform/gl/Context.h"

#include "platform/gl/FramebufferCalls.h"
#include "platform/runtime/Log.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <string_view>

namespace platform::gl {

namespace {

// Shared by every Context. A value of 0 or below means no override. maxTextureSize() checks it
// before the cached GL value.
int maxTextureSizeOverride = 0;

// Casts eglGetProcAddress's untyped result to the entry point's own pointer type and stores it
// whatever it is; complete() later checks each one against nullptr.
template <typename Pointer>
void lookUp(Pointer& pointer, const char* name) {
    pointer = reinterpret_cast<Pointer>(eglGetProcAddress(name));
}

// Fills all eleven OES framebuffer entry points by name. openOn calls it only after eglMakeCurrent
// has succeeded.
Context::FramebufferCalls lookUpFramebufferCalls() {
    Context::FramebufferCalls calls;
    lookUp(calls.genFramebuffers, "glGenFramebuffersOES");
    lookUp(calls.bindFramebuffer, "glBindFramebufferOES");
    lookUp(calls.deleteFramebuffers, "glDeleteFramebuffersOES");
    lookUp(calls.genRenderbuffers, "glGenRenderbuffersOES");
    lookUp(calls.bindRenderbuffer, "glBindRenderbufferOES");
    lookUp(calls.deleteRenderbuffers, "glDeleteRenderbuffersOES");
    lookUp(calls.renderbufferStorage, "glRenderbufferStorageOES");
    lookUp(calls.getRenderbufferParameteriv, "glGetRenderbufferParameterivOES");
    lookUp(calls.framebufferRenderbuffer, "glFramebufferRenderbufferOES");
    lookUp(calls.framebufferTexture2D, "glFramebufferTexture2DOES");
    lookUp(calls.checkFramebufferStatus, "glCheckFramebufferStatusOES");
    return calls;
}

// Passes a display through only if it exists and eglInitialize accepts it. The version outputs are
// not wanted, hence nullptr.
EGLDisplay initialised(EGLDisplay display) {
    if (display != EGL_NO_DISPLAY && eglInitialize(display, nullptr, nullptr)) return display;
    return EGL_NO_DISPLAY;
}

// Needs the client extension string (queried on EGL_NO_DISPLAY) to list
// EGL_MESA_platform_surfaceless, and eglGetPlatformDisplayEXT to be found. Otherwise it returns
// EGL_NO_DISPLAY, which sends open() to the fallback.
EGLDisplay surfacelessDisplay() {
    const char* extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!extensions || std::string_view(extensions).find("EGL_MESA_platform_surfaceless") == std::string_view::npos) return EGL_NO_DISPLAY;
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) return EGL_NO_DISPLAY;
    return initialised(getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr));
}

// Asks for one ES-renderable config with 8 bits per RGBA channel; a surfaceType of 0 puts no
// requirement on surfaces. Returns nullptr when the call fails or nothing matches.
EGLConfig chooseConfig(EGLDisplay display, EGLint surfaceType) {
    const EGLint attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES_BIT, EGL_SURFACE_TYPE, surfaceType,
        EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(display, attributes, &config, 1, &count) || count < 1) return nullptr;
    return config;
}

}  // namespace

bool Context::FramebufferCalls::complete() const {
    return genFramebuffers && bindFramebuffer && deleteFramebuffers && genRenderbuffers && bindRenderbuffer &&
           deleteRenderbuffers && renderbufferStorage && getRenderbufferParameteriv && framebufferRenderbuffer &&
           framebufferTexture2D && checkFramebufferStatus;
}

// All handles are EGL_NO_* before a successful open and after close(); valid() tests only context.
struct Context::State {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLSurface surface = EGL_NO_SURFACE;  // the pbuffer, when the display is not surfaceless
    EGLContext context = EGL_NO_CONTEXT;
    FramebufferCalls framebufferCalls;
    int maxTextureSize = 0;

    bool open();
    bool openOn(EGLDisplay candidate, bool surfaceless);
    void close();
};

// A half-made surfaceless attempt is torn down by close() so that the fallback starts from empty
// handles. If the fallback also fails, its leftovers stay for the constructor to close.
bool Context::State::open() {
    if (EGLDisplay candidate = surfacelessDisplay(); candidate != EGL_NO_DISPLAY) {
        if (openOn(candidate, true)) return true;
        close();
    }
    EGLDisplay fallback = initialised(eglGetDisplay(EGL_DEFAULT_DISPLAY));
    return fallback != EGL_NO_DISPLAY && openOn(fallback, false);
}

bool Context::State::openOn(EGLDisplay candidate, bool surfaceless) {
    display = candidate;
    if (!eglBindAPI(EGL_OPENGL_ES_API)) return false;
    // The surfaceless path needs no surface bit; the fallback needs a config that can back a
    // pbuffer.
    EGLConfig config = chooseConfig(display, surfaceless ? 0 : EGL_PBUFFER_BIT);
    if (!config) return false;
    // Client version 1 requests OpenGL ES 1.x.
    const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 1, EGL_NONE};
    context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT) return false;
    if (!surfaceless) {
        // The 1 x 1 pbuffer only gives the context something to be current on; all drawing goes to
        // framebuffer objects.
        const EGLint pbufferAttributes[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
        surface = eglCreatePbufferSurface(display, config, pbufferAttributes);
        if (surface == EGL_NO_SURFACE) return false;
    }
    // On the surfaceless path surface is still EGL_NO_SURFACE, so the context becomes current with
    // no default framebuffer.
    if (!eglMakeCurrent(display, surface, surface, context)) return false;
    // Looked up only once the context is current; a single missing entry point fails the whole
    // open.
    framebufferCalls = lookUpFramebufferCalls();
    return framebufferCalls.complete();
}

// Returns at once when no display is set, so a second call does nothing. It unbinds the context
// from the thread before destroying it, then resets every handle and entry point.
void Context::State::close() {
    if (display == EGL_NO_DISPLAY) return;
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
    if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
    display = EGL_NO_DISPLAY;
    surface = EGL_NO_SURFACE;
    context = EGL_NO_CONTEXT;
    framebufferCalls = {};
}

Context::Context() : state_(std::make_unique<State>()) {
    if (!state_->open()) {
        // EGL's error is read before close(), because close()'s own EGL calls would replace it.
        // The Context stays invalid instead of throwing.
        const EGLint error = eglGetError();
        state_->close();
        logError("GL: no OpenGL ES 1.1 context with framebuffer objects (EGL error 0x%x); the canvas draws nothing",
                 static_cast<unsigned>(error));
    }
}

Context::~Context() = default;

// A function-local static, built on the first call.
Context& Context::shared() {
    static Context context;
    return context;
}

bool Context::valid() const {
    return state_->context != EGL_NO_CONTEXT;
}

void Context::makeCurrent() {
    if (!valid() || eglGetCurrentContext() == state_->context) return;
    eglMakeCurrent(state_->display, state_->surface, state_->surface, state_->context);
}

// Releases the thread's binding only when it is ours, leaving any other current context alone.
void Context::clearCurrent() {
    if (valid() && eglGetCurrentContext() == state_->context)
        eglMakeCurrent(state_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

// The override wins, e.g. 256 is returned even if GL reports 8192. Otherwise GL_MAX_TEXTURE_SIZE
// is read with the context current and cached in State. A 0 result (invalid context or a failed
// read) is not kept, so later calls ask again.
int Context::maxTextureSize() {
    if (maxTextureSizeOverride > 0) return maxTextureSizeOverride;
    if (state_->maxTextureSize == 0 && valid()) {
        makeCurrent();
        GLint size = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
        state_->maxTextureSize = size;
    }
    return state_->maxTextureSize;
}

void Context::setMaxTextureSizeOverride(int size) {
    maxTextureSizeOverride = size;
}

const Context::FramebufferCalls& Context::framebufferCalls() const {
    return state_->framebufferCalls;
}

}  // namespace platform::gl
