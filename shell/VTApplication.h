#pragma once

#include "core/app/VantoroDelegate.h"
#include "platform/runtime/MemoryMonitor.h"
#include "platform/ui/ApplicationState.h"

#include <filesystem>
#include <memory>
#include <string>

namespace platform::ui {
class SingleInstance;
}

// The application object: launches the delegate, runs the main loop until the window is
// closed or the process is asked to stop, and winds down. While it exists, the window's focus
// and minimise changes and the system's memory warnings reach the delegate. One instance runs
// per data folder: a later launch with the same folder hands it the address and push message
// and ends, or, started in the other mode, ends with a failure.
class VTApplication : private platform::ui::ApplicationStateObserver {
public:
    explicit VTApplication(VantoroDelegate& delegate);
    ~VTApplication() override;
    VTApplication(const VTApplication&) = delete;
    VTApplication& operator=(const VTApplication&) = delete;

    // Returns the process's exit status.
    int run(const LaunchOptions& options);

    enum class Launch {
        Runs,        // this process is the data folder's instance, or runs alone
        HandedOver,  // the running instance took the options; this launch is done
        Failed,      // the running instance could not be reached
        OtherMode,   // the running instance runs in the other mode (companion browser or not)
    };
    // Claims the data folder on the session bus, or hands the options to the instance that has it.
    Launch registerInstance(const LaunchOptions& options);
    // The name the instance of a data folder goes by on the session bus.
    static std::string instanceId(const std::filesystem::path& dataFolder);

    // Remote-control events (by subtype) work the player screen's buttons, when there is one.
    // They reach this object from its creation on, once the delegate's start-up has begun
    // receiving them.
    void remoteControlReceivedWithEvent(int subtype);

private:
    void quitOnClose();
    void shutDown();
    void takeRemoteNotification(const std::string& text);

    void applicationWillResignActive() override { delegate_.applicationWillResignActive(); }
    void applicationDidEnterBackground() override { delegate_.applicationDidEnterBackground(); }
    void applicationWillEnterForeground() override { delegate_.applicationWillEnterForeground(); }
    void applicationDidBecomeActive() override { delegate_.applicationDidBecomeActive(); }
    void applicationWillTerminate() override { delegate_.applicationWillTerminate(); }
    void applicationDidReceiveMemoryWarning() override { delegate_.applicationDidReceiveMemoryWarning(); }

    VantoroDelegate& delegate_;
    platform::MemoryMonitor memoryMonitor_;
    std::unique_ptr<platform::ui::SingleInstance> instance_;
};
