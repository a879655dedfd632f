// The application object hands the window's lifecycle and the system's memory warnings to the
// delegate, on the headless backend.
#include "core/app/VantoroDelegate.h"
#include "core/views/VantoroViewController.h"
#include "platform/runtime/Notifications.h"
#include "platform/ui/ApplicationState.h"
#include "shell/VTApplication.h"
#include "testkit/TempDocuments.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

using platform::ui::ApplicationState;

namespace {

class VTApplicationTest : public ::testing::Test {
protected:
    VTApplicationTest() {
        delegate.viewController = VantoroViewController::create();
        delegate.viewController->view();  // builds the main web view
    }

    // The update worker a return starts uses the delegate: it ends before the delegate goes.
    void TearDown() override { docs.finishWork(); }

    testkit::TempDocuments docs;
    VantoroDelegate delegate;
};

TEST_F(VTApplicationTest, MinimiseAndRestoreReachTheDelegateWhileTheApplicationExists) {
    auto& state = ApplicationState::shared();
    {
        VTApplication application(delegate);
        state.setMainWindowMinimized(true);
        EXPECT_TRUE(delegate.bPaused);
        EXPECT_TRUE(delegate.bInBackground);
        state.setMainWindowMinimized(false);
        EXPECT_FALSE(delegate.bPaused);
        EXPECT_FALSE(delegate.bInBackground);
        EXPECT_TRUE(delegate.bWasBackground);
    }
    state.setMainWindowMinimized(true);
    EXPECT_FALSE(delegate.bInBackground) << "the delegate heard of it after the application went";
    state.setMainWindowMinimized(false);
}

TEST_F(VTApplicationTest, TheSystemsLowMemoryWarningsArePosted) {
    int warnings = 0;
    platform::Notifications::center().observe(platform::kApplicationDidReceiveMemoryWarningNotification, this,
                                              [&](const nlohmann::json&) { ++warnings; });
    GMemoryMonitor* system = g_memory_monitor_dup_default();
    ASSERT_NE(system, nullptr);
    {
        VTApplication application(delegate);
        g_signal_emit_by_name(system, "low-memory-warning", G_MEMORY_MONITOR_WARNING_LEVEL_LOW);
        g_signal_emit_by_name(system, "low-memory-warning", G_MEMORY_MONITOR_WARNING_LEVEL_CRITICAL);
    }
    g_signal_emit_by_name(system, "low-memory-warning", G_MEMORY_MONITOR_WARNING_LEVEL_LOW);
    EXPECT_EQ(warnings, 2);
    g_object_unref(system);
    platform::Notifications::center().removeObserver(this);
}

}  // namespace
