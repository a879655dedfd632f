#pragma once

#include "core/app/VantoroDelegate.h"

// The container product's delegate: the developer test container.
class AppDelegate : public VantoroDelegate {
public:
    AppDelegate();

    // Registers every subsystem's commands before the base start-up runs.
    bool applicationDidFinishLaunchingWithOptions(const LaunchOptions& options) override;
};
