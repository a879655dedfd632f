#pragma once

#include "core/bridge/LocalAddress.h"
#include "platform/runtime/Threads.h"
#include "platform/ui/AlertView.h"
#include "shell/AppDelegate.h"

#include <gtest/gtest.h>

#include <memory>

namespace tolbin::test {

// The container's application delegate, started and stopped as the process would do it.
class ContainerRun {
public:
    // Each start takes a free port for the local server; the pages' addresses follow it.
    void start(const LaunchOptions& options = {}) {
        setLocalServerPort(0);
        delegate = std::make_unique<AppDelegate>();
        ASSERT_TRUE(delegate->applicationDidFinishLaunchingWithOptions(options));
    }

    // Lets the workers finish and the delegate go, as the process would at its end.
    void stop() {
        if (!delegate) return;
        EXPECT_TRUE(platform::Threads::joinAll(120));
        for (const auto& alert : platform::ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0);
        delegate.reset();
    }

    std::unique_ptr<AppDelegate> delegate;
};

}  // namespace tolbin::test
