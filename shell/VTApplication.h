#pragma once

#include "core/app/VantoroDelegate.h"

#include <filesystem>
#include <memory>
#include <string>

namespace platform::ui {
class SingleInstance;
}

// The application object: launches the delegate, runs the main loop until the window is
// closed or the process is asked to stop, and winds down. One instance runs per data folder:
// a later launch with the same folder hands it the address and push message and ends.
class VTApplication {
public:
    explicit VTApplication(VantoroDelegate& delegate);
    ~VTApplication();
    VTApplication(const VTApplication&) = delete;
    VTApplication& operator=(const VTApplication&) = delete;

    // Returns the process's exit status.
    int run(const LaunchOptions& options);

    enum class Launch {
        Runs,        // this process is the data folder's instance, or runs alone
        HandedOver,  // the running instance took the options; this launch is done
        Failed,      // the running instance could not be reached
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

    VantoroDelegate& delegate_;
    std::unique_ptr<platform::ui::SingleInstance> instance_;
};
