// At the end of a run the delegate may go while tasks it queued, timed or handed out still wait:
// each must then do nothing (under AddressSanitizer a use of the freed delegate stops the case).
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

TEST_P(DelegateEnd, ATaskLeftWaitingDoesNothingOnceTheDelegateHasGone) {
    auto delegate = std::make_unique<VantoroDelegate>();
    GetParam().leave(*delegate);
    ASSERT_TRUE(platform::Threads::joinAll(60));
    delegate.reset();

    const testkit::LogCapture log;
    RunLoop::advance(120);
    EXPECT_TRUE(log.lines().empty()) << "a task of the delegate ran after it had gone: " << log.lines().front();
}

INSTANTIATE_TEST_SUITE_P(
    Tasks, DelegateEnd,
    ::testing::Values(
        PendingTask{"Launch", [](VantoroDelegate& d) { ASSERT_TRUE(d.applicationDidFinishLaunchingWithOptions({})); }},
        PendingTask{"UpdateToInstall", [](VantoroDelegate& d) { d.actOnDownloadedUpdate(updateOfType(1)); }},
        PendingTask{"UpdateToOffer", [](VantoroDelegate& d) { d.actOnDownloadedUpdate(updateOfType(3)); }},
        PendingTask{"UpdateForThePage", [](VantoroDelegate& d) { d.actOnDownloadedUpdate(updateOfType(4)); }},
        PendingTask{"PushMessage", [](VantoroDelegate& d) { d.applicationDidReceiveRemoteNotification({}); }},
        PendingTask{"BackInTheForeground", [](VantoroDelegate& d) { d.applicationWillEnterForeground(); }}),
    [](const auto& info) { return info.param.name; });

}  // namespace
