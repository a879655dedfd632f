// At the end of a run the delegate may go while tasks it queued, timed or handed out still wait:
// each must then do nothing. Each task leaves a log line when it runs, so one that runs on the
// freed delegate shows in every build (under AddressSanitizer its use of the delegate stops the
// case as well).
#include "core/app/LaunchOptions.h"
#include "core/app/VantoroDelegate.h"
#include "core/bridge/LocalAddress.h"
#include "core/config/AppConfig.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Threads.h"
#include "shell/ShippedBundle.h"
#include "testkit/LogCapture.h"
#include "testkit/LoopbackServer.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>

using platform::RunLoop;

namespace {

std::shared_ptr<AppConfig> updateOfType(int type) {
    auto config = std::make_shared<AppConfig>();
    config->appName = "demo";
    config->updateType = type;
    config->updateMessage = "new pages";
    return config;
}

struct PendingTask {
    std::string name;
    std::function<void(VantoroDelegate&)> leave;
    std::string sign;  // in the log line the task leaves when it runs
};

class DelegateEnd : public ::testing::TestWithParam<PendingTask> {
protected:
    void SetUp() override {
        RunLoop::useVirtualClock(true);
        bundle.write(1, "page");
        setLocalServerPort(0);
    }
    void TearDown() override {
        documents.finishWork();
        setLocalServerPort(58888);
    }

    testkit::TempDocuments documents;
    testkit::LoopbackServer services;
    tolbin::test::ShippedBundle bundle{documents.root() / "bundle", services};
};

TEST_P(DelegateEnd, ATaskLeftWaitingLeavesItsSignWhileTheDelegateLives) {
    VantoroDelegate delegate;
    const testkit::LogCapture log;
    GetParam().leave(delegate);
    ASSERT_TRUE(platform::Threads::joinAll(60));
    RunLoop::advance(120);
    EXPECT_TRUE(log.contains(GetParam().sign)) << "the task left no sign";
    ASSERT_TRUE(platform::Threads::joinAll(60));
}

TEST_P(DelegateEnd, ATaskLeftWaitingDoesNothingOnceTheDelegateHasGone) {
    auto delegate = std::make_unique<VantoroDelegate>();
    const testkit::LogCapture log;
    GetParam().leave(*delegate);
    ASSERT_TRUE(platform::Threads::joinAll(60));
    ASSERT_FALSE(log.contains(GetParam().sign)) << "the task ran while the delegate lived: the case tests nothing";
    delegate.reset();

    const std::size_t atTheEnd = log.lines().size();
    RunLoop::advance(120);
    const auto lines = log.lines();
    EXPECT_EQ(lines.size(), atTheEnd) << "a task of the delegate ran after it had gone: " << lines.back();
}

INSTANTIATE_TEST_SUITE_P(
    Tasks, DelegateEnd,
    ::testing::Values(
        PendingTask{"Launch", [](VantoroDelegate& d) { ASSERT_TRUE(d.applicationDidFinishLaunchingWithOptions({})); },
                    "VantoroSplashController viewDidLoad"},
        PendingTask{"UpdateToInstall", [](VantoroDelegate& d) { d.actOnDownloadedUpdate(updateOfType(1)); },
                    "The update will now be installed."},
        PendingTask{"UpdateToOffer", [](VantoroDelegate& d) { d.actOnDownloadedUpdate(updateOfType(3)); },
                    "Would you like to install now?"},
        PendingTask{"UpdateForThePage", [](VantoroDelegate& d) { d.actOnDownloadedUpdate(updateOfType(4)); },
                    "vantoro.device.update.available"},
        PendingTask{"PushMessage", [](VantoroDelegate& d) { d.applicationDidReceiveRemoteNotification({}); },
                    "applicationDidReceiveRemoteNotification: updating the messages"},
        // Without its update worker, whose end the case waits for while the main loop runs the resume.
        PendingTask{"BackInTheForeground",
                    [](VantoroDelegate& d) {
                        platform::Threads::refuseStartsForTesting(true);
                        d.applicationWillEnterForeground();
                        platform::Threads::refuseStartsForTesting(false);
                    },
                    "vantoro.device.resume"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
