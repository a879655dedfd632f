// The splash screen from launch until it goes: its image, the 15 s timer after a run, and
// hiding from several threads.
#include "core/app/LaunchOptions.h"
#include "core/app/VantoroDelegate.h"
#include "core/bridge/LocalAddress.h"
#include "core/views/VantoroSplashController.h"
#include "core/views/VantoroViewController.h"
#include "platform/io/Bundle.h"
#include "platform/io/Files.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Threads.h"
#include "platform/ui/Window.h"
#include "shell/ShippedBundle.h"
#include "testkit/LogCapture.h"
#include "testkit/LoopbackServer.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;
using platform::RunLoop;

namespace {

class SplashTest : public ::testing::Test {
protected:
    // On the virtual clock, advance() moves time, so the 15 s splash timer passes without real
    // waiting.
    void SetUp() override { RunLoop::useVirtualClock(true); }

    // Waits for work on the temporary documents, then sets the local server port back to 58888 so
    // later tests do not inherit the 0 that launch() set.
    void TearDown() override {
        documents.finishWork();
        setLocalServerPort(58888);
    }

    // Launches on the virtual clock and runs the start-up until the update worker is done and
    // what it handed the main thread has run.
    void launch() {
        // Gives the start-up a shipped bundle with a page to load.
        bundle.write(1, "page");
        setLocalServerPort(0);
        ASSERT_TRUE(delegate.applicationDidFinishLaunchingWithOptions({}));
        // advance(0) runs what was posted to the main thread without moving the clock; the
        // start-up runs there, so viewController is set only after this call.
        RunLoop::advance(0);
        ASSERT_NE(delegate.viewController, nullptr) << "start-up never ran";
        // Waits for the worker threads, with a limit of 60, and fails if they are still running.
        ASSERT_TRUE(platform::Threads::joinAll(60));
        // Runs what the worker posted back to the main thread, such as putting up the splash.
        RunLoop::advance(0);
    }

    std::shared_ptr<platform::ui::View> masterView() const { return delegate.viewController->view(); }

    // Counts log lines that mention hideSplashScreen, which is only meaningful if the log writes
    // one such line per real swap.
    std::size_t swaps() const {
        const auto lines = log.lines();
        return std::count_if(lines.begin(), lines.end(),
                             [](const std::string& line) { return line.find("hideSplashScreen") != std::string::npos; });
    }

    // Only the master view is left in the window.
    void expectMasterAtTheRoot() {
        EXPECT_EQ(delegate.window->rootViewController(), delegate.viewController);
        const auto screen = masterView()->superview();
        ASSERT_NE(screen, nullptr);
        // The splash view must be gone from the screen view, leaving the master view as its only
        // subview.
        EXPECT_EQ(screen->subviews(), std::vector<std::shared_ptr<platform::ui::View>>{masterView()});
        EXPECT_FALSE(delegate.bStartup);
        EXPECT_EQ(delegate.splashController, nullptr);
    }

    testkit::TempDocuments documents;
    testkit::LoopbackServer services;
    tolbin::test::ShippedBundle bundle{documents.root() / "bundle", services};
    testkit::LogCapture log;
    VantoroDelegate delegate;
};

TEST_F(SplashTest, TheSplashCoversTheMasterViewUntilFifteenSecondsAfterTheRun) {
    launch();
    const auto splash = delegate.splashController;
    ASSERT_NE(splash, nullptr);
    EXPECT_EQ(delegate.window->rootViewController(), splash);
    EXPECT_TRUE(delegate.bStartup);
    // The screen view is found through the splash view's superview; the master view must already
    // sit in it.
    const auto screen = splash->view()->superview();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(masterView()->superview(), screen) << "the master view waits in the window";
    // front() is the bottom of the stack, so the master view lies under the splash.
    EXPECT_EQ(screen->subviews().front(), masterView()) << "behind the splash";

    // At 14.9 s the splash is still the root; another 0.2 s takes the clock past 15 s, when the
    // timer swaps.
    RunLoop::advance(14.9);
    EXPECT_EQ(delegate.window->rootViewController(), splash);
    RunLoop::advance(0.2);
    expectMasterAtTheRoot();
}

TEST_F(SplashTest, HidingFromTwoThreadsAndAgainSwapsOnce) {
    launch();
    const auto splash = delegate.splashController;
    ASSERT_NE(splash, nullptr);
    // Two concurrent calls; only one of them may perform the swap.
    std::thread first([&] { delegate.hideSplashScreen(); });
    std::thread second([&] { delegate.hideSplashScreen(); });
    first.join();
    second.join();
    // Runs the swap the threads queued on the main thread.
    RunLoop::advance(0);
    // A third call made after the swap has already happened.
    delegate.hideSplashScreen();
    // Passing 20 s lets the 15 s timer fire as well, so three calls and a timer still give one
    // swap.
    RunLoop::advance(20);  // the timer finds the splash gone
    EXPECT_EQ(swaps(), 1u);
    expectMasterAtTheRoot();
}

TEST_F(SplashTest, ATestContainerDropsTheSplashAtOnce) {
    // Set before launch so the start-up sees it and skips the timed splash.
    delegate.isTestContainer = true;
    launch();
    expectMasterAtTheRoot();
}

// At the end of a run the delegate may go while the swap it handed the main thread still waits.
TEST(SplashEnd, ASwapQueuedFromAWorkerLeavesADelegateThatHasGoneAlone) {
    RunLoop::useVirtualClock(true);
    testkit::TempDocuments documents;
    testkit::LoopbackServer services;
    tolbin::test::ShippedBundle bundle{documents.root() / "bundle", services};
    bundle.write(1, "page");
    setLocalServerPort(0);
    // Held by unique_ptr so the delegate can be destroyed while a task it queued is still waiting.
    auto delegate = std::make_unique<VantoroDelegate>();
    ASSERT_TRUE(delegate->applicationDidFinishLaunchingWithOptions({}));
    RunLoop::advance(0);
    ASSERT_TRUE(platform::Threads::joinAll(60));
    RunLoop::advance(0);
    ASSERT_NE(delegate->splashController, nullptr);

    // The worker only queues the swap; joining it and then resetting the delegate guarantees the
    // swap runs after the delegate is gone.
    std::thread worker([&] { delegate->hideSplashScreen(); });
    worker.join();
    delegate.reset();
    RunLoop::advance(1);  // under AddressSanitizer, a use of the freed delegate stops here
    // This test has no fixture, so it does the fixture's cleanup itself.
    documents.finishWork();
    setLocalServerPort(58888);
}

// Which image the splash shows, by how the container was opened and what is installed.
TEST(SplashImage, FollowsTheOpeningThenTheApplicationsOwnThenTheBundles) {
    testkit::TempDocuments documents;
    const fs::path full = documents.root() / "full";
    const fs::path bare = documents.root() / "bare";
    // "bare" has no images; "full" has all three that updateSplash can choose.
    ASSERT_TRUE(platform::Files::writeAtomic(bare / "Info.json", "{}"));
    ASSERT_TRUE(platform::Files::writeAtomic(full / "Info.json", "{}"));
    for (const char* name : {"splash_screen", "test_container_splash_screen", "orvine_configure"}) {
        ASSERT_TRUE(platform::Files::writeAtomic(full / (std::string(name) + ".jpg"), "jpeg"));
    }
    // The application's own copy lives under the documents cache, keyed by app name and release.
    const fs::path own = documents.documents() / "VantoroCache" / "demo.app" / "1.0" / "_vantoro" / "splash_screen.jpg";

    struct Case {
        const char* what;
        bool protocolHandler;
        bool orvine;
        bool ownCopy;
        bool bundleImages;
        fs::path expected;
    };
    // Without a protocol handler, the application's own copy wins over the bundle's. With one, the
    // test container image is used and the own copy is ignored; if that image is missing, the
    // result is none rather than the own copy.
    const Case cases[] = {
        {"the application's own first", false, false, true, true, own},
        {"else the bundle's", false, false, false, true, full / "splash_screen.jpg"},
        {"neither: none", false, false, false, false, {}},
        {"a test link: the test container's", true, false, true, true, full / "test_container_splash_screen.jpg"},
        {"configuring the companion", true, true, true, true, full / "orvine_configure.jpg"},
        {"a test link without the image: none", true, false, true, false, {}},
    };
    for (const auto& c : cases) {
        // Changes which folder counts as the main bundle's resources for this case.
        platform::Bundle::setMainResources(c.bundleImages ? full : bare);
        std::error_code ignored;
        // Starts each case without the own copy; the error is ignored because the file may not
        // exist.
        fs::remove(own, ignored);
        if (c.ownCopy) {
            ASSERT_TRUE(platform::Files::writeAtomic(own, "jpeg"));
        }
        // A new delegate for each case, so no earlier choice can carry over.
        VantoroDelegate delegate;
        delegate.appName = "demo.app";
        delegate.relName = "1.0";
        delegate.isProtocolHandler = c.protocolHandler;
        delegate.isOrvineInstall = c.orvine;
        // An empty expected path converts to an empty string, which stands for no image.
        EXPECT_EQ(delegate.updateSplash(), c.expected.string()) << c.what;
    }
}

}  // namespace
