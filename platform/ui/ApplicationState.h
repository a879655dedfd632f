#pragma once

#include "platform/runtime/RunLoop.h"

#include <memory>
#include <optional>

namespace platform::ui {

// What the application hears of its lifecycle, as the phone's system tells its delegate.
class ApplicationStateObserver {
public:
    virtual ~ApplicationStateObserver() = default;
    virtual void applicationWillResignActive() = 0;
    virtual void applicationDidEnterBackground() = 0;
    virtual void applicationWillEnterForeground() = 0;
    virtual void applicationDidBecomeActive() = 0;
    virtual void applicationWillTerminate() = 0;
    virtual void applicationDidReceiveMemoryWarning() = 0;
};

// The phone's application states on the desktop: the application is active while any of its
// own windows has the focus, and in the background while its main window is minimised. It
// starts active, as a launched application is. Each change calls the observer, then posts the
// matching notification, in the phone's order: a minimise resigns active before entering the
// background; a restore enters the foreground before becoming active again. Main thread only.
class ApplicationState {
public:
    // Focus passing from one of our windows to another (the main window to an alert) leaves
    // none of them active for a moment; a loss of focus counts only once this has passed
    // without one of ours taking it back.
    static constexpr double kFocusSettleSeconds = 0.25;

    // The process's state, which the windows report to.
    static ApplicationState& shared();

    ApplicationState() = default;
    ApplicationState(const ApplicationState&) = delete;
    ApplicationState& operator=(const ApplicationState&) = delete;

    // One observer at a time; nullptr stops the calls.
    void setObserver(ApplicationStateObserver* observer) { observer_ = observer; }

    // From the window system (the GTK backend), or from tests on the headless backend.
    void setAnyWindowActive(bool active);
    void setMainWindowMinimized(bool minimized);
    void willTerminate();
    void didReceiveMemoryWarning();

    bool isActive() const { return active_; }
    bool isInBackground() const { return background_; }
    // A loss of focus is waiting to see whether another window of ours takes it.
    bool isSettling() const { return settleTimer_.has_value(); }

private:
    void settle();
    void cancelSettling();
    void resignActive();
    void becomeActive();

    ApplicationStateObserver* observer_ = nullptr;
    bool active_ = true;
    bool background_ = false;
    bool anyWindowActive_ = true;
    std::optional<RunLoop::TimerId> settleTimer_;
    // A pending settle timer holds only this, so it may outlive the state.
    std::shared_ptr<ApplicationState*> self_ = std::make_shared<ApplicationState*>(this);
};

}  // namespace platform::ui
