/*
 * Drives the delegate's update flow against an installed app and a headless web view, with delays
 * passing on the run loop's virtual clock. The fixture installs a running app, stages a pending
 * bundle and gives the delegate and the web view the same config. A parameterized table crosses
 * update types 1 to 4, the user's opt-out and three moments (just downloaded, start with a pending
 * bundle, start without one). For each, it checks the alert, the page event and whether the
 * install runs. The install itself has to clear the page, replace the web files, keep the user's
 * pictures, clear the pending flag and reload the app.
 */
#include "core/app/VantoroDelegate.h"
#include "core/bridge/LocalAddress.h"
#include "core/bridge/VantoroWebView.h"
#include "core/config/AppConfig.h"
#include "core/views/VantoroViewController.h"
#include "platform/io/UserDefaults.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Threads.h"
#include "platform/ui/AlertView.h"
#include "platform/web/HeadlessWebEngine.h"
#include "testkit/InstallFixture.h"
#include "testkit/ScriptHarness.h"

using namespace installtest;
using platform::RunLoop;
using platform::ui::AlertView;

namespace {

// The install flow the update types start, with a headless web view for the page. Its delays
// pass on the run loop's virtual clock.
class UpdateFlowTest : public InstallFixture {
protected:
    UpdateFlowTest() {
        delegate.viewController = VantoroViewController::create();
        // The view must be built before webView() is read, or there is no main web view to hand
        // out.
        delegate.viewController->view();  // builds the main web view
        webView = delegate.webView();
        RunLoop::useVirtualClock(true);
    }

    // Runs what the main thread has been asked to do so far, and what those tasks queued in
    // turn (a page injection is one more hop).
    void runPostedTasks() {
        // Each hop posts a sentinel and pumps until it has run. The first hop drains what was
        // queued earlier; the second drains what those tasks queued, such as a page injection. The
        // real-time limit is 30 per hop.
        for (int hop = 0; hop < 2; ++hop) {
            bool reached = false;
            RunLoop::post([&] { reached = true; });
            ASSERT_TRUE(RunLoop::pumpUntilRealTime([&] { return reached; }, 30));
        }
    }

    bool pageToldOfUpdate() {
        return std::any_of(scripts().begin(), scripts().end(), [](const std::string& script) {
            // The event name is matched inside single quotes, as it appears as a script string.
            return script.find("'vantoro.device.update.available'") != std::string::npos;
        });
    }

    // The install runs 1 s after the alert, clears the page, pauses and ends by running the
    // application again.
    void waitForInstallAndRun() {
        // Skips the install's delays, waits for its worker, then runs the page loads it posted to
        // the main thread.
        RunLoop::advance(kInstallWaits);
        ASSERT_TRUE(platform::Threads::joinAll(60));
        runPostedTasks();
        // The reload address is built from app name and release, shop and 1.0.
        EXPECT_EQ(loads(), (std::vector<std::string>{"about:blank", localRoot() + "/shop/1.0/index.html"}));
    }

    void startWithPendingUpdate(const std::shared_ptr<AppConfig>& config) {
        installRunningApp();
        // The staged bundle replaces index.html; its config names the same app and release the
        // test configs use.
        stagePendingUpdate({{"index.html", "new page"}}, ZipMaker::minizip,
                           "<APPCONFIG><CONFIG appname=\"shop\" release=\"1.0\"/>"
                           "<BUNDLE version=\"2\" bundleURL=\"http://127.0.0.1:9/shop.zip\"/></APPCONFIG>");
        // The delegate and the web view get the same config object, which the "No" test relies on.
        delegate.setConfig(config);
        webView->setConfig(config);
    }

    std::shared_ptr<AppConfig> configWith(int updateType, const std::string& message) {
        auto config = std::make_shared<AppConfig>();
        config->appName = "shop";
        config->relName = "1.0";
        config->updateType = updateType;
        config->updateMessage = message;
        return config;
    }

    const std::vector<std::string>& scripts() { return webView->headless()->evaluatedScripts(); }
    const std::vector<std::string>& loads() { return webView->headless()->loadedURLs(); }

    VantoroDelegate delegate;
    std::shared_ptr<VantoroWebView> webView;
};

TEST_F(UpdateFlowTest, PageIsToldOfTheUpdateWithItsMessageIntact) {
    // The message mixes quotes, a newline, a closing script tag, U+2028 and a backslash. Each of
    // these must come out of the injected script unchanged.
    const std::string message = "It's \"new\"\n</script>\u2028 \\ done";

    delegate.notifyAppForInstall(configWith(4, message));

    // Waits for the first evaluated script and then runs the last one in a script harness, which
    // must not throw and must raise exactly one event.
    ASSERT_TRUE(RunLoop::pumpUntilRealTime([&] { return !scripts().empty(); }, 30));
    testkit::ScriptHarness page;
    const auto result = page.evaluate(scripts().back());
    ASSERT_FALSE(result.threw) << result.text;
    ASSERT_EQ(page.events().size(), 1u);
    EXPECT_EQ(page.events()[0].name, "vantoro.device.update.available");
    EXPECT_EQ(page.events()[0].fields["message"], message);
}

TEST_F(UpdateFlowTest, InstallWorkerClearsThePageInstallsThenRunsTheApplication) {
    startWithPendingUpdate(configWith(1, ""));

    // Starts the install directly, with no alert in between.
    delegate.startInstallation();
    waitForInstallAndRun();

    EXPECT_EQ(read(web / "index.html"), "new page");
    // The user's picture in the web folder survives the replacement of the page files.
    EXPECT_EQ(read(web / "_pictures" / "photo.jpg"), "user photo");
    EXPECT_FALSE(AppCache::hasPendingUpdate(data));
}

// When the update types act, and what the user and the page see.
enum class Moment { downloaded, startWithPending, startWithoutPending };

struct UpdateCase {
    int updateType;
    bool optedOut;
    Moment moment;
};

std::string caseName(const UpdateCase& c) {
    const char* moments[] = {"Downloaded", "StartWithPending", "StartWithoutPending"};
    // Indexes moments by the enum's value, so the array must follow the enum's order. For example,
    // type 3 opted out and just downloaded gives "Type3OptedOutDownloaded".
    return "Type" + std::to_string(c.updateType) + (c.optedOut ? "OptedOut" : "") + moments[static_cast<int>(c.moment)];
}

// The defaults mean no alert, no page event and no install.
struct Expected {
    std::string alertMessage;  // empty: no alert
    std::vector<std::string> buttons;
    bool pageEvent = false;
    bool installs = false;
};

const std::string kMessage = "Faster maps";

Expected expectedFor(const UpdateCase& c) {
    const std::string description = "Description of update:\n" + kMessage + "\n\n";
    // Without a pending bundle, no type does anything.
    if (c.moment == Moment::startWithoutPending) return {};
    // At start only types 1 and 2 install, with different wording; types 3 and 4 wait.
    if (c.moment == Moment::startWithPending) {
        if (c.updateType == 1) return {description + "The update will now be installed.", {"OK"}, false, true};
        if (c.updateType == 2) return {description + "The update was just installed.", {"OK"}, false, true};
        return {};
    }
    // Just downloaded: type 1 installs after an OK alert. Type 3 asks YES/No unless the user opted
    // out, in which case it tells the page like type 4. Type 2 does nothing until the next start.
    // Opt-out matters only for type 3 here.
    switch (c.updateType) {
        case 1: return {description + "The update will now be installed.", {"OK"}, false, true};
        case 3:
            if (!c.optedOut) return {description + "Would you like to install now?", {"YES", "No"}, false, false};
            return {"", {}, true, false};
        case 4: return {"", {}, true, false};
        default: return {};
    }
}

std::vector<UpdateCase> allUpdateCases() {
    std::vector<UpdateCase> cases;
    // 4 types × 2 opt-out values × 3 moments give 24 cases.
    for (int type = 1; type <= 4; ++type) {
        for (bool optedOut : {false, true}) {
            for (Moment moment : {Moment::downloaded, Moment::startWithPending, Moment::startWithoutPending}) {
                cases.push_back({type, optedOut, moment});
            }
        }
    }
    return cases;
}

class UpdateTypeTable : public UpdateFlowTest, public ::testing::WithParamInterface<UpdateCase> {};

TEST_P(UpdateTypeTable, ShowsTheRightAlertOrPageEventAndInstallsOnlyWhenItShould) {
    const UpdateCase& c = GetParam();
    const Expected expected = expectedFor(c);
    const auto config = configWith(c.updateType, kMessage);
    startWithPendingUpdate(config);
    // Removing the staged zip leaves no pending bundle for the start.
    if (c.moment == Moment::startWithoutPending) fs::remove(data / "newbundle.zip");
    // The opt-out is read under the key appName + ".optout", with "shop" as the app name.
    platform::UserDefaults::standard().setBool("shop.optout", c.optedOut);

    if (c.moment == Moment::downloaded) {
        delegate.actOnDownloadedUpdate(config);
    } else {
        // Only the start path reports whether it will install, and that must match the
        // expectation.
        EXPECT_EQ(delegate.installPendingUpdate(config), expected.installs);
    }
    runPostedTasks();

    const auto alerts = AlertView::visibleAlerts();
    if (expected.alertMessage.empty()) {
        EXPECT_TRUE(alerts.empty());
    } else {
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0]->title(), "Application Update");
        EXPECT_EQ(alerts[0]->message(), expected.alertMessage);
        EXPECT_EQ(alerts[0]->buttonTitles(), expected.buttons);
    }
    EXPECT_EQ(pageToldOfUpdate(), expected.pageEvent);
    if (expected.installs) {
        waitForInstallAndRun();
        EXPECT_EQ(read(web / "index.html"), "new page");
    } else {
        // Lets the install delays pass anyway, to prove nothing was loaded and the old page
        // stayed.
        RunLoop::advance(kInstallWaits);
        EXPECT_TRUE(loads().empty());
        EXPECT_EQ(read(web / "index.html"), "old page");
    }
}

// Names each instance with caseName, so a failure names its type, opt-out and moment.
INSTANTIATE_TEST_SUITE_P(Types, UpdateTypeTable, ::testing::ValuesIn(allUpdateCases()),
                         [](const auto& info) { return caseName(info.param); });

TEST_F(UpdateFlowTest, AnsweringYesInstallsWithoutASecondAlert) {
    const auto config = configWith(3, kMessage);
    startWithPendingUpdate(config);
    delegate.promptUserForInstall(config);
    ASSERT_EQ(AlertView::visibleAlerts().size(), 1u);

    // Button 0 is "YES"; the install must follow without a second alert.
    ASSERT_TRUE(AlertView::visibleAlerts()[0]->pressButton(0));
    runPostedTasks();

    EXPECT_TRUE(AlertView::visibleAlerts().empty());
    waitForInstallAndRun();
    EXPECT_EQ(read(web / "index.html"), "new page");
}

TEST_F(UpdateFlowTest, AnsweringNoLeavesTheUpdateToThePage) {
    const auto config = configWith(3, kMessage);
    startWithPendingUpdate(config);
    delegate.promptUserForInstall(config);

    // Button 1 is "No". The delegate's config becomes type 4, the web view shares that same
    // object, the page is told, and the pending bundle is kept.
    ASSERT_TRUE(AlertView::visibleAlerts()[0]->pressButton(1));
    runPostedTasks();

    EXPECT_EQ(delegate.config()->updateType, 4);
    EXPECT_EQ(webView->config(), delegate.config());
    EXPECT_TRUE(pageToldOfUpdate());
    EXPECT_TRUE(AppCache::hasPendingUpdate(data));
    EXPECT_EQ(read(web / "index.html"), "old page");
}

}  // namespace
