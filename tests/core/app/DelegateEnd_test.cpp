// At the end of a run the delegate may go while tasks it queued, timed or handed out still wait:
// each must then do nothing. Each task leaves a log line when it runs, so one that runs on the
// freed delegate shows in every build (under AddressSanitizer its use of the delegate stops the
// case as well).
#include "core/app/LaunchOptions.h"
#include "core/app/VantoroDelegate.h"
#include "core/bridge/LocalAddress.h"
#include "core/config/AppConfig.h"
#include "platform/io/Files.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Threads.h"
#include "shell/ShippedBundle.h"
#include "testkit/BuildPaths.h"
#include "testkit/LogCapture.h"
#include "testkit/LoopbackServer.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <regex>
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

// Whatever the delegate queues or times for later runs through whileAlive, so that it does
// nothing once the delegate has gone: the cases above can only try the tasks they know of, this
// looks at every one its sources schedule. (postWhileAlive and afterWhileAlive wrap it.)
TEST(DelegateSources, ScheduleDeferredWorkOnlyWhileTheDelegateLives) {
    const std::regex scheduled(R"(RunLoop::(post|after|every)\s*\()");
    const std::regex guarded(R"(RunLoop::(post\s*\(|(after|every)\s*\([^,;()]*,)\s*whileAlive\()");
    std::vector<std::string> unguarded;
    std::size_t seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(testkit::paths::checkout() / "core" / "app")) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with("VantoroDelegate") || entry.path().extension() != ".cpp") continue;
        const std::string text = platform::Files::readFile(entry.path()).value_or("");
        for (auto call = std::sregex_iterator(text.begin(), text.end(), scheduled); call != std::sregex_iterator(); ++call) {
            ++seen;
            const auto at = text.begin() + call->position();
            if (std::regex_search(at, text.end(), guarded, std::regex_constants::match_continuous)) continue;
            const auto line = std::count(text.begin(), at, '\n') + 1;
            unguarded.push_back(name + ":" + std::to_string(line));
        }
    }
    EXPECT_GE(seen, 2u) << "the sources were not found: the case tests nothing";
    EXPECT_TRUE(unguarded.empty()) << "scheduled without whileAlive: " << ::testing::PrintToString(unguarded);
}

}  // namespace

