#pragma once

#include "core/app/VantoroDelegate.h"

// The application object: launches the delegate, runs the main loop until the window is
// closed or the process is asked to stop, and winds down.
class VTApplication {
public:
    explicit VTApplication(VantoroDelegate& delegate) : delegate_(delegate) {}

    // Returns the process's exit status.
    int run(const LaunchOptions& options);

private:
    void quitOnClose();
    void shutDown();

    VantoroDelegate& delegate_;
};
