#pragma once

#include "core/app/VantoroDelegate.h"
#include "platform/runtime/MemoryMonitor.h"
#include "platform/ui/ApplicationState.h"

// The application object: launches the delegate, runs the main loop until the window is
// closed or the process is asked to stop, and winds down. While it exists, the window's focus
// and minimise changes and the system's memory warnings reach the delegate.
class VTApplication : private platform::ui::ApplicationStateObserver {
public:
    explicit VTApplication(VantoroDelegate& delegate);
    ~VTApplication() override;
    VTApplication(const VTApplication&) = delete;
    VTApplication& operator=(const VTApplication&) = delete;

    // Returns the process's exit status.
    int run(const LaunchOptions& options);

private:
    void quitOnClose();
    void shutDown();

    void applicationWillResignActive() override { delegate_.applicationWillResignActive(); }
    void applicationDidEnterBackground() override { delegate_.applicationDidEnterBackground(); }
    void applicationWillEnterForeground() override { delegate_.applicationWillEnterForeground(); }
    void applicationDidBecomeActive() override { delegate_.applicationDidBecomeActive(); }
    void applicationWillTerminate() override { delegate_.applicationWillTerminate(); }
    void applicationDidReceiveMemoryWarning() override { delegate_.applicationDidReceiveMemoryWarning(); }

    VantoroDelegate& delegate_;
    platform::MemoryMonitor memoryMonitor_;
};
