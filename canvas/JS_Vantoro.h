#pragma once

#include "canvas/JS_BaseClass.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/AlertView.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

// The host's services for canvas scripts ("Vantoro"): the log, further scripts, timers that
// stand still while the application is inactive, opening addresses, sounds, the accelerometer,
// the page's web view and a few facts about the screen. Everything runs on the main thread.
class JS_Vantoro : public JS_BaseClass, public platform::ui::AlertViewDelegate {
public:
    ~JS_Vantoro() override;

    void initWithContext(JSContextRef ctx, JSObjectRef object, std::size_t argc, const JSValueRef argv[]) override;
    void dispose() override;

    JSValueRef _func_log(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_include(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_pathToString(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_openURL(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_hideLoadingScreen(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_hide(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_executeJavascriptInWebView(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_startAccel(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_stopAccel(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_startBackgroundSound(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_toggleBackgroundSound(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_stopBackgroundSound(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_loadSound(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_loadPolySound(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_playSound(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_unloadSound(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_unloadAllSounds(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_setTimeout(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_setInterval(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_clearTimeout(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_clearInterval(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_cancelAllTimers(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);

    JSValueRef _get_devicePixelRatio(JSContextRef ctx);
    JSValueRef _get_screenWidth(JSContextRef ctx);
    JSValueRef _get_screenHeight(JSContextRef ctx);
    JSValueRef _get_landscapeMode(JSContextRef ctx);
    JSValueRef _get_userAgent(JSContextRef ctx);

    JSValueRef createTimer(JSContextRef ctx, std::size_t argc, const JSValueRef argv[], bool repeat);
    void deleteTimer(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    void cancelAllTimers();
    void pauseTimers();
    void resumeTimers();

    void clickedButtonAtIndex(platform::ui::AlertView& alert, int index) override;
    void didDismissWithButtonIndex(platform::ui::AlertView& alert, int index) override;

    // The number of timers that can still fire.
    std::size_t timerCount() const { return timers.size(); }

    static const JSNativeClass nativeClass;

private:
    // A script timer. The run loop's timers are one-shot: a repeating one is armed again
    // after each firing, so its fire date is always known and can be moved.
    struct Timer {
        JSObjectRef callback = nullptr;  // protected while the timer lives
        double interval = 0;
        bool repeat = false;
        double fireDate = 0;  // on the run loop's clock
        platform::RunLoop::TimerId armed = 0;  // 0 while paused
    };

    void arm(int timerId, Timer& timer, double delay);
    void timerCallback(int timerId);
    void forgetTimer(std::map<int, Timer>::iterator found);
    void openExternally(const std::string& address);
    void stopObserving();
    void closeAlert();

    int uniqueId = 0;
    std::map<int, Timer> timers;
    std::optional<double> pauseTime;
    std::optional<std::map<int, double>> timerTimes;
    std::optional<std::string> urlToOpen;
    std::shared_ptr<platform::ui::AlertView> alert;
    bool observing = false;
};
