#pragma once

#include "canvas/Canvas/EAGLView.h"
#include "canvas/Canvas/JS_Canvas.h"
#include "platform/runtime/RunLoop.h"

#include <memory>

// The canvas on screen ("ScreenCanvas"): it draws into the layer of its view, which lies in the
// canvas host view, fits the view to the application frame and the size the script asks for,
// presents a frame on every tick of its frame timer and reports the measured frame rate to the
// script. Main thread only.
class JS_ScreenCanvas : public JS_Canvas, public std::enable_shared_from_this<JS_ScreenCanvas> {
public:
    static const JSNativeClass nativeClass;

    // Presents run on the main thread only, where a mutex tried by its own holder is undefined:
    // the lock is a re-entrancy flag with the same try semantics.
    class PresentLock {
    public:
        bool tryLock() {
            if (held_) return false;
            held_ = true;
            return true;
        }
        void unlock() { held_ = false; }

    private:
        bool held_ = false;
    };

    ~JS_ScreenCanvas() override;

    // Constructor arguments are ignored: the fit sets the size.
    void initWithContext(JSContextRef ctx, JSObjectRef object, std::size_t argc, const JSValueRef argv[]) override;
    void dispose() override;

    void setFrameBuffer() override;
    void prepareThisCanvas() override;
    void doScale(float scale) override;
    void orientationChange(int orientation);

    // A frame timer of fps ticks a second in place of the running one; a rate that is not a
    // positive number is refused and the running timer goes on.
    void setFPS(double fps);
    void autoPresent();
    // False when a present is under way (the frame is skipped).
    bool present();
    // Stops the frame timer and takes the view off the screen; drawing goes on unseen.
    void detach();

    JSValueRef _func_setFPS(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_present(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_detach(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _get_globalScale(JSContextRef ctx);
    void _set_globalScale(JSContextRef ctx, JSValueRef value);
    JSValueRef _get_HTML5CompatibilityMode(JSContextRef ctx);
    void _set_HTML5CompatibilityMode(JSContextRef ctx, JSValueRef value);

    // The landscape rotation already put into the shared model-view matrix: 0 or 90.
    static int currentRotation;

    std::shared_ptr<EAGLView> glview;
    bool landscapeMode = false;
    int orientation = 0;
    platform::RunLoop::TimerId timer = 0;
    PresentLock lock;
    double calculatedScale = 1;

private:
    void stopTimer();

    // The frame-rate measurement, on the run loop's clock.
    double lastTime = 0;
    double accumulatedTime = 0;
    double counter = 0;
};
