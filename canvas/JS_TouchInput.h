#pragma once

#include "canvas/JS_BaseClass.h"
#include "canvas/ProtectedCallback.h"
#include "canvas/TouchDelegate.h"

#include <memory>

// The canvas's touches for scripts ("TouchInput"): made, it takes the host view's touches, and
// hands each to the script callback of its phase in the coordinates of a 640 x 960 canvas.
class JS_TouchInput : public JS_BaseClass,
                      public TouchDelegate,
                      public std::enable_shared_from_this<JS_TouchInput> {
public:
    void initWithContext(JSContextRef ctx, JSObjectRef object, std::size_t argc, const JSValueRef argv[]) override;
    void dispose() override;

    JSValueRef _func_touchStart(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_touchEnd(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_touchMove(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);

    void touchesBegan(const std::vector<Touch>& touches) override;
    void touchesEnded(const std::vector<Touch>& touches) override;
    void touchesMoved(const std::vector<Touch>& touches) override;

    // The canvas point of a touch at (x, y) in the view's points, for the screen held as the
    // landscape flag says and the device turned to deviceOrientation.
    static std::pair<double, double> canvasPoint(double x, double y, bool landscape, int deviceOrientation);

    static const JSNativeClass nativeClass;

private:
    void invokeCallback(const ProtectedCallback& callback, const std::vector<Touch>& touches);
    void keepCallback(ProtectedCallback& slot, JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);

    ProtectedCallback callbackStart;
    ProtectedCallback callbackEnd;
    ProtectedCallback callbackMove;
    bool landscapeMode = false;
};
