#include "shell/AppDelegate.h"

#include "shell/Subsystems.h"

AppDelegate::AppDelegate() {
    isTestContainer = false;
}

bool AppDelegate::applicationDidFinishLaunchingWithOptions(const LaunchOptions& options) {
    registerSubsystems();
    return VantoroDelegate::applicationDidFinishLaunchingWithOptions(options);
}
