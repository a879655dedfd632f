#include "core/app/SocialNetworkResume.h"
#include "core/app/VantoroDelegate.h"
#include "core/bridge/LocalAddress.h"
#include "core/bridge/VantoroWebView.h"
#include "core/companion/BookmarkConfig.h"
#include "core/config/AppCache.h"
#include "core/localserver/LocalServer.h"
#include "core/views/VantoroViewController.h"
#include "platform/io/Http.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Threads.h"
#include "platform/ui/AlertView.h"
#include "platform/web/HeadlessWebEngine.h"
#include "testkit/OffMainThread.h"
#include "testkit/LogCapture.h"
#include "testkit/RecordingPlayerScreen.h"
#include "testkit/ScriptHarness.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>

using platform::RunLoop;

namespace {

class LifecycleTest : public ::testing::Test {
protected:
    LifecycleTest() {
        delegate.viewController = VantoroViewController::create();
        delegate.viewController->view();  // builds the main web view
        webView = delegate.webView();
    }

    // The update worker a resume starts uses the delegate: it ends before the delegate goes.
    void TearDown() override { docs.finishWork(); }

    // Runs what is queued for the main thread, and what that queued in turn.
    void runPostedTasks() {
        for (int hop = 0; hop < 3; ++hop) {
            bool reached = false;
            RunLoop::post([&] { reached = true; });
            ASSERT_TRUE(RunLoop::pumpUntilRealTime([&] { return reached; }, 30));
        }
    }

    // Runs every script the page was sent, in a page that has the library's device object.
    testkit::ScriptHarness& runScriptsInPage() {
        page.evaluate("var Vantoro = {device: {}};");
        for (const auto& script : webView->headless()->evaluatedScripts()) page.evaluate(script);
        return page;
    }

    std::vector<std::string> eventNames() {
        std::vector<std::string> names;
        for (const auto& event : runScriptsInPage().events()) names.push_back(event.name);
        return names;
    }

    testkit::TempDocuments docs;
    testkit::LogCapture log;
    VantoroDelegate delegate;
    std::shared_ptr<VantoroWebView> webView;
    testkit::ScriptHarness page;
};

TEST_F(LifecycleTest, ATripToTheBackgroundAndBackSendsTheFourEventsInOrder) {
    delegate.applicationDidBecomeActive();  // no pause before it: nothing
    delegate.urlQuery = "before=1";
    delegate.urlPromoCode = "P";
    delegate.applicationWillResignActive();
    delegate.applicationDidEnterBackground();
    EXPECT_TRUE(delegate.bInBackground);
    EXPECT_EQ(delegate.urlQuery, "");
    EXPECT_EQ(delegate.urlPromoCode, "");
    delegate.applicationWillEnterForeground();
    EXPECT_TRUE(delegate.bWasBackground);
    delegate.applicationDidBecomeActive();
    runPostedTasks();
    ASSERT_TRUE(platform::Threads::joinAll(60));

    EXPECT_EQ(eventNames(), (std::vector<std::string>{"vantoro.device.pause", "vantoro.device.suspend",
                                                      "vantoro.device.continue", "vantoro.device.resume"}))
        << "resume comes from a timer after the return";
    EXPECT_FALSE(delegate.bPaused);
}

// The query comes from any address that opened the container: it reaches the page unchanged.
TEST_F(LifecycleTest, TheResumeCarriesTheOpeningQueryUnchanged) {
    const std::string query = "a='1'&b=\"2\"&c=back\\slash&d=\xE2\x80\xA8line';alert(1);//";
    delegate.applicationWillResignActive();
    delegate.applicationDidEnterBackground();
    delegate.applicationWillEnterForeground();
    ASSERT_TRUE(delegate.applicationHandleOpenURL("tolbin-demo://open?" + query));
    runPostedTasks();

    auto& harness = runScriptsInPage();
    ASSERT_EQ(harness.events().back().name, "vantoro.device.resume");
    const auto device = harness.global("Vantoro")["device"];
    EXPECT_EQ(device["queryString"], query);
    EXPECT_EQ(device["lastPlaying"], "");
    EXPECT_EQ(harness.global("alerted"), nullptr);
}

// The social network's session hears of every resume, with the address the network opened the
// container with while it was away.
TEST_F(LifecycleTest, TheSocialNetworksReturnAddressReachesItsSessionOnResume) {
    std::vector<std::string> handed;
    SocialNetworkResume::install([&](const std::string& address) { handed.push_back(address); });
    const std::string address = "fb4711://authorize#access_token=T&expires_in=60";
    for (const bool opened : {false, true}) {
        delegate.applicationWillResignActive();
        delegate.applicationDidEnterBackground();
        delegate.applicationWillEnterForeground();
        if (opened) delegate.applicationHandleOpenURL(address);
        runPostedTasks();
    }
    SocialNetworkResume::install({});
    EXPECT_EQ(handed, (std::vector<std::string>{"", address}));
}

TEST_F(LifecycleTest, TheServerIsDownInTheBackgroundAndBackOnItsPortAfter) {
    setLocalServerPort(0);
    delegate.httpServer = delegate.makeLocalServer();
    ASSERT_TRUE(delegate.httpServer->start());
    const int port = delegate.httpServer->port();
    setLocalServerPort(port);
    const auto reachable = [port] {
        platform::HttpRequest request;
        request.url = "http://127.0.0.1:" + std::to_string(port) + "/";
        request.timeoutSeconds = 10;
        return testkit::offMainThread([&] { return platform::Http::send(request); }).status != 0;
    };
    ASSERT_TRUE(reachable());

    delegate.applicationDidEnterBackground();
    EXPECT_FALSE(reachable());
    delegate.applicationWillEnterForeground();
    EXPECT_TRUE(reachable());
    EXPECT_EQ(delegate.httpServer->port(), port);
    runPostedTasks();
    ASSERT_TRUE(platform::Threads::joinAll(60));
    delegate.httpServer->stop();
    setLocalServerPort(58888);
}

// The player screen renews itself on the return, its last track reaches the page unchanged, and
// it stops playing when the container ends.
TEST_F(LifecycleTest, ThePlayerScreenTakesPartInTheLifecycle) {
    auto screen = std::make_shared<testkit::RecordingPlayerScreen>();
    screen->lastTrack = "Rock 'n' \"Roll\" \\ FM';alert(1);//";
    delegate.viewController->setPlayerView(screen);

    delegate.applicationDidEnterBackground();
    EXPECT_TRUE(screen->calls.empty());
    delegate.applicationWillEnterForeground();
    EXPECT_EQ(screen->calls, (std::vector<std::string>{"getAllCovers", "resetView", "repaint"}));
    runPostedTasks();
    ASSERT_TRUE(platform::Threads::joinAll(60));
    auto& harness = runScriptsInPage();
    EXPECT_EQ(harness.global("Vantoro")["device"]["lastPlaying"], screen->lastTrack);
    EXPECT_EQ(harness.global("alerted"), nullptr);

    screen->calls.clear();
    delegate.applicationWillTerminate();
    EXPECT_EQ(screen->calls, std::vector<std::string>{"stopCurrentPlayer"})
        << "nothing plays: no stop of the screen, but a paused or lingering player still ends";
    screen->calls.clear();
    screen->playing = true;
    delegate.applicationWillTerminate();
    EXPECT_EQ(screen->calls, (std::vector<std::string>{"onStop", "stopCurrentPlayer"}));
}

}  // namespace

namespace {

// The companion's list could not be saved (a folder stands where its file goes): the quit, with
// space again, saves it; a quit after a save that succeeded writes nothing.
TEST_F(LifecycleTest, TheQuitSavesABookmarkListThatCouldNotBeSaved) {
    const auto file = AppCache::documentsFolder() / BookmarkArchive::kFileName;
    delegate.isWebContainer = true;
    auto favourite = std::make_shared<Bookmark>();
    favourite->url = "http://starred.test/";
    favourite->isUserFav = true;
    delegate.addBookmark(favourite);
    std::filesystem::create_directories(file / "in-the-way");
    ASSERT_FALSE(delegate.saveBookmarks());
    runPostedTasks();
    for (const auto& alert : platform::ui::AlertView::visibleAlerts()) alert->pressButton(0);

    std::filesystem::remove_all(file);
    delegate.applicationWillTerminate();
    const auto saved = BookmarkArchive::read(file);
    ASSERT_TRUE(saved) << "the quit saved nothing";
    ASSERT_EQ(saved->size(), 1u);
    EXPECT_EQ((*saved)[0]->url, "http://starred.test/");

    std::filesystem::remove(file);
    delegate.applicationWillTerminate();
    EXPECT_FALSE(std::filesystem::exists(file)) << "nothing was left to save";
}

}  // namespace
