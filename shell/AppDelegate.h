#pragma once

#include "core/app/VantoroDelegate.h"

#include <memory>

class LoginViewController;

// The container product's delegate: the developer test container.
class AppDelegate : public VantoroDelegate {
public:
    AppDelegate();
    ~AppDelegate() override;

    // Registers every subsystem's commands before the base start-up runs.
    bool applicationDidFinishLaunchingWithOptions(const LaunchOptions& options) override;
    // Shows the login screen over the window.
    void handleLogin(bool haveConfig) override;

    std::shared_ptr<LoginViewController> loginViewController;
};
