/*
 * Gives canvas scripts logging, script loading, address opening with an optional confirming alert,
 * accelerometer control, sounds through the player screen, timers and screen facts. Timers live in
 * a map keyed by id, and each entry holds its protected callback, its fire date and the run-loop
 * handle that will fire it. Resign-active and background notifications pause the timers by
 * recording their fire dates and cancelling their handles, and becoming active re-arms them
 * shifted by the pause. The object is also the alert's delegate, and dispose stops observing,
 * closes the alert and cancels every timer.
 */
#include "canvas/JS_Vantoro.h"

#include "canvas/ScriptConversions.h"
#include "canvas/VividCanvas.h"
#include "core/app/VantoroDelegate.h"
#include "core/views/PlayerScreenControls.h"
#include "core/views/VantoroViewController.h"
#include "platform/device/DeviceFacts.h"
#include "platform/io/Url.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/Notifications.h"
#include "platform/ui/Launcher.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>
#include <utility>

using platform::RunLoop;

namespace {

// The shortest interval a timer takes, as on the phone: a zero interval must not spin.
constexpr double kMinimumIntervalSeconds = 0.0001;

bool isStringAt(JSContextRef ctx, std::size_t argc, const JSValueRef argv[], std::size_t index) {
    return argc > index && JSValueIsString(ctx, argv[index]);
}

// A value whose conversion yields nothing becomes the empty string.
std::string textOf(JSContextRef ctx, JSValueRef value) { return JSValueToNSString(ctx, value).value_or(std::string()); }

VividCanvas* hostView(JSContextRef ctx) { return ctx ? VividCanvas::forContext(ctx) : nullptr; }

// This is null without a master view controller, and every sound call then does nothing.
std::shared_ptr<PlayerScreenControls> playerScreen() {
    const auto controller = VantoroViewController::masterViewController();
    return controller ? controller->getPlayerView() : nullptr;
}

// Without a master view controller, the screen facts come from the main application frame.
platform::ui::Rect masterViewFrame() {
    const auto controller = VantoroViewController::masterViewController();
    return controller ? controller->view()->frame() : platform::ui::mainApplicationFrame();
}

// Both notifications pause the timers, and pauseTimers ignores the second one while a pause is
// already recorded.
const char* const kPauseNotifications[] = {platform::kApplicationWillResignActiveNotification,
                                           platform::kApplicationDidEnterBackgroundNotification};

}  // namespace

const JSNativeClass JS_Vantoro::nativeClass{
    "JS_Vantoro",
    make<JS_Vantoro>,
    {
        jsFunction<&JS_Vantoro::_func_log>("log"),
        jsFunction<&JS_Vantoro::_func_include>("include"),
        jsFunction<&JS_Vantoro::_func_pathToString>("pathToString"),
        jsFunction<&JS_Vantoro::_func_openURL>("openURL"),
        jsFunction<&JS_Vantoro::_func_hideLoadingScreen>("hideLoadingScreen"),
        jsFunction<&JS_Vantoro::_func_hide>("hide"),
        jsFunction<&JS_Vantoro::_func_executeJavascriptInWebView>("executeJavascriptInWebView"),
        jsFunction<&JS_Vantoro::_func_startAccel>("startAccel"),
        jsFunction<&JS_Vantoro::_func_stopAccel>("stopAccel"),
        jsFunction<&JS_Vantoro::_func_startBackgroundSound>("startBackgroundSound"),
        jsFunction<&JS_Vantoro::_func_toggleBackgroundSound>("toggleBackgroundSound"),
        jsFunction<&JS_Vantoro::_func_stopBackgroundSound>("stopBackgroundSound"),
        jsFunction<&JS_Vantoro::_func_loadSound>("loadSound"),
        jsFunction<&JS_Vantoro::_func_loadPolySound>("loadPolySound"),
        jsFunction<&JS_Vantoro::_func_playSound>("playSound"),
        jsFunction<&JS_Vantoro::_func_unloadSound>("unloadSound"),
        jsFunction<&JS_Vantoro::_func_unloadAllSounds>("unloadAllSounds"),
        jsFunction<&JS_Vantoro::_func_setTimeout>("setTimeout"),
        jsFunction<&JS_Vantoro::_func_setInterval>("setInterval"),
        jsFunction<&JS_Vantoro::_func_clearTimeout>("clearTimeout"),
        jsFunction<&JS_Vantoro::_func_clearInterval>("clearInterval"),
        jsFunction<&JS_Vantoro::_func_cancelAllTimers>("cancelAllTimers"),
    },
    {
        jsGetter<&JS_Vantoro::_get_devicePixelRatio>("devicePixelRatio"),
        jsGetter<&JS_Vantoro::_get_screenWidth>("screenWidth"),
        jsGetter<&JS_Vantoro::_get_screenHeight>("screenHeight"),
        jsGetter<&JS_Vantoro::_get_landscapeMode>("landscapeMode"),
        jsGetter<&JS_Vantoro::_get_userAgent>("userAgent"),
    },
};

// Each observation is keyed by this, so stopObserving removes all three at once, and observing
// makes that happen only once.
void JS_Vantoro::initWithContext(JSContextRef ctx, JSObjectRef scriptObject, std::size_t argc, const JSValueRef argv[]) {
    JS_BaseClass::initWithContext(ctx, scriptObject, argc, argv);
    auto& center = platform::Notifications::center();
    for (const char* name : kPauseNotifications) {
        center.observe(name, this, [this](const nlohmann::json&) { pauseTimers(); });
    }
    center.observe(platform::kApplicationDidBecomeActiveNotification, this,
                   [this](const nlohmann::json&) { resumeTimers(); });
    observing = true;
}

// Names this class's dispose, so the teardown below runs from the destructor too.
JS_Vantoro::~JS_Vantoro() { JS_Vantoro::dispose(); }

// Observers go first so no pause or resume re-arms timers during teardown, and the alert is closed
// so it stops calling back. Timers are cancelled only with a context, since forgetTimer unprotects
// in objectCtx. A second run finds nothing left to undo in these steps.
void JS_Vantoro::dispose() {
    stopObserving();
    closeAlert();
    if (objectCtx) cancelAllTimers();
    JS_BaseClass::dispose();
}

void JS_Vantoro::stopObserving() {
    if (observing) platform::Notifications::center().removeObserver(this);
    observing = false;
}

// --- script members

JSValueRef JS_Vantoro::_func_log(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    // Only the first argument is logged, and the rest are ignored.
    if (argc < 1) return nullptr;
    VTLog("JS: %s", textOf(ctx, argv[0]).c_str());
    return nullptr;
}

JSValueRef JS_Vantoro::_func_include(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    if (!isStringAt(ctx, argc, argv, 0)) return nullptr;
    if (VividCanvas* canvas = hostView(ctx)) canvas->loadScriptAtPath(textOf(ctx, argv[0]));
    return nullptr;
}

JSValueRef JS_Vantoro::_func_pathToString(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    if (!isStringAt(ctx, argc, argv, 0)) return nullptr;
    const VividCanvas* canvas = hostView(ctx);
    // Without a canvas the script gets the empty string.
    return makeScriptText(ctx, canvas ? canvas->pathToString(textOf(ctx, argv[0])) : std::string());
}

JSValueRef JS_Vantoro::_func_openURL(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    if (argc < 1) return nullptr;
    const std::string address = textOf(ctx, argv[0]);
    // One argument, or three or more, opens at once after the web-address check. Exactly two ask
    // first, with the second argument as the alert's message.
    if (argc != 2) {
        openExternally(address);
        return nullptr;
    }
    // One question at a time: a newer one takes the place of the one still waiting.
    closeAlert();
    // The address waits here until a button of the alert is clicked.
    urlToOpen = address;
    alert = platform::ui::AlertView::create("Open Browser?", textOf(ctx, argv[1]), this, "OK", {"Cancel"});
    alert->show();
    return nullptr;
}

JSValueRef JS_Vantoro::_func_hideLoadingScreen(JSContextRef ctx, std::size_t, const JSValueRef[]) {
    if (VividCanvas* canvas = hostView(ctx)) canvas->hideLoadingScreen();
    return nullptr;
}

JSValueRef JS_Vantoro::_func_hide(JSContextRef ctx, std::size_t, const JSValueRef[]) {
    if (VividCanvas* canvas = hostView(ctx)) canvas->hide();
    return nullptr;
}

JSValueRef JS_Vantoro::_func_executeJavascriptInWebView(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    if (argc != 1 || !isStringAt(ctx, argc, argv, 0)) return nullptr;
    if (VividCanvas* canvas = hostView(ctx)) canvas->executeJavascriptInWebView(textOf(ctx, argv[0]));
    return nullptr;
}

JSValueRef JS_Vantoro::_func_startAccel(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    if (argc != 1 || !JSValueIsNumber(ctx, argv[0])) return nullptr;
    // The milliseconds pass through scriptNumberToInt and reach the canvas as decimal text: 50
    // becomes "50".
    const int milliseconds = scriptNumberToInt(JSValueToNumberFast(ctx, argv[0]));
    if (VividCanvas* canvas = hostView(ctx)) canvas->startAccel(std::to_string(milliseconds));
    return nullptr;
}

JSValueRef JS_Vantoro::_func_stopAccel(JSContextRef ctx, std::size_t, const JSValueRef[]) {
    if (VividCanvas* canvas = hostView(ctx)) canvas->stopAccel();
    return nullptr;
}

JSValueRef JS_Vantoro::_func_startBackgroundSound(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    if (!isStringAt(ctx, argc, argv, 0)) return nullptr;
    // A second argument that is not a boolean drops the whole call, and an absent one means no
    // looping.
    if (argc > 1 && !JSValueIsBoolean(ctx, argv[1])) return nullptr;
    const bool looping = argc > 1 && JSValueToBoolean(ctx, argv[1]);
    if (const auto screen = playerScreen()) screen->startAudio(textOf(ctx, argv[0]), looping);
    return nullptr;
}

JSValueRef JS_Vantoro::_func_toggleBackgroundSound(JSContextRef, std::size_t, const JSValueRef[]) {
    if (const auto screen = playerScreen()) screen->toggleAudio();
    return nullptr;
}

JSValueRef JS_Vantoro::_func_stopBackgroundSound(JSContextRef, std::size_t, const JSValueRef[]) {
    if (const auto screen = playerScreen()) screen->stopAudio();
    return nullptr;
}

JSValueRef JS_Vantoro::_func_loadSound(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    if (argc != 1 || !isStringAt(ctx, argc, argv, 0)) return nullptr;
    if (const auto screen = playerScreen()) screen->loadSound(textOf(ctx, argv[0]));
    return nullptr;
}

JSValueRef JS_Vantoro::_func_loadPolySound(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    if (argc != 2 || !isStringAt(ctx, argc, argv, 0) || !JSValueIsNumber(ctx, argv[1])) return nullptr;
    const int polyphony = scriptNumberToInt(JSValueToNumberFast(ctx, argv[1]));
    if (const auto screen = playerScreen()) screen->loadSoundWithPolyphony(textOf(ctx, argv[0]), polyphony);
    return nullptr;
}

JSValueRef JS_Vantoro::_func_playSound(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    if (argc != 1 || !isStringAt(ctx, argc, argv, 0)) return nullptr;
    if (const auto screen = playerScreen()) screen->playSound(textOf(ctx, argv[0]));
    return nullptr;
}

JSValueRef JS_Vantoro::_func_unloadSound(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    if (argc != 1 || !isStringAt(ctx, argc, argv, 0)) return nullptr;
    if (const auto screen = playerScreen()) screen->unloadSound(textOf(ctx, argv[0]));
    return nullptr;
}

JSValueRef JS_Vantoro::_func_unloadAllSounds(JSContextRef, std::size_t, const JSValueRef[]) {
    if (const auto screen = playerScreen()) screen->unloadAllSounds();
    return nullptr;
}

JSValueRef JS_Vantoro::_func_setTimeout(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    // setTimeout and setInterval share createTimer and differ only in repeat.
    return createTimer(ctx, argc, argv, false);
}

JSValueRef JS_Vantoro::_func_setInterval(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    return createTimer(ctx, argc, argv, true);
}

JSValueRef JS_Vantoro::_func_clearTimeout(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    // clearTimeout and clearInterval do the same, so either one clears a timer of either kind.
    deleteTimer(ctx, argc, argv);
    return nullptr;
}

JSValueRef JS_Vantoro::_func_clearInterval(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    deleteTimer(ctx, argc, argv);
    return nullptr;
}

JSValueRef JS_Vantoro::_func_cancelAllTimers(JSContextRef, std::size_t, const JSValueRef[]) {
    cancelAllTimers();
    return nullptr;
}

JSValueRef JS_Vantoro::_get_devicePixelRatio(JSContextRef ctx) {
    // A device that reports no scale counts as a scale of 1.
    return JSValueMakeNumber(ctx, platform::device::DeviceFacts::screenScale().value_or(1));
}

JSValueRef JS_Vantoro::_get_screenWidth(JSContextRef ctx) { return JSValueMakeNumber(ctx, masterViewFrame().width); }

JSValueRef JS_Vantoro::_get_screenHeight(JSContextRef ctx) { return JSValueMakeNumber(ctx, masterViewFrame().height); }

JSValueRef JS_Vantoro::_get_landscapeMode(JSContextRef ctx) {
    return JSValueMakeBoolean(ctx, VividCanvas::landscapeMode());
}

JSValueRef JS_Vantoro::_get_userAgent(JSContextRef ctx) {
    // Scripts see only one of these two values.
    return makeScriptText(ctx, VantoroDelegate::isIPad() ? "iPad" : "iPhone");
}

// --- timers

JSValueRef JS_Vantoro::createTimer(JSContextRef ctx, std::size_t argc, const JSValueRef argv[], bool repeat) {
    // A call needs exactly a callback object and a numeric delay, and any other call makes no
    // timer.
    if (argc != 2 || !JSValueIsObject(ctx, argv[0]) || !JSValueIsNumber(ctx, argv[1])) return nullptr;
    const JSObjectRef callback = JSValueToObject(ctx, argv[0], nullptr);
    // The protection keeps the callback alive while only the map refers to it, and forgetTimer
    // releases it.
    JSValueProtect(ctx, callback);
    // Each call takes the next id, and that id is what clearTimeout and clearInterval later look
    // up.
    const int timerId = ++uniqueId;
    Timer& timer = timers[timerId];
    timer.callback = callback;
    timer.repeat = repeat;
    // NaN is the shortest delay, as browsers take it.
    const double delay = JSValueToNumberFast(ctx, argv[1]) / 1000.0;
    // The delay arrives in milliseconds and is floored at the minimum: 250 becomes 0.25 s, and 0
    // or a negative value becomes 0.0001 s.
    timer.interval = std::isnan(delay) ? kMinimumIntervalSeconds : std::max(delay, kMinimumIntervalSeconds);
    arm(timerId, timer, timer.interval);
    return JSValueMakeNumber(ctx, timerId);
}

// Armed by the delay itself, not by the fire date less now: far from the clock's zero that
// difference loses bits, and a repeating timer would drift by them every tick.
void JS_Vantoro::arm(int timerId, Timer& timer, double delay) {
    // A resumed timer that was already due at the pause comes back with a negative delay, and it
    // fires at once instead.
    delay = std::max(delay, 0.0);
    timer.fireDate = RunLoop::now() + delay;
    // The lambda carries the id, not the entry, so a timer cleared before it fires is simply not
    // found.
    timer.armed = RunLoop::after(delay, [this, timerId] { timerCallback(timerId); });
}

// A one-shot timer is forgotten before its callback runs, so a script that keeps scheduling
// itself holds one entry at a time; the callback stays protected while it runs.
void JS_Vantoro::timerCallback(int timerId) {
    const auto found = timers.find(timerId);
    VividCanvas* canvas = hostView(objectCtx);
    if (found == timers.end() || !canvas) return;
    const JSObjectRef callback = found->second.callback;
    // This extra protection keeps the callback alive while it runs, even after forgetTimer below
    // drops the map's protection.
    JSValueProtect(objectCtx, callback);
    if (found->second.repeat) {
        // A repeating timer is re-armed before its callback runs, so the next period counts from
        // this firing, and a callback that clears its own interval cancels the new arming.
        arm(timerId, found->second, found->second.interval);
    } else {
        forgetTimer(found);
    }
    // The context is copied before the script runs, and the matching unprotect uses this copy
    // instead of reading objectCtx again.
    const JSContextRef ctx = objectCtx;
    canvas->invokeCallback(callback, nullptr, 0, nullptr);
    JSValueUnprotect(ctx, callback);
}

// The handle is cancelled, then the callback unprotected, then the entry erased, and the iterator
// is invalid afterwards.
void JS_Vantoro::forgetTimer(std::map<int, Timer>::iterator found) {
    RunLoop::cancel(found->second.armed);
    JSValueUnprotect(objectCtx, found->second.callback);
    timers.erase(found);
}

void JS_Vantoro::deleteTimer(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    if (argc != 1 || !JSValueIsNumber(ctx, argv[0])) return;
    // A non-numeric argument or an unknown id changes nothing.
    const auto found = timers.find(scriptNumberToInt(JSValueToNumberFast(ctx, argv[0])));
    if (found != timers.end()) forgetTimer(found);
}

void JS_Vantoro::cancelAllTimers() {
    while (!timers.empty()) forgetTimer(timers.begin());
}

void JS_Vantoro::pauseTimers() {
    // A second pause notification keeps the first pause's start time and fire dates.
    if (pauseTime) return;
    pauseTime = RunLoop::now();
    timerTimes.emplace();
    for (auto& [timerId, timer] : timers) {
        (*timerTimes)[timerId] = timer.fireDate;
        RunLoop::cancel(timer.armed);
        // A zero handle marks the timer as unarmed while paused.
        timer.armed = 0;
    }
}

void JS_Vantoro::resumeTimers() {
    if (!timerTimes) return;
    // Re-arming at fireDate + paused - now keeps the time that was left at the pause: paused at
    // 100 with a fire date of 102 and resumed at 110, paused is 10 and the delay is 102 + 10 - 110
    // = 2 s.
    const double paused = RunLoop::now() - *pauseTime;
    for (const auto& [timerId, fireDate] : *timerTimes) {
        const auto found = timers.find(timerId);
        // Timers cleared during the pause are skipped, and timers made during it are not in the
        // snapshot, so they keep their own arming.
        if (found == timers.end()) continue;
        arm(timerId, found->second, fireDate + paused - RunLoop::now());
    }
    pauseTime.reset();
    timerTimes.reset();
}

// --- opening addresses

void JS_Vantoro::openExternally(const std::string& address) {
    // Only web addresses leave the canvas: no local files, no other programs.
    if (!platform::isWebAddress(address)) {
        // The refused address is logged, and the script gets no sign of it.
        VTLog("Canvas openURL refused: %s", address.c_str());
        return;
    }
    platform::ui::Launcher::open(address);
}

void JS_Vantoro::clickedButtonAtIndex(platform::ui::AlertView&, int index) {
    // Taking the address out means a click opens it at most once, and index 0 is the "OK" button
    // given first when the alert was made.
    const auto address = std::exchange(urlToOpen, std::nullopt);
    if (index == 0 && address) openExternally(*address);
}

void JS_Vantoro::didDismissWithButtonIndex(platform::ui::AlertView& dismissed, int) {
    // Only the dismissal of the current alert clears the state here.
    if (alert.get() != &dismissed) return;
    urlToOpen.reset();
    dismissed.setDelegate(nullptr);
    alert.reset();
}

void JS_Vantoro::closeAlert() {
    if (!alert) return;
    const auto shown = std::exchange(alert, nullptr);
    // The delegate is cleared before the dismissal so that dismissing does not call back into this
    // object.
    shown->setDelegate(nullptr);
    if (shown->isVisible()) shown->dismissWithClickedButtonIndex(platform::ui::kNoButton);
    urlToOpen.reset();
}
