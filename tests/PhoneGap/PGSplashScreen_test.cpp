/*
 * Tests that the splash-screen plugin's hide and show act on the application delegate's window
 * through the run loop. The fixture starts the delegate on a virtual clock with a shipped bundle,
 * lets start-up's threads and queued work finish, and requires a splash controller to be showing.
 * Each test calls the plugin with empty arguments, then advances the run loop by zero to run what
 * the call queued. A separate test checks that a hide queued before the delegate is destroyed does
 * nothing.
 */
#include "PhoneGap/PGSplashScreen.h"
#include "core/app/LaunchOptions.h"
#include "core/app/VantoroDelegate.h"
#include "core/bridge/LocalAddress.h"
#include "core/views/VantoroSplashController.h"
#include "core/views/VantoroViewController.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Threads.h"
#include "platform/ui/Window.h"
#include "shell/ShippedBundle.h"
#include "testkit/LoopbackServer.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>

#include <memory>

using platform::RunLoop;

namespace {

class PGSplashScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        // With the virtual clock, queued work runs only when the test advances the loop, so each
        // test chooses when the swap happens.
        RunLoop::useVirtualClock(true);
        bundle.write(1, "page");
        setLocalServerPort(0);
        ASSERT_TRUE(delegate.applicationDidFinishLaunchingWithOptions({}));
        RunLoop::advance(0);
        // Work posted by start-up threads can reach the loop only after they finish, so the loop
        // is advanced a second time after the join.
        ASSERT_TRUE(platform::Threads::joinAll(60));
        RunLoop::advance(0);
        ASSERT_NE(delegate.splashController, nullptr) << "the splash shows after start-up";
    }

    void TearDown() override {
        documents.finishWork();
        // SetUp set the port to 0; it is put back to 58888 here so other tests are not affected.
        setLocalServerPort(58888);
    }

    testkit::TempDocuments documents;
    testkit::LoopbackServer services;
    tolbin::test::ShippedBundle bundle{documents.root() / "bundle", services};
    VantoroDelegate delegate;
    std::shared_ptr<PGSplashScreen> plugin = std::make_shared<PGSplashScreen>();
};

TEST_F(PGSplashScreenTest, HideSwapsTheSplashForTheApplicationOnTheMainThreadLater) {
    const auto splash = delegate.splashController;
    // hide returns with the splash still in place, because the swap only runs on a later run-loop
    // turn.
    plugin->hide({}, {});
    EXPECT_EQ(delegate.splashController, splash) << "the page's call does not wait for the swap";
    RunLoop::advance(0);
    EXPECT_EQ(delegate.splashController, nullptr);
    EXPECT_EQ(delegate.window->rootViewController(), delegate.viewController);
}

TEST_F(PGSplashScreenTest, ShowLeavesTheSplashAsItIs) {
    const auto splash = delegate.splashController;
    plugin->show({}, {});
    RunLoop::advance(0);
    EXPECT_EQ(delegate.splashController, splash);
    EXPECT_EQ(delegate.window->rootViewController(), splash);
}

// The swap is queued; the delegate may be gone by the time it runs.
TEST(PGSplashScreenLifetime, AHideQueuedBeforeTheDelegateWentDoesNothing) {
    RunLoop::useVirtualClock(true);
    testkit::TempDocuments documents;
    auto delegate = std::make_unique<VantoroDelegate>();
    // The plugin is a temporary that is released at the end of the statement, while the swap it
    // queued stays on the loop.
    std::make_shared<PGSplashScreen>()->hide({}, {});
    delegate.reset();
    // With no shared delegate left, the queued hide must find nothing to change; the test passes
    // if advancing the loop runs it without failing.
    ASSERT_EQ(VantoroDelegate::sharedDelegate(), nullptr);
    RunLoop::advance(0);
    documents.finishWork();
}

}  // namespace
