/*
 * Hands the host view's touches to scripts. Once made, the object becomes the canvas's touch
 * delegate, and scripts register one callback per phase. Each delivered batch calls that phase's
 * callback with the first touch mapped into canvas pixels. The landscape flag is read once at
 * creation, and the device orientation is read at every touch.
 */
#include "canvas/JS_TouchInput.h"

#include "canvas/VividCanvas.h"
#include "platform/ui/Window.h"

namespace {

// The device held with its home button on the right.
constexpr int kDeviceOrientationLandscapeLeft = 3;

// The canvas was laid out for a 320 x 480 point screen drawn at 640 x 960 pixels, whatever
// the real screen measures.
constexpr double kScreenWidth = 320;
constexpr double kScreenHeight = 480;

}  // namespace

const JSNativeClass JS_TouchInput::nativeClass{
    "JS_TouchInput",
    make<JS_TouchInput>,
    {
        jsFunction<&JS_TouchInput::_func_touchStart>("touchStart"),
        jsFunction<&JS_TouchInput::_func_touchEnd>("touchEnd"),
        jsFunction<&JS_TouchInput::_func_touchMove>("touchMove"),
    },
    {},
};

void JS_TouchInput::initWithContext(JSContextRef ctx, JSObjectRef scriptObject, std::size_t argc,
                                    const JSValueRef argv[]) {
    JS_BaseClass::initWithContext(ctx, scriptObject, argc, argv);
    // shared_from_this needs the object already owned by a std::shared_ptr, and a later TouchInput
    // takes this delegate slot over.
    if (VividCanvas* canvas = VividCanvas::forContext(ctx)) canvas->touchDelegate = shared_from_this();
    landscapeMode = VividCanvas::landscapeMode();
}

void JS_TouchInput::dispose() {
    callbackStart.reset();
    callbackEnd.reset();
    callbackMove.reset();
    JS_BaseClass::dispose();
}

JSValueRef JS_TouchInput::_func_touchStart(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    keepCallback(callbackStart, ctx, argc, argv);
    return nullptr;
}

JSValueRef JS_TouchInput::_func_touchEnd(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    keepCallback(callbackEnd, ctx, argc, argv);
    return nullptr;
}

JSValueRef JS_TouchInput::_func_touchMove(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    keepCallback(callbackMove, ctx, argc, argv);
    return nullptr;
}

void JS_TouchInput::keepCallback(ProtectedCallback& slot, JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    // A missing or non-object argument leaves the callback already kept in place.
    if (argc < 1 || !JSValueIsObject(ctx, argv[0])) return;
    slot.set(ctx, JSValueToObject(ctx, argv[0], nullptr));
}

void JS_TouchInput::touchesBegan(const std::vector<Touch>& touches) { invokeCallback(callbackStart, touches); }
void JS_TouchInput::touchesEnded(const std::vector<Touch>& touches) { invokeCallback(callbackEnd, touches); }
void JS_TouchInput::touchesMoved(const std::vector<Touch>& touches) { invokeCallback(callbackMove, touches); }

std::pair<double, double> JS_TouchInput::canvasPoint(double x, double y, bool landscape, int orientation) {
    // Portrait doubles each coordinate: (10, 20) becomes (20, 40).
    if (!landscape) return {2 * x, 2 * y};
    // Landscape-left swaps the axes: (10, 20) becomes (2 * 20, 2 * (320 - 10)) = (40, 620).
    if (orientation == kDeviceOrientationLandscapeLeft) return {2 * y, 2 * (kScreenWidth - x)};
    // Any other orientation while in landscape, portrait included, turns the other way: (10, 20)
    // becomes (2 * (480 - 20), 2 * 10) = (920, 20).
    return {2 * (kScreenHeight - y), 2 * x};
}

void JS_TouchInput::invokeCallback(const ProtectedCallback& callback, const std::vector<Touch>& touches) {
    VividCanvas* canvas = objectCtx ? VividCanvas::forContext(objectCtx) : nullptr;
    // Only the first touch of a batch is passed, as two numbers, and an empty batch, a phase
    // without a callback or a lost canvas calls nothing.
    if (touches.empty() || !callback.get() || !canvas) return;
    const auto [x, y] = canvasPoint(touches.front().x, touches.front().y, landscapeMode, platform::ui::mainDeviceOrientation());
    const JSValueRef arguments[] = {JSValueMakeNumber(objectCtx, x), JSValueMakeNumber(objectCtx, y)};
    canvas->invokeCallback(callback.get(), nullptr, 2, arguments);
}
