// The application object hands the window's lifecycle and the system's memory warnings to the
// delegate, on the headless backend; remote-control events reach the player screen's buttons,
// and the data folder names the running instance.
#include "core/app/LaunchOptions.h"
#include "core/app/VantoroDelegate.h"
#include "core/bridge/LocalAddress.h"
#include "core/views/VantoroViewController.h"
#include "platform/runtime/Notifications.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Threads.h"
#include "platform/ui/ApplicationState.h"
#include "platform/ui/RemoteControls.h"
#include "platform/io/Http.h"
#include "shell/VTApplication.h"
#include "testkit/LoopbackServer.h"
#include "testkit/RecordingPlayerScreen.h"
#include "testkit/TempDocuments.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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

TEST_F(VTApplicationTest, EachRemoteControlSubtypeWorksItsButtonAndOthersAreIgnored) {
    VTApplication application(delegate);
    auto screen = std::make_shared<testkit::RecordingPlayerScreen>();
    struct Case {
        int subtype;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {platform::ui::RemoteControlPlay, {"onPlay"}},
        {platform::ui::RemoteControlPause, {"onPlay"}},
        {platform::ui::RemoteControlStop, {"onStop"}},
        {platform::ui::RemoteControlTogglePlayPause, {"onPlay"}},
        {platform::ui::RemoteControlNextTrack, {"onNext"}},
        {platform::ui::RemoteControlPreviousTrack, {"onPrev"}},
        {0, {}},
        {99, {}},
        {106, {}},  // seeking, which the screen has no button for
    };
    delegate.viewController->setPlayerView(screen);
    for (const auto& c : cases) {
        screen->calls.clear();
        application.remoteControlReceivedWithEvent(c.subtype);
        EXPECT_EQ(screen->calls, c.calls) << "subtype " << c.subtype;
    }
}

TEST_F(VTApplicationTest, RemoteControlsWithoutAPlayerScreenDoNothing) {
    VTApplication application(delegate);
    application.remoteControlReceivedWithEvent(platform::ui::RemoteControlPlay);
    delegate.viewController.reset();
    application.remoteControlReceivedWithEvent(platform::ui::RemoteControlNextTrack);
}

// The quit while a worker waits on something no cut transfer ends, from the moment the quit is
// asked for 2.5 s, longer than the quit may take. The process ends as the quit ends it.
void quitWhileAWorkerWaits(VantoroDelegate& delegate) {
    setLocalServerPort(0);
    VTApplication application(delegate);
    platform::RunLoop::post([] {
        platform::Threads::detach([] { std::this_thread::sleep_for(std::chrono::milliseconds(2500)); }, "waiter");
        platform::RunLoop::quit();
    });
    std::_Exit(application.run({}));
}

// The quit gives its workers a short wind-down and then ends without them: a worker that still
// waits after it, on anything, does not hold the exit up. The quit says so before it ends.
TEST_F(VTApplicationTest, AWorkerStillWaitingAfterTheWindDownDoesNotHoldTheQuit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(quitWhileAWorkerWaits(delegate), ::testing::ExitedWithCode(0), "workers still running at exit");
}

// The quit while a worker waits on a transfer whose server holds its answer for a minute: the quit
// cuts the transfer, the worker ends within the wind-down and the run ends as it should. The
// process ends with 7 when the worker's transfer was cut and the run returned.
void quitWhileAWorkerTransfers(VantoroDelegate& delegate) {
    setLocalServerPort(0);
    testkit::LoopbackServer slow;
    slow.handle("/held", [](const testkit::ReceivedRequest&, testkit::CannedReply& reply) {
        std::this_thread::sleep_for(std::chrono::seconds(60));
        reply = testkit::CannedReply(200, "late");
    });
    std::atomic<bool> cut = false;
    VTApplication application(delegate);
    platform::RunLoop::post([&] {
        platform::Threads::detach(
            [&] {
                platform::HttpRequest request;
                request.url = slow.url("/held");
                cut = !platform::Http::send(request).ok();
            },
            "transfer");
        platform::RunLoop::quit();
    });
    const int status = application.run({});
    std::_Exit(status == EXIT_SUCCESS && cut ? 7 : 8);
}

TEST_F(VTApplicationTest, TheQuitCutsTheTransfersItsWorkersWaitOn) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(quitWhileAWorkerTransfers(delegate), ::testing::ExitedWithCode(7), "");
}

// Every spelling of a data folder names the same instance, and the name is one the bus takes.
TEST(InstanceIdTest, OneValidNamePerDataFolder) {
    testkit::TempDocuments documents;
    const auto folder = documents.root() / "data";
    std::filesystem::create_directories(folder / "sub");
    const std::string id = VTApplication::instanceId(folder);
    EXPECT_TRUE(g_application_id_is_valid(id.c_str())) << id;
    EXPECT_EQ(VTApplication::instanceId(folder / ""), id);
    EXPECT_EQ(VTApplication::instanceId(folder / "sub" / ".."), id);
    EXPECT_EQ(VTApplication::instanceId(folder / "." / "not-yet" / ".."), id);
    EXPECT_EQ(VTApplication::instanceId(documents.root() / "new" / ""), VTApplication::instanceId(documents.root() / "new"));
    EXPECT_NE(VTApplication::instanceId(documents.root() / "other"), id);
    // Relative to the working folder: the same folder, the same name.
    const auto workingFolder = std::filesystem::current_path();
    std::filesystem::current_path(documents.root());
    EXPECT_EQ(VTApplication::instanceId("data"), id);
    std::filesystem::current_path(workingFolder);
}

}  // namespace
