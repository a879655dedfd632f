// One container per data folder, on a real session bus (the test runs under dbus-run-session):
// this test process is the running instance, and a second launch is the real executable.
#include "core/app/CoreCommands.h"
#include "core/bridge/CommandRegistry.h"
#include "core/bridge/LocalAddress.h"
#include "core/bridge/PushNotificationCommand.h"
#include "core/bridge/VantoroWebView.h"
#include "core/config/AppDefaultsKey.h"
#include "core/views/VantoroViewController.h"
#include "platform/io/Files.h"
#include "platform/io/Keychain.h"
#include "platform/io/Paths.h"
#include "platform/io/UserDefaults.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Threads.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/GtkBackend.h"
#include "platform/ui/Window.h"
#include "shell/AppDelegate.h"
#include "shell/ContainerProcess.h"
#include "shell/ContainerRun.h"
#include "shell/ShippedBundle.h"
#include "shell/VTApplication.h"
#include "testkit/GtkTestSupport.h"
#include "testkit/LoopbackServer.h"
#include "testkit/NotificationServer.h"
#include "testkit/RecordingPlayerScreen.h"
#include "testkit/SessionBusClient.h"
#include "testkit/TempDocuments.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using tolbin::test::ContainerProcess;
using tolbin::test::pumpUntil;

namespace {

// What the test page told the probe, by kind ("page", "resume"); main thread only.
std::multimap<std::string, std::string> launchReports;

class LaunchProbe : public VantoroCommand {
public:
    void report(const Arguments& arguments, const Options&) { launchReports.emplace(arguments.at(0), arguments.at(1)); }
};

// When the notification command was asked to fetch the push messages (run loop clock).
std::vector<double> fetchTimes;

// Stands in for the notification command, which the device services bring.
class PushFetchCounter : public VantoroCommand, public PushNotificationCommand {
public:
    std::string strPushUser() const override { return ""; }
    void registerDevice(const std::optional<std::string>&, bool, const std::optional<std::string>&) override {}
    void updatePushNotifications() override { fetchTimes.push_back(platform::RunLoop::now()); }
};

std::string launchTestPage(const std::string&) {
    return R"HTML(<!DOCTYPE html><html><head><script src="_vantoro/vantoro.js"></script><script>
function report(kind, value) { Vantoro.exec('LaunchProbe', 'report', [kind, JSON.stringify(value)]); }
document.addEventListener('vantoro.notification.push.receive', function () {
    report('receive', Vantoro.notifications.map(function (note) { return note.id; }));
});
document.addEventListener('vantoro.device.resume', function () {
    report('resume', {queryString: Vantoro.device.queryString, lastPlaying: Vantoro.device.lastPlaying});
});
window.addEventListener('load', function () { report('page', location.href); });
</script></head><body>second launch</body></html>)HTML";
}

class SecondLaunchE2E : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tolbin::test::startGtk()) << "GTK needs a display (run under xvfb-run)";
        registerCoreCommands();
        CommandRegistry::registerClass<LaunchProbe>("LaunchProbe", {{"report", &LaunchProbe::report}});
        launchReports.clear();
        fetchTimes.clear();
        bundle.page = launchTestPage;
        bundle.write(7, "running");
    }

    void TearDown() override {
        if (delegate) {
            EXPECT_TRUE(platform::Threads::joinAll(120));
            for (const auto& alert : platform::ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0);
        }
        application.reset();
        delegate.reset();
        setLocalServerPort(58888);
    }

    // This process becomes the data folder's running instance and shows its page.
    void startRunningInstance(const std::function<void()>& registerStandIns = {}) {
        setLocalServerPort(0);
        delegate = std::make_unique<AppDelegate>();
        application = std::make_unique<VTApplication>(*delegate);
        ASSERT_EQ(application->registerInstance({}), VTApplication::Launch::Runs);
        ASSERT_TRUE(tolbin::test::launchWithStandIns(*delegate, {}, registerStandIns));
        ASSERT_TRUE(pumpUntil([] { return launchReports.count("page") > 0; })) << "the page never showed";
    }

    // A second launch with this data folder; its exit status.
    std::optional<int> launchAgain(const std::vector<std::string>& arguments) {
        std::vector<std::string> all{"--data-dir", documents.root().string()};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return ContainerProcess(all, bundleFolder(), errorLog()).exitStatus();
    }

    // As a window manager minimises and restores the window (Xvfb has none).
    void minimizeWindow(bool minimized) {
        tolbin::test::sendMinimized(platform::ui::gtkWindowOf(*delegate->window), minimized);
    }

    fs::path bundleFolder() const { return documents.root() / "bundle"; }
    // The start page of the shipped application that a launch with this data folder installs.
    static fs::path installedPage(const fs::path& dataFolder) {
        return dataFolder / "Documents" / "VantoroCache" / tolbin::test::ShippedBundle::kApp /
               tolbin::test::ShippedBundle::kRel / "index.html";
    }
    fs::path errorLog() const { return documents.root() / "second-launch.log"; }
    std::string errors() const { return platform::Files::readFile(errorLog()).value_or(""); }

    testkit::TempDocuments documents;
    testkit::LoopbackServer services;
    tolbin::test::ShippedBundle bundle{bundleFolder(), services};
    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<VTApplication> application;
};

TEST_F(SecondLaunchE2E, TheAddressReachesTheRunningInstanceAndItsResumeUnchanged) {
    startRunningInstance();
    minimizeWindow(true);
    ASSERT_TRUE(pumpUntil([&] { return bool(delegate->bInBackground); })) << "the minimise never reached the delegate";

    const std::string query = "x='1'&y=2";
    EXPECT_EQ(launchAgain({"tolbin-demo://open?" + query}), 0) << errors();
    ASSERT_TRUE(pumpUntil([&] { return delegate->urlQuery == query; })) << "the address never arrived";

    // The running instance presented its window; a window manager now restores it.
    minimizeWindow(false);
    ASSERT_TRUE(pumpUntil([] { return launchReports.count("resume") > 0; })) << "the page never resumed";
    const auto resume = nlohmann::json::parse(launchReports.find("resume")->second);
    EXPECT_EQ(resume["queryString"], query);
    EXPECT_EQ(resume["lastPlaying"], "");
}

TEST_F(SecondLaunchE2E, APushMessageReachesTheRunningInstanceAndIsFetchedASecondLater) {
    startRunningInstance(
        [] { CommandRegistry::registerClass<PushFetchCounter>(PushNotificationCommand::kClassName, {}); });

    const double handedOver = platform::RunLoop::now();
    EXPECT_EQ(launchAgain({"--push", R"({"userkey":"u1"})"}), 0) << errors();
    ASSERT_TRUE(pumpUntil([] { return !fetchTimes.empty(); })) << "the notification command was never asked to fetch";
    EXPECT_GE(fetchTimes.front() - handedOver, 1.0);
    EXPECT_EQ(delegate->urlQuery, "") << "no address came with it";
}

// The container's own notification command, a push user and the push service on the loopback
// server; the desktop's notification server records the banners.
TEST_F(SecondLaunchE2E, APushMessageForTheMinimisedInstanceShowsOneBannerAndReachesThePage) {
    testkit::NotificationServer desktop;
    bundle.withPush = true;
    bundle.write(7, "running");
    platform::UserDefaults::standard().setString(AppDefaultsKey::pushUser, "alice");
    ASSERT_TRUE(platform::Keychain::store(platform::Keychain::kDefaultService, AppDefaultsKey::pushPass, "pw"));
    // The service holds message 10 from the moment it sends the push.
    std::atomic<bool> pushed = false;
    std::atomic<int> fetches = 0;
    services.handle("/push/", [&](const testkit::ReceivedRequest& request, testkit::CannedReply& reply) {
        std::string messages;
        if (request.param("CMD") == "vtpush.getmessagesforuser") {
            messages = R"(<message id="9" message="Old news"/>)";
            if (pushed) messages += R"(<message id="10" message="Sale today"/>)";
            ++fetches;
        }
        reply = testkit::CannedReply(200, R"(<reply><function name="x" return="ok">)" + messages + "</function></reply>");
    });
    // Whether the page's list of messages held the message at some point.
    const auto pageListed = [](int id) {
        for (auto [report, end] = launchReports.equal_range("receive"); report != end; ++report) {
            const auto ids = nlohmann::json::parse(report->second, nullptr, false);
            if (ids.is_array() && std::find(ids.begin(), ids.end(), id) != ids.end()) return true;
        }
        return false;
    };

    startRunningInstance();
    // The device's registration fetches the messages there are, before the push.
    ASSERT_TRUE(pumpUntil([&] { return fetches > 0; })) << "the registration never fetched the messages";
    minimizeWindow(true);
    ASSERT_TRUE(pumpUntil([&] { return bool(delegate->bInBackground); })) << "the minimise never reached the delegate";

    pushed = true;
    EXPECT_EQ(launchAgain({"--push", R"({"aps":{"alert":"Sale today"},"userkey":"u1"})"}), 0) << errors();
    ASSERT_TRUE(pumpUntil([&] { return pageListed(10); })) << "the pushed message never reached the page";

    const auto banners = desktop.shown();
    ASSERT_EQ(banners.size(), 1u);
    EXPECT_EQ(banners[0].summary, tolbin::test::ShippedBundle::kApp);
    EXPECT_EQ(banners[0].body, "Sale today");
    EXPECT_EQ(banners[0].actions, (std::vector<std::string>{"default", "Open"})) << "a click would do nothing";

    // The application's state is the process's: restored, the next test starts in the foreground.
    minimizeWindow(false);
    EXPECT_TRUE(pumpUntil([&] { return !delegate->bInBackground; }));
}

TEST_F(SecondLaunchE2E, WithoutASessionBusALaunchRunsAloneAndSaysSo) {
    const fs::path otherFolder = documents.root() / "alone";
    ContainerProcess alone({"--data-dir", otherFolder.string(), "--port", "0"}, bundleFolder(), errorLog(),
                           ("unix:path=" + (documents.root() / "no-bus").string()).c_str());
    ASSERT_TRUE(pumpUntil([&] { return errors().find("no session bus: this launch runs alone") != std::string::npos; }))
        << errors();
    // It runs: its application gets installed in its own folder.
    EXPECT_TRUE(pumpUntil([&] { return fs::exists(installedPage(otherFolder)); }));
    alone.terminate();
    EXPECT_EQ(alone.exitStatus(), 0) << errors();
}

// The instance that owns a data folder clears what earlier runs left in its temporary folder;
// a launch that hands over to a running instance leaves that instance's files alone.
TEST_F(SecondLaunchE2E, OnlyTheInstanceThatRunsEmptiesTheTemporaryFolder) {
    startRunningInstance();
    const fs::path inUse = platform::Paths::temporary() / "in-use.txt";
    ASSERT_TRUE(platform::Files::writeAtomic(inUse, "in use"));
    EXPECT_EQ(launchAgain({"tolbin-demo://open?x=1"}), 0) << errors();
    EXPECT_TRUE(fs::exists(inUse)) << "the launch that handed over emptied the running instance's folder";

    const fs::path otherFolder = documents.root() / "other";
    const fs::path stale = otherFolder / "tmp" / "stale" / "body";
    ASSERT_TRUE(platform::Files::writeAtomic(stale, "left by an earlier run"));
    ContainerProcess other({"--data-dir", otherFolder.string(), "--port", "0"}, bundleFolder(), errorLog());
    // The folder is emptied before the process takes the end signal: a signal sent then would
    // kill it. Its installed application shows that it runs by then.
    ASSERT_TRUE(pumpUntil([&] { return fs::exists(installedPage(otherFolder)); })) << errors();
    EXPECT_TRUE(fs::is_empty(otherFolder / "tmp")) << errors();
    other.terminate();
    EXPECT_EQ(other.exitStatus(), 0) << errors();
}

TEST_F(SecondLaunchE2E, MediaKeysWorkThePlayerScreenFromStartUpOn) {
    startRunningInstance();
    auto screen = std::make_shared<testkit::RecordingPlayerScreen>();
    delegate->viewController->setPlayerView(screen);

    testkit::SessionBusClient client;
    for (const char* method : {"Next", "PlayPause", "Stop", "Previous"}) {
        client.call(testkit::SessionBusClient::playerName(), "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2.Player",
                    method);
    }
    EXPECT_EQ(screen->calls, (std::vector<std::string>{"onNext", "onPlay", "onStop", "onPrev"}));
}

}  // namespace
