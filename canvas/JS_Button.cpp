/*
 * Puts a native button over the canvas at a script-given frame, and calls the script's down
 * callback on touch down and its up callback when the touch ends inside, ends outside or is
 * cancelled. initWithContext builds and places the button, and in landscape mode it also observes
 * device turns. release undoes both and may run more than once.
 */
#include "canvas/JS_Button.h"

#include "canvas/ScriptConversions.h"
#include "canvas/VividCanvas.h"
#include "platform/runtime/Notifications.h"
#include "platform/ui/Widgets.h"
#include "platform/ui/Window.h"

using platform::ui::ControlEvent;

namespace {

constexpr std::size_t kArgumentCount = 6;

bool isLandscape(int orientation) {
    return orientation == platform::ui::InterfaceOrientationLandscapeRight ||
           orientation == platform::ui::InterfaceOrientationLandscapeLeft;
}

JSObjectRef objectOf(JSContextRef ctx, JSValueRef value) {
    return JSValueIsObject(ctx, value) ? JSValueToObject(ctx, value, nullptr) : nullptr;
}

}  // namespace

const JSNativeClass JS_Button::nativeClass{"JS_Button", make<JS_Button>, {}, {}};

void JS_Button::initWithContext(JSContextRef ctx, JSObjectRef scriptObject, std::size_t argc, const JSValueRef argv[]) {
    JS_BaseClass::initWithContext(ctx, scriptObject, argc, argv);
    VividCanvas* canvas = VividCanvas::forContext(ctx);
    // Without all six arguments or a canvas, no button is made, and release then has no view to
    // remove.
    if (argc < kArgumentCount || !canvas) return;
    x = JSValueToNumberFast(ctx, argv[0]);
    // The frame moves down below the status bar while the bar is shown: a script y of 10 lands at
    // 10 plus the bar's height.
    y = JSValueToNumberFast(ctx, argv[1]) + (VividCanvas::statusBarHidden() ? 0 : platform::ui::Window::kStatusBarHeight);
    w = JSValueToNumberFast(ctx, argv[2]);
    h = JSValueToNumberFast(ctx, argv[3]);
    callbackDown.set(ctx, objectOf(ctx, argv[4]));
    callbackUp.set(ctx, objectOf(ctx, argv[5]));

    button = platform::ui::Button::create();
    if (VividCanvas::landscapeMode()) {
        const int current = platform::ui::mainDeviceOrientation();
        // A portrait or other non-landscape reading falls back to LandscapeLeft, so orientation
        // holds a landscape value here.
        orientation = isLandscape(current) ? current : platform::ui::InterfaceOrientationLandscapeLeft;
        platform::Notifications::center().observe(platform::kDeviceOrientationDidChangeNotification, this,
                                                  [this](const nlohmann::json&) { orientationChange(); });
        observing = true;
    } else {
        orientation = platform::ui::InterfaceOrientationPortrait;
    }
    layoutAccordingToOrientation();
    button->addAction(ControlEvent::TouchDown, [this] { onButtonDown(); });
    // All three endings call the up callback, so a script sees a release even when the finger
    // leaves the button or the touch is cancelled.
    for (const ControlEvent up : {ControlEvent::TouchUpInside, ControlEvent::TouchUpOutside, ControlEvent::TouchCancel}) {
        button->addAction(up, [this] { onButtonUp(); });
    }
    canvas->addSubview(button);
}

JS_Button::~JS_Button() { release(); }

void JS_Button::dispose() {
    release();
    JS_BaseClass::dispose();
}

// It clears observing and button as it goes, so a second call from the destructor after dispose
// skips the observer and view steps.
void JS_Button::release() {
    if (observing) platform::Notifications::center().removeObserver(this);
    observing = false;
    if (button) button->removeFromSuperview();
    button.reset();
    callbackDown.reset();
    callbackUp.reset();
}

void JS_Button::onButtonDown() { invoke(callbackDown); }

void JS_Button::onButtonUp() { invoke(callbackUp); }

void JS_Button::invoke(const ProtectedCallback& callback) {
    VividCanvas* canvas = objectCtx ? VividCanvas::forContext(objectCtx) : nullptr;
    // The callback runs with no this object and no arguments, and nothing runs once the context
    // has no canvas or the callback is empty.
    if (canvas && callback.get()) canvas->invokeCallback(callback.get(), nullptr, 0, nullptr);
}

// The frame is the same whichever way the device is held.
void JS_Button::layoutAccordingToOrientation() {
    if (button) button->setFrame({x, y, w, h});
}

void JS_Button::orientationChange() {
    const int current = platform::ui::mainDeviceOrientation();
    // A turn to a non-landscape orientation, or a repeat of the current one, changes nothing.
    if (current == orientation || !isLandscape(current)) return;
    orientation = current;
    layoutAccordingToOrientation();
}
