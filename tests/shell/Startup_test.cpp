// Start-up decisions on the headless view layer: what runs, what is installed, and when.
#include "core/app/LaunchOptions.h"
#include "core/bridge/LocalAddress.h"
#include "core/bridge/VantoroWebView.h"
#include "core/config/AppDefaultsKey.h"
#include "platform/io/Files.h"
#include "platform/io/UserDefaults.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Threads.h"
#include "platform/ui/AlertView.h"
#include "platform/web/HeadlessWebEngine.h"
#include "shell/AppDelegate.h"
#include "shell/ShippedBundle.h"
#include "testkit/LoopbackServer.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using tolbin::test::ShippedBundle;

namespace {

// Remembers the login screen's question instead of showing the screen.
class LoginRecordingDelegate : public AppDelegate {
public:
    // Stores each haveConfig flag it is handed, in call order, so a test can check that one login
    // question came per launch and what it said.
    void handleLogin(bool haveConfig) override { logins.push_back(haveConfig); }
    std::vector<bool> logins;
};

// Members are built in declaration order and bundle needs documents.root() and services, so those
// two must stay declared above it; each test gets its own temporary documents folder and loopback
// server.
class StartupTest : public ::testing::Test {
protected:
    // Waits for every thread before the fixture's folders and server go away, then puts back port
    // 58888, which launch replaced with 0.
    void TearDown() override {
        EXPECT_TRUE(platform::Threads::joinAll(60));
        setLocalServerPort(58888);
    }

    // Launches and runs the main loop until the update worker is done.
    void launch(VantoroDelegate& delegate, const LaunchOptions& options = {}) {
        // The port is set to 0 before each launch; startPage and the test-link URLs read
        // localServerPort() afterwards, so they follow whatever port the launch leaves rather than
        // a fixed number.
        setLocalServerPort(0);
        ASSERT_TRUE(delegate.applicationDidFinishLaunchingWithOptions(options));
        // An ASSERT inside this helper returns only from launch, not from the calling test, so the
        // test's own EXPECTs still run after a timed-out launch.
        ASSERT_TRUE(platform::RunLoop::pumpUntilRealTime([&] { return delegate.httpServer != nullptr; }, 60));
        // Once the local server exists, the update worker started by the launch is waited for
        // before the run loop is drained.
        ASSERT_TRUE(platform::Threads::joinAll(60));
        // The workers may end before the main thread has run what they posted (such as the
        // start of the application); tasks run in order, so a last one marks them all done.
        bool drained = false;
        platform::RunLoop::post([&drained] { drained = true; });
        ASSERT_TRUE(platform::RunLoop::pumpUntilRealTime([&drained] { return drained; }, 60));
    }

    // Gives an empty list both when no web view was made and when the headless view loaded
    // nothing, so callers cannot tell these two apart.
    std::vector<std::string> loadedURLs(const VantoroDelegate& delegate) const {
        const auto webView = delegate.webView();
        return webView ? webView->headless()->loadedURLs() : std::vector<std::string>{};
    }

    std::string startPage() const {
        return "http://localhost:" + std::to_string(localServerPort()) + "/demo.test/1.0/index.html";
    }

    // For example dataFolder("pushed.app", "2.0") is <documents>/pushed.app/2.0; a release there
    // counts as installed once it holds an appconfig.xml.
    fs::path dataFolder(const std::string& app, const std::string& rel) const {
        return documents.documents() / app / rel;
    }

    testkit::TempDocuments documents;
    testkit::LoopbackServer services;
    ShippedBundle bundle{documents.root() / "bundle", services};
};

TEST_F(StartupTest, FailedFirstInstallIsTriedAgainAtTheNextStart) {
    // Version 3 is written without its index page, so the first launch installs nothing and must
    // leave no trace in the user defaults.
    bundle.write(3, "broken", 4, /*withIndex=*/false);
    {
        AppDelegate delegate;
        launch(delegate);
        EXPECT_TRUE(loadedURLs(delegate).empty()) << "nothing installed, nothing to run";
    }
    // The first delegate is gone but the defaults persist; with neither appName nor versionCode
    // recorded, the next start does not see version 3 as installed.
    auto& defaults = platform::UserDefaults::standard();
    EXPECT_FALSE(defaults.hasKey(AppDefaultsKey::appName));
    EXPECT_FALSE(defaults.hasKey(AppDefaultsKey::versionCode));

    // The same version 3, now complete: because nothing was recorded, the launch installs it
    // instead of skipping a version it already knows.
    bundle.write(3, "mended");
    AppDelegate delegate;
    launch(delegate);
    EXPECT_EQ(loadedURLs(delegate), std::vector<std::string>{startPage()});
    EXPECT_EQ(defaults.stringForKey(AppDefaultsKey::appName), "demo.test");
    EXPECT_EQ(defaults.integerForKey(AppDefaultsKey::versionCode), 3);
}

TEST_F(StartupTest, FailedReinstallOfANewerShippedPackageIsTriedAgainAtTheNextStart) {
    // Version 3 installs and records versionCode 3; its files include first-only.txt.
    bundle.write(3, "first");
    {
        AppDelegate delegate;
        launch(delegate);
    }
    // A broken version 4 makes the reinstall fail; version 3 must keep running with its files
    // untouched and versionCode still 3, so the next start sees 4 as new again.
    bundle.write(4, "broken", 4, /*withIndex=*/false);
    {
        AppDelegate delegate;
        launch(delegate);
        EXPECT_EQ(loadedURLs(delegate), std::vector<std::string>{startPage()}) << "the installed package still runs";
    }
    const fs::path web = documents.documents() / "VantoroCache" / "demo.test" / "1.0";
    EXPECT_TRUE(fs::exists(web / "first-only.txt"));
    EXPECT_EQ(platform::UserDefaults::standard().integerForKey(AppDefaultsKey::versionCode), 3);

    // Version 4 complete: the retry replaces the folder's content, so second-only.txt appears and
    // versionCode becomes 4.
    bundle.write(4, "second");
    AppDelegate delegate;
    launch(delegate);
    EXPECT_TRUE(fs::exists(web / "second-only.txt"));
    EXPECT_EQ(platform::UserDefaults::standard().integerForKey(AppDefaultsKey::versionCode), 4);
}

TEST_F(StartupTest, SecondUpdateWorkerWaitsUntilTheFirstIsDone) {
    bundle.write(1, "first");
    AppDelegate delegate;
    launch(delegate);

    std::mutex mutex;
    std::vector<std::string> sequence;
    // Each handler records its label under the mutex, since requests may be handled on other
    // threads, and answers 404 so every check ends with nothing to update.
    const auto record = [&](const char* check) {
        return [&, check](const testkit::ReceivedRequest&, testkit::CannedReply& response) {
            std::lock_guard lock(mutex);
            sequence.push_back(check);
            response.status = 404;
        };
    };
    services.handle("/config/tapzen.app", record("pay"));
    services.handle("/config/demo.test", record("app"));

    // Both workers start back to back with no wait between them; the second must hold until the
    // first ends, or the labels would interleave.
    delegate.startUpdateWorker();
    delegate.startUpdateWorker();
    ASSERT_TRUE(platform::Threads::joinAll(60));
    std::lock_guard lock(mutex);
    // Each run checks the payment application, then the running one; runs never interleave.
    EXPECT_EQ(sequence, (std::vector<std::string>{"pay", "app", "pay", "app"}));
}

TEST_F(StartupTest, LaunchingPushNamesTheLastInstalledReleaseOfItsTarget) {
    bundle.write(1, "first");
    // Releases 1.0 and 2.0 get a configuration and so count as installed; 3.0 exists without one,
    // so the expected release is 2.0, not 3.0.
    for (const char* release : {"1.0", "2.0"}) {
        ASSERT_TRUE(platform::Files::writeAtomic(dataFolder("pushed.app", release) / "appconfig.xml", "<x/>"));
    }
    fs::create_directories(dataFolder("pushed.app", "3.0"));  // no configuration: not installed

    struct Case {
        nlohmann::json payload;
        std::string identifier;
        bool takesOver;
        std::string userKey;
    };
    // In order: a user key passed through; no user key, read as "-"; a bundle identifier other
    // than com.vantoro.tolbin, which does not take over; a target with no installed release; the
    // target ".."; and a payload without a target.
    const Case cases[] = {
        {{{"target", "pushed.app"}, {"userkey", "u-7"}}, "com.vantoro.tolbin", true, "u-7"},
        {{{"target", "pushed.app"}}, "com.vantoro.tolbin", true, "-"},
        {{{"target", "pushed.app"}, {"userkey", ""}}, "com.other.product", false, ""},
        {{{"target", "missing.app"}}, "com.vantoro.tolbin", false, ""},
        {{{"target", ".."}}, "com.vantoro.tolbin", false, ""},
        {{{"hidden", true}}, "com.vantoro.tolbin", false, ""},
    };
    for (const auto& c : cases) {
        // The identifier is changed and the bundle rewritten before each case, so each launch sees
        // that case's identifier.
        bundle.identifier = c.identifier;
        bundle.write(1, "first");
        AppDelegate delegate;
        // Only the launch call runs and the run loop is not pumped, so the fields checked below
        // are what the call itself set from the push payload.
        ASSERT_TRUE(delegate.applicationDidFinishLaunchingWithOptions({.url = {}, .remoteNotification = c.payload}));
        EXPECT_EQ(delegate.isProtocolHandler.load(), c.takesOver) << c.payload.dump();
        EXPECT_EQ(delegate.userKey, c.userKey) << c.payload.dump();
        if (c.takesOver) {
            EXPECT_EQ(delegate.appName, "pushed.app");
            EXPECT_EQ(delegate.relName, "2.0");
            EXPECT_EQ(delegate.pkgName, "PRODUCTION");
        } else {
            EXPECT_EQ(delegate.appName, "");
        }
        platform::RunLoop::resetForTests();  // the launch goes no further
    }
}

// Payloads come from outside: fields of any kind, or no object at all, are read by the flag and
// text rules of the configuration and never end the process.
TEST_F(StartupTest, HostileLaunchingPushPayloadsAreReadByTheFlagAndTextRules) {
    // Only release 1.0 of pushed.app is installed, so every case whose target is the text
    // pushed.app takes over.
    bundle.write(1, "first");
    ASSERT_TRUE(platform::Files::writeAtomic(dataFolder("pushed.app", "1.0") / "appconfig.xml", "<x/>"));
    struct Case {
        nlohmann::json payload;
        bool hidden;
        std::string userKey;
        bool takesOver;
    };
    // hidden reads true for 1, "true" and "YES" and false for "0", 0.0, an array or an object;
    // userkey 42 becomes "42", null or an object "-"; a non-text target or a payload that is not
    // an object takes nothing over, leaving hidden false and userKey empty.
    const Case cases[] = {
        {{{"target", "pushed.app"}, {"hidden", 1}}, true, "-", true},
        {{{"target", "pushed.app"}, {"hidden", "true"}}, true, "-", true},
        {{{"target", "pushed.app"}, {"hidden", "YES"}, {"userkey", 42}}, true, "42", true},
        {{{"target", "pushed.app"}, {"hidden", "0"}, {"userkey", nullptr}}, false, "-", true},
        {{{"target", "pushed.app"}, {"hidden", 0.0}}, false, "-", true},
        {{{"target", "pushed.app"}, {"hidden", nlohmann::json::array({1})}}, false, "-", true},
        {{{"target", "pushed.app"}, {"hidden", {{"a", 1}}}, {"userkey", {{"b", 2}}}}, false, "-", true},
        {{{"target", 7}, {"hidden", "no"}}, false, "", false},
        {{{"target", nlohmann::json::array({"pushed.app"})}}, false, "", false},
        {nlohmann::json::array({"target", "pushed.app"}), false, "", false},
        {"pushed.app", false, "", false},
        {42, false, "", false},
        {nullptr, false, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload.dump());
        AppDelegate delegate;
        ASSERT_TRUE(delegate.applicationDidFinishLaunchingWithOptions({.url = {}, .remoteNotification = c.payload}));
        EXPECT_EQ(delegate.bHiddenPush.load(), c.hidden);
        EXPECT_EQ(delegate.userKey, c.userKey);
        EXPECT_EQ(delegate.isProtocolHandler.load(), c.takesOver);
        EXPECT_EQ(delegate.appName, c.takesOver ? "pushed.app" : "");
        platform::RunLoop::resetForTests();  // the launch goes no further
    }
}

// lastApp and lastRel are set once and persist across both passes; only the second pass writes
// picked.app 5.0's configuration, so the login is asked with false and then with true.
TEST_F(StartupTest, TestContainerAsksForTheLoginAndStartsNoUpdateWorker) {
    bundle.write(1, "first");
    platform::UserDefaults::standard().setString(AppDefaultsKey::lastApp, "picked.app");
    platform::UserDefaults::standard().setString(AppDefaultsKey::lastRel, "5.0");
    for (const bool installed : {false, true}) {
        if (installed) {
            ASSERT_TRUE(platform::Files::writeAtomic(dataFolder("picked.app", "5.0") / "appconfig.xml", "<x/>"));
        }
        LoginRecordingDelegate delegate;
        delegate.isTestContainer = true;
        launch(delegate);
        EXPECT_EQ(delegate.logins, std::vector<bool>{installed});
        // A test container loads no page and leaves the shipped package unpacked, whether or not
        // the picked release is installed.
        EXPECT_TRUE(loadedURLs(delegate).empty());
        EXPECT_FALSE(fs::exists(documents.documents() / "demo.test")) << "the shipped application stays packed";
    }
}

TEST_F(StartupTest, TestLinkApplicationIsDownloadedAndRunOrReportedMissing) {
    bundle.write(1, "shipped");
    // The client services answer names linked.app release 2.0 in both passes; only the package
    // download differs.
    services.reply("/services/external/clientservices.aspx",
                   testkit::CannedReply(200, bundle.appConfig("linked.app", "2.0", 1, 4)));
    for (const bool served : {false, true}) {  // the package is missing, then there
        if (served) {
            const fs::path zip = documents.root() / "linked.zip";
            // The package route is registered only in the second pass, so in the first pass the
            // download has no registered reply.
            bundle.writePackage(zip, "linked");
            services.reply("/packages/linked.app.zip", testkit::CannedReply(200, *platform::Files::readFile(zip)));
        }
        AppDelegate delegate;
        delegate.isProtocolHandler = true;  // as a developer test link leaves it
        delegate.appName = "linked.app";
        delegate.relName = "2.0";
        delegate.pkgName = "QA";
        launch(delegate);

        // Read after launch has drained the run loop, so alerts raised during the launch are
        // already visible.
        const auto alerts = platform::ui::AlertView::visibleAlerts();
        if (served) {
            EXPECT_TRUE(alerts.empty());
            EXPECT_EQ(loadedURLs(delegate), std::vector<std::string>{"http://localhost:" +
                                                                     std::to_string(localServerPort()) +
                                                                     "/linked.app/2.0/index.html"});
        } else {
            ASSERT_EQ(alerts.size(), 1u);
            EXPECT_EQ(alerts.front()->title(), "Missing Application");
            EXPECT_EQ(alerts.front()->message(),
                      "Unable to retrieve application from the cloud. Verify that you pressed Runbeam in the Zentrik.");
            // Pressing the alert's first button must not start the application either.
            alerts.front()->pressButton(0);
            EXPECT_TRUE(loadedURLs(delegate).empty());
        }
        EXPECT_FALSE(fs::exists(documents.documents() / "demo.test")) << "the shipped application stays packed";
    }
}

// While the test link's package downloads, the main thread keeps serving the window: the
// service answers only once the main thread has run a task posted from the request.
TEST_F(StartupTest, TestLinkDownloadLeavesTheMainThreadFree) {
    bundle.write(1, "shipped");
    services.reply("/services/external/clientservices.aspx",
                   testkit::CannedReply(200, bundle.appConfig("linked.app", "2.0", 1, 4)));
    const fs::path zip = documents.root() / "linked.zip";
    bundle.writePackage(zip, "linked");
    const std::string package = *platform::Files::readFile(zip);
    std::atomic<bool> mainWasFree{false};
    services.handle("/packages/linked.app.zip", [&](const testkit::ReceivedRequest&, testkit::CannedReply& reply) {
        // The promise sits in a shared_ptr held by the posted task, so it stays alive if the
        // 30-second wait times out and the handler returns before the main thread runs the task.
        auto answered = std::make_shared<std::promise<void>>();
        auto future = answered->get_future();
        platform::RunLoop::post([answered] { answered->set_value(); });
        // Were the main thread blocked on this download, the task could not run, the wait would
        // time out and mainWasFree would stay false; the reply is sent either way so the launch
        // still completes.
        mainWasFree = future.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        reply = testkit::CannedReply(200, package, "application/zip");
    });

    AppDelegate delegate;
    delegate.isProtocolHandler = true;
    delegate.appName = "linked.app";
    delegate.relName = "2.0";
    delegate.pkgName = "QA";
    launch(delegate);
    EXPECT_TRUE(mainWasFree) << "the main thread waited for the download";
    EXPECT_EQ(loadedURLs(delegate).size(), 1u);
}

}  // namespace
