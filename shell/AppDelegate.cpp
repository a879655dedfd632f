/*
 * Starts the container by registering subsystems before the base start-up runs, and shows the
 * login screen over the window when the base asks for it.
 */
#include "shell/AppDelegate.h"

#include "core/app/LaunchOptions.h"
#include "platform/ui/Window.h"
#include "shell/LoginViewController.h"
#include "shell/Subsystems.h"

AppDelegate::AppDelegate() {
    isTestContainer = false;
}

AppDelegate::~AppDelegate() = default;

bool AppDelegate::applicationDidFinishLaunchingWithOptions(const LaunchOptions& options) {
    // Registration comes first so the commands exist before the base start-up uses them.
    registerSubsystems();
    return VantoroDelegate::applicationDidFinishLaunchingWithOptions(options);
}

void AppDelegate::handleLogin(bool haveConfig) {
    // Kept in a member so the controller outlives this call while its view is on screen.
    loginViewController = std::make_shared<LoginViewController>(*this);
    loginViewController->haveConfig = haveConfig;
    const auto view = loginViewController->view();
    window->addSubview(view);
    // A tablet's login screen keeps its own size.
    if (!isIPad()) view->setFrame(platform::ui::mainScreenBounds());
}
