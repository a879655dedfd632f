/*
 * Runs the active and background states as a small state machine fed by the window system. A loss
 * of focus starts a settle timer, and focus regained before it fires cancels it, so focus passing
 * between our own windows posts nothing. A minimise cancels any settle, resigns if active, then
 * enters the background; a restore enters the foreground and becomes active only if a window has
 * the focus. The timer holds only a weak pointer to self_, so a timer firing after the state is
 * gone does nothing.
 */
#include "platform/ui/ApplicationState.h"

#include "platform/runtime/Notifications.h"

namespace platform::ui {

ApplicationState& ApplicationState::shared() {
    static ApplicationState state;
    return state;
}

void ApplicationState::setAnyWindowActive(bool active) {
    anyWindowActive_ = active;
    // Minimised, the focus means nothing until the window is restored.
    if (background_) return;
    if (active) {
        // Focus back while settling drops the pending resign; if still active nothing is posted,
        // e.g. main window to alert within 0.25 s.
        cancelSettling();
        if (!active_) becomeActive();
    } else if (active_ && !settleTimer_) {
        std::weak_ptr<ApplicationState*> weak = self_;
        settleTimer_ = RunLoop::after(kFocusSettleSeconds, [weak] {
            if (const auto self = weak.lock()) (*self)->settle();
        });
    }
}

void ApplicationState::settle() {
    settleTimer_.reset();
    // Checked again when the timer fires, since the focus may have come back in the meantime.
    if (!anyWindowActive_ && active_ && !background_) resignActive();
}

void ApplicationState::cancelSettling() {
    if (!settleTimer_) return;
    RunLoop::cancel(*settleTimer_);
    settleTimer_.reset();
}

void ApplicationState::setMainWindowMinimized(bool minimized) {
    // A repeated report of the same state is ignored, so observers never hear two background
    // entries in a row.
    if (minimized == background_) return;
    if (minimized) {
        cancelSettling();
        if (active_) resignActive();
        background_ = true;
        if (observer_) observer_->applicationDidEnterBackground();
        Notifications::center().post(kApplicationDidEnterBackgroundNotification);
        return;
    }
    background_ = false;
    if (observer_) observer_->applicationWillEnterForeground();
    // Restored without the focus (the window manager may hand it over later): active once it comes.
    if (anyWindowActive_) becomeActive();
}

void ApplicationState::resignActive() {
    active_ = false;
    if (observer_) observer_->applicationWillResignActive();
    Notifications::center().post(kApplicationWillResignActiveNotification);
}

void ApplicationState::becomeActive() {
    active_ = true;
    if (observer_) observer_->applicationDidBecomeActive();
    Notifications::center().post(kApplicationDidBecomeActiveNotification);
}

void ApplicationState::willTerminate() {
    // Terminating leaves the active and background flags as they are; it only stops a pending
    // settle so no resign arrives after it.
    cancelSettling();
    if (observer_) observer_->applicationWillTerminate();
    Notifications::center().post(kApplicationWillTerminateNotification);
}

void ApplicationState::didReceiveMemoryWarning() {
    if (observer_) observer_->applicationDidReceiveMemoryWarning();
    Notifications::center().post(kApplicationDidReceiveMemoryWarningNotification);
}

}  // namespace platform::ui
