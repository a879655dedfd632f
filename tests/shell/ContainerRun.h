#pragma once

#include "core/app/LaunchOptions.h"
#include "core/bridge/LocalAddress.h"
#include "platform/runtime/Threads.h"
#include "platform/ui/AlertView.h"
#include "shell/AppDelegate.h"
#include "shell/Subsystems.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tolbin::test {

// Launches the delegate; stand-in commands a test gives are registered over the container's own,
// which the delegate would otherwise register again as it launches.
inline bool launchWithStandIns(AppDelegate& delegate, const LaunchOptions& options,
                               const std::function<void()>& registerStandIns) {
    if (!registerStandIns) return delegate.applicationDidFinishLaunchingWithOptions(options);
    registerSubsystems();
    registerStandIns();
    return delegate.VantoroDelegate::applicationDidFinishLaunchingWithOptions(options);
}

// The container's application delegate, started and stopped as the process would do it.
class ContainerRun {
public:
    // Each start takes a free port for the local server; the pages' addresses follow it.
    void start(const LaunchOptions& options = {}) {
        setLocalServerPort(0);
        delegate = std::make_unique<AppDelegate>();
        ASSERT_TRUE(launchWithStandIns(*delegate, options, registerStandIns));
    }

    // Lets the workers finish and the delegate go, as the process would at its end.
    void stop() {
        if (!delegate) return;
        EXPECT_TRUE(platform::Threads::joinAll(120));
        for (const auto& alert : platform::ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0);
        delegate.reset();
    }

    std::unique_ptr<AppDelegate> delegate;
    // Commands a test puts in place of the container's own.
    std::function<void()> registerStandIns;
};

}  // namespace tolbin::test
