#include "core/app/VantoroDelegate.h"

#include "core/config/AppCache.h"
#include "core/views/VantoroSplashController.h"
#include "core/views/VantoroViewController.h"
#include "platform/io/Bundle.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/Window.h"

#include <filesystem>
#include <system_error>

using platform::RunLoop;

namespace {

// The page hides the splash screen when it is ready; this long after a run it goes anyway.
constexpr double kSplashSeconds = 15;

std::string bundleImage(const std::string& name) {
    const auto path = platform::Bundle::main().pathForResource(name, "jpg");
    return path ? path->string() : std::string();
}

}  // namespace

std::string VantoroDelegate::updateSplash() const {
    const std::string suffix = isIPad() ? "_ipad" : "";
    if (isProtocolHandler) {
        return bundleImage((isOrvineInstall ? "orvine_configure" : "test_container_splash_screen") + suffix);
    }
    const std::string name = "splash_screen" + suffix;
    // The application's own splash screen comes first; at the first start there is none yet.
    if (const auto web = appName.empty() ? std::nullopt : AppCache::appWebFolder(appName, relName)) {
        const auto own = *web / "_vantoro" / (name + ".jpg");
        std::error_code error;
        if (std::filesystem::is_regular_file(own, error)) return own.string();
    }
    return bundleImage(name);
}

void VantoroDelegate::hideSplashTimer() {
    std::lock_guard lock(splashLock);
    if (!splashController) return;  // already gone: nothing to hide
    splashTimers_.push_back(RunLoop::after(kSplashSeconds, whileAlive([this] { hideSplashScreen(); })));
}

void VantoroDelegate::cancelSplashTimers() {
    std::lock_guard lock(splashLock);
    for (const auto timer : splashTimers_) RunLoop::cancel(timer);
    splashTimers_.clear();
}

void VantoroDelegate::hideSplashScreen() {
    std::shared_ptr<VantoroSplashController> splash;
    {
        std::lock_guard lock(splashLock);
        splash = std::move(splashController);
    }
    if (!splash) return;
    cancelSplashTimers();
    VTLog("hideSplashScreen");
    // The splash goes with the task, on the main thread where its views live.
    const auto swap = [this, splash] {
        if (window) {
            if (viewController) window->setRootViewController(viewController);
        }
        bStartup = false;
        postWhileAlive([this] {
            if (viewController) viewController->checkForWrongOrientation();
        });
    };
    if (RunLoop::isMainThread()) {
        swap();
    } else {
        postWhileAlive(swap);
    }
}

std::function<void()> VantoroDelegate::whileAlive(std::function<void()> task) const {
    return [alive = std::weak_ptr<const bool>(alive_), task = std::move(task)] {
        if (!alive.expired()) task();
    };
}

void VantoroDelegate::postWhileAlive(std::function<void()> task) {
    RunLoop::post(whileAlive(std::move(task)));
}

void VantoroDelegate::afterWhileAlive(double seconds, std::function<void()> task) {
    RunLoop::after(seconds, whileAlive(std::move(task)));
}

void VantoroDelegate::showMasterView() {
    std::lock_guard lock(splashLock);
    if (!splashController) {
        window->setRootViewController(viewController);
        return;
    }
    const auto view = viewController->view();
    view->setFrame(window->applicationFrame());
    window->addSubview(view);
    window->sendSubviewToBack(view);
}
