/*
 * Drives the VantoroCanvas bridge command the way a page does: each call is a simulated navigation
 * of the controller's web view to a bridge address, and the tests then inspect the VividCanvas
 * that results. SetUp switches the main resources to the built bundle, so the canvas scripts
 * define the Vantoro object that the tests read back. TearDown puts the earlier resources back
 * before the base fixture tears down. The tests cover load, show and hide, the deferred execute,
 * eval and setFPS, reset, calls made with no canvas or no argument, and loading a game from a
 * bookmarked site.
 */
#include "CanvasFixture.h"

#include "canvas/Canvas/JS_ScreenCanvas.h"
#include "canvas/VantoroCanvas.h"
#include "core/companion/Bookmark.h"
#include "platform/io/Bundle.h"
#include "platform/web/HeadlessWebEngine.h"
#include "testkit/BridgeAddress.h"
#include "testkit/BuildPaths.h"
#include "testkit/LogCapture.h"
#include "testkit/LoopbackServer.h"

namespace {

// The page's calls to the canvas command through the bridge of the main web view, with the
// shipped canvas scripts.
class VantoroCanvasTest : public CanvasTest {
protected:
    void SetUp() override {
        CanvasTest::SetUp();
        // This runs after the base SetUp, so any canvas that load creates runs the shipped scripts
        // that Vantoro.shown and Vantoro.wasShown come from.
        platform::Bundle::setMainResources(testkit::paths::builtBundle());
    }
    void TearDown() override {
        // testBundle was read when the fixture was constructed, which is before SetUp replaced the
        // main resources, so this restores what was there then.
        platform::Bundle::setMainResources(testBundle);
        CanvasTest::TearDown();
    }

    void call(const std::string& method, const std::vector<std::string>& arguments = {}) {
        // Builds the bridge address from the command name, the method and the arguments, and every
        // call in these tests expects simulateNavigation to return false for it.
        EXPECT_FALSE(controller->getWebView()->headless()->simulateNavigation(testkit::bridgeAddress("VantoroCanvas", method, arguments)));
    }
    std::shared_ptr<VividCanvas> canvas() {
        // Gives an empty pointer when the controller has no canvas, which lets tests check that
        // none exists.
        return std::dynamic_pointer_cast<VividCanvas>(controller->getVividCanvas());
    }
    // Evaluates in the current canvas's context, so canvas() must be non-null first.
    std::string run(const std::string& expression) { return evaluate(*canvas(), expression); }

    const std::filesystem::path testBundle = platform::Bundle::main().resourcesPath();
};

TEST_F(VantoroCanvasTest, LoadOnAFreshContainerMakesTheCanvasVisibleAndRunsTheGame) {
    writeAppFile("games/game.js", "var game = 'running';");
    ASSERT_EQ(controller->getVividCanvas(), nullptr);
    // With no canvas yet, load creates one, shows it, makes it VantoroCanvas::current() and runs
    // the file read from the application folder.
    call("load", {"games/game.js"});
    ASSERT_TRUE(canvas());
    EXPECT_FALSE(canvas()->isHidden());
    EXPECT_EQ(VantoroCanvas::current(), canvas());
    EXPECT_EQ(run("game"), "running");
    // Only show tells the game it was shown.
    EXPECT_EQ(run("Vantoro.shown"), "false");
    call("hide");
    EXPECT_TRUE(canvas()->isHidden());
    call("show");
    EXPECT_FALSE(canvas()->isHidden());
    EXPECT_EQ(run("Vantoro.shown"), "true");
}

TEST_F(VantoroCanvasTest, TextFromThePageRunsAfterTheCallHasReturned) {
    writeAppFile("game.js", "var score = 0;");
    call("load", {"game.js"});
    // execute, eval and setFPS are queued: until the run loop turns, score stays 0 and the screen
    // canvas has no timer.
    call("execute", {"score = score + 5;"});
    call("eval", {"'score = score * 2'"});
    call("setFPS", {"30"});
    const auto screen = canvas()->screenCanvas.lock();
    ASSERT_TRUE(screen);
    EXPECT_EQ(run("score"), "0");
    EXPECT_EQ(screen->timer, 0u);
    // One turn runs the queued text in order: score becomes 0 + 5 = 5, the eval call then doubles
    // it to 10, and setFPS starts the screen canvas timer.
    platform::RunLoop::advance(0);
    EXPECT_EQ(run("score"), "10");
    EXPECT_NE(screen->timer, 0u);
}

TEST_F(VantoroCanvasTest, ResetStopsTheOldGameAndLeavesAFreshHiddenCanvas) {
    writeAppFile("game.js",
                 "var game = 'old'; Vantoro.canvas.context.detach = function () { throw new Error('old game let go'); };");
    call("load", {"game.js"});
    const auto old = canvas();
    // Text queued for the old game is not run in the new one.
    call("execute", {"var late = 1;"});
    testkit::LogCapture log;
    // reset detaches the old context and replaces the canvas with a new one, which starts hidden.
    call("reset");
    EXPECT_TRUE(log.contains("old game let go"));
    ASSERT_NE(canvas(), old);
    EXPECT_TRUE(canvas()->isHidden());
    platform::RunLoop::advance(0);
    // After the turn, the new context has neither the old game's globals nor the execute text
    // queued before reset, but the shipped scripts have defined Vantoro.wasShown.
    EXPECT_EQ(run("[typeof game, typeof late, typeof Vantoro.wasShown].join()"), "undefined,undefined,function");
    call("show");
    EXPECT_EQ(run("Vantoro.shown"), "true");
}

TEST_F(VantoroCanvasTest, WithoutAHostViewOrAnArgumentNothingHappens) {
    // With no canvas, these methods do nothing even when given an argument.
    for (const char* method : {"show", "hide", "execute", "eval", "setFPS"}) call(method, {"1"});
    // load with no path creates no canvas.
    call("load");
    platform::RunLoop::advance(0);
    EXPECT_EQ(controller->getVividCanvas(), nullptr);
    // Of the methods called here, only reset creates a canvas without a path.
    call("reset");
    ASSERT_TRUE(canvas());
    // Without an argument, these queue nothing that would show the canvas.
    for (const char* method : {"execute", "eval", "setFPS"}) call(method);
    platform::RunLoop::advance(0);
    EXPECT_TRUE(canvas()->isHidden());
}

TEST_F(VantoroCanvasTest, InCompanionModeTheGameComesFromTheSite) {
    testkit::LoopbackServer server;
    server.reply("/site/game.js", testkit::CannedReply(200, "var from = 'site';"));
    server.reply("/site/art/sprites.js", testkit::CannedReply(200, "var sprites = 'site';"));
    writeAppFile("art/sprites.js", "var sprites = 'local';");
    // Companion mode: the delegate reports a web container, and the site URL points at the
    // loopback server, with a query string.
    delegate.isWebContainer = true;
    auto config = std::make_shared<AppConfig>(*controller->getWebView()->config());
    config->siteURL = server.url("/site/index.html?x=1");
    controller->getWebView()->setConfig(config);
    // The calling page is the bookmarked site's, as the browser shows it.
    auto bookmark = std::make_shared<Bookmark>();
    bookmark->appconfig = config;
    delegate.addBookmark(bookmark);
    controller->getWebView()->loadURL(config->siteURL);
    call("load", {"game.js"});
    ASSERT_TRUE(canvas());
    EXPECT_FALSE(canvas()->isHidden());
    EXPECT_EQ(run("from"), "site");
    // The remote path is the site's folder: "/site/index.html?x=1" becomes "/site", with the file
    // name and query dropped.
    EXPECT_EQ(canvas()->remotePath(), server.url("/site"));
    // Further scripts prefer the application's own files.
    canvas()->load("art/sprites.js");
    EXPECT_EQ(run("sprites"), "local");
}

}  // namespace
