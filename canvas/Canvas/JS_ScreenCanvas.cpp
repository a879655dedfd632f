/*
 * Runs the on-screen canvas. initWithContext first fits the size through orientationChange and
 * doScale, then builds the GL view at that size, sets the shared GL state and registers with the
 * host. setFPS starts a run-loop timer whose ticks call autoPresent. autoPresent presents a frame
 * and, once a second or more has built up, injects the measured rate into the script. The timer
 * and posted tasks capture only weak references, and stopTimer, called from dispose, detach and
 * the destructor, cancels the timer.
 */
#include "canvas/Canvas/JS_ScreenCanvas.h"

#include "canvas/Canvas/CanvasSize.h"
#include "canvas/ScriptConversions.h"
#include "canvas/VividCanvas.h"
#include "platform/gl/Context.h"
#include "platform/runtime/Log.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace gl = platform::gl;
using platform::RunLoop;

const JSNativeClass JS_ScreenCanvas::nativeClass{
    "JS_ScreenCanvas",
    make<JS_ScreenCanvas>,
    {
        jsFunction<&JS_ScreenCanvas::_func_setFPS>("setFPS"),
        jsFunction<&JS_ScreenCanvas::_func_present>("present"),
        jsFunction<&JS_ScreenCanvas::_func_detach>("detach"),
    },
    {
        jsProperty<&JS_ScreenCanvas::_get_globalScale, &JS_ScreenCanvas::_set_globalScale>("globalScale"),
        jsProperty<&JS_ScreenCanvas::_get_HTML5CompatibilityMode, &JS_ScreenCanvas::_set_HTML5CompatibilityMode>(
            "HTML5CompatibilityMode"),
    },
    &JS_Canvas::nativeClass};

// Shared by every screen canvas, because the matrix it tracks is shared GL state.
int JS_ScreenCanvas::currentRotation = 0;

void JS_ScreenCanvas::initWithContext(JSContextRef ctx, JSObjectRef scriptObject, std::size_t argc,
                                      const JSValueRef argv[]) {
    JS_Canvas::initWithContext(ctx, scriptObject, argc, argv);
    inverted = true;
    scale = 1.0;
    landscapeMode = VividCanvas::landscapeMode();
    // orientation is still its initial value here, so this call only runs doScale. That sets width
    // and height before the view is built from them, and it returns early while glview is still
    // null.
    orientationChange(orientation);

    glview = EAGLView::initWithFrame({0, 0, double(width), double(height)});
    glview->setContext(&gl::Context::shared());
    glview->setFramebuffer();
    setglDimentionsWithWidth(width, height, 1.0f);

    gl::Api& api = gl::api();
    // The static currentRotation makes a later landscape canvas skip the rotation, so the shared
    // matrix never turns twice. The translation by -height brings the rotated drawing back into
    // view.
    if (landscapeMode && currentRotation != 90) {
        currentRotation = 90;
        api.rotatef(90, 0, 0, 1);
        api.translatef(0, float(-height), 0);
    }
    api.disable(gl::kCullFace);
    api.enable(gl::kBlend);
    api.blendFunc(gl::kSrcAlpha, gl::kOne);
    api.enable(gl::kTexture2D);

    // Without a host the view is neither shown nor registered.
    if (VividCanvas* host = VividCanvas::forContext(ctx)) {
        host->addSubview(glview);
        // A weak reference, so the host does not keep the canvas alive.
        host->screenCanvas = weak_from_this();
    }
}

JS_ScreenCanvas::~JS_ScreenCanvas() {
    stopTimer();
    if (glview) glview->removeFromSuperview();
}

// The host view's context is going: no more frames for it.
void JS_ScreenCanvas::dispose() {
    stopTimer();
    JS_Canvas::dispose();
}

void JS_ScreenCanvas::stopTimer() {
    RunLoop::cancel(timer);
    timer = 0;
}

// Without its view the canvas draws nowhere (framebuffer 0 has no storage here), rather than
// into whichever off-screen canvas was bound last.
void JS_ScreenCanvas::setFrameBuffer() {
    if (glview) {
        glview->setFramebuffer();
    } else {
        gl::api().bindFramebuffer(0);
    }
}

void JS_ScreenCanvas::prepareThisCanvas() {
    lastFrameTime = RunLoop::now();
    setglDimentionsWithWidth(width, height, float(scale));
}

void JS_ScreenCanvas::orientationChange(int newOrientation) {
    if (newOrientation != orientation) {
        orientation = newOrientation;
        // GL dimensions change only when this canvas is the current one. doScale below runs even
        // when the orientation is unchanged.
        if (CanvasCurrentInstance() == this) prepareThisCanvas();
    }
    doScale(float(scale));
}

void JS_ScreenCanvas::doScale(float newScale) {
    scale = newScale;
    const platform::ui::Rect application = platform::ui::mainApplicationFrame();
    const bool landscape = orientation == platform::ui::InterfaceOrientationLandscapeRight ||
                           orientation == platform::ui::InterfaceOrientationLandscapeLeft;
    const double across = landscape ? application.height : application.width;
    const double down = landscape ? application.width : application.height;
    const int wanted = requestedWidth != -1 ? requestedWidth : int(across);
    const int wantedDown = requestedHeight != -1 ? requestedHeight : int(down);
    // For example, with an across of 1024, a down of 768, a requested size of 512 by 384 and a
    // scale of 1, calculatedScale is min(2, 2) = 2. width and height then become 512 and 384,
    // subject to storedCanvasSize.
    calculatedScale = std::min(across / (wanted * scale), down / (wantedDown * scale));
    // A script may ask for any size: the canvas never grows past the largest one.
    const CanvasSize fitted = storedCanvasSize(std::max(0, scriptNumberToInt(across / calculatedScale)),
                                               std::max(0, scriptNumberToInt(down / calculatedScale)));
    width = fitted.width;
    height = fitted.height;
    // Without a view the size still updates, but no frame is set.
    if (!glview) return;
    const double c = calculatedScale;
    // With c = 2, a width of 512 and a scale of 1, the x offset is (1024 - 512) / 2 = 256. c is
    // passed to the view as well.
    glview->setFrame({(c * width * scale - width * scale) * 0.5, (c * height * scale - height * scale) * 0.5,
                      double(width), double(height)},
                     c);
}

void JS_ScreenCanvas::setFPS(double fps) {
    // NaN, infinities, zero and negative rates return here, before the running timer is touched.
    if (!std::isfinite(fps) || fps <= 0) {
        platform::logError("Canvas: setFPS(%g) refused; the frame rate stays as it was", fps);
        return;
    }
    stopTimer();
    // At 60 fps the interval is about 0.0167 s. Once the canvas is gone, the weak capture turns
    // each tick into a no-op.
    timer = RunLoop::every(1.0 / fps, [weak = weak_from_this()] {
        if (const auto canvas = weak.lock()) canvas->autoPresent();
    });
}

void JS_ScreenCanvas::autoPresent() {
    // A skipped frame adds neither time nor a count.
    if (!present()) return;
    const double now = RunLoop::now();
    accumulatedTime += now - lastTime;
    lastTime = now;
    counter += 1;
    // For example, 62 frames over 1.03 s report int(60.19) = 60. Both totals then restart.
    if (accumulatedTime < 1.0) return;
    if (const auto host = VividCanvas::instance())
        host->injectJSFromString("Vantoro.updateFPS(" + std::to_string(int(counter / accumulatedTime)) + ");");
    accumulatedTime = 0;
    counter = 0;
}

bool JS_ScreenCanvas::present() {
    // A present that is entered again while one is running returns false instead of flushing
    // twice.
    if (!lock.tryLock()) return false;
    flushBuffers(true);
    if (glview) glview->presentFramebuffer();
    drawCalls = 0;
    freeUnusedTextures();
    lastFrameTime = RunLoop::now();
    // No path returns between tryLock and unlock, so the flag is always cleared.
    lock.unlock();
    return true;
}

void JS_ScreenCanvas::detach() {
    stopTimer();
    if (glview) glview->removeFromSuperview();
    // After this, setFrameBuffer binds framebuffer 0, doScale skips the frame and the HTML5 getter
    // reads false.
    glview.reset();
}

// The number's integer part, from the main run loop's next turn.
JSValueRef JS_ScreenCanvas::_func_setFPS(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    // A missing or non-number argument is silently ignored.
    if (argc < 1 || !JSValueIsNumber(ctx, argv[0])) return nullptr;
    // For example, 59.9 becomes 59, while 0.5 becomes 0, which setFPS refuses.
    const double fps = std::trunc(scriptFloat(ctx, argv[0]));
    RunLoop::post([weak = weak_from_this(), fps] {
        if (const auto canvas = weak.lock()) canvas->setFPS(fps);
    });
    return nullptr;
}

JSValueRef JS_ScreenCanvas::_func_present(JSContextRef, std::size_t, const JSValueRef[]) {
    present();
    return nullptr;
}

JSValueRef JS_ScreenCanvas::_func_detach(JSContextRef, std::size_t, const JSValueRef[]) {
    detach();
    return nullptr;
}

JSValueRef JS_ScreenCanvas::_get_globalScale(JSContextRef ctx) { return JSValueMakeNumber(ctx, requestedScale); }

void JS_ScreenCanvas::_set_globalScale(JSContextRef ctx, JSValueRef value) {
    const float number = scriptFloat(ctx, value);
    // Setting the same value again does no refit.
    if (number == requestedScale) return;
    requestedScale = number;
    doScale(float(scale));
}

JSValueRef JS_ScreenCanvas::_get_HTML5CompatibilityMode(JSContextRef ctx) {
    return JSValueMakeBoolean(ctx, glview && glview->retainedBacking());
}

void JS_ScreenCanvas::_set_HTML5CompatibilityMode(JSContextRef ctx, JSValueRef value) {
    // Ignored once the view is detached.
    if (glview) glview->setRetainedBacking(JSValueToBoolean(ctx, value));
}
