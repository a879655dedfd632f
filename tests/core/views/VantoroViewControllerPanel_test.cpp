// The companion browser's application panel on the headless view layer: running a bookmarked
// application or site, closing it, its bar and its share of rotation.
#include "platform/runtime/Threads.h"
#include "testkit/CompanionPanel.h"
#include "testkit/RecordingLauncher.h"
#include "testkit/TestBundle.h"
#include "testkit/ZipWriter.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using platform::RunLoop;
using platform::ui::Rect;
using testkit::standInCalls;

// installedShop creates the "shop"/"1.0" bookmark and writes "old page" into its web folder. run
// stores a bookmark with setRunBmk and then calls onRunApp with no arguments.
class AppPanelTest : public testkit::CompanionPanelTest {
protected:
    // An installed application "shop"/"1.0" with a page in its web folder.
    BookmarkPtr installedShop(const std::string& moreXml = "") {
        auto bookmark = application("shop", "1.0", moreXml);
        EXPECT_TRUE(platform::Files::writeAtomic(webFolder("shop", "1.0") / "index.html", "old page"));
        return bookmark;
    }

    void run(const BookmarkPtr& bookmark) {
        controller->setRunBmk(bookmark);
        controller->onRunApp();
    }
};

// Before any run, the panel is a hidden full-screen child of the controller's view. Its web view
// sits below a 20-point bar. Parts 1 and 2 span the bar, and parts 3 to 5 are 96 points wide at 0,
// 112 and 224, which is 16-point gaps since 3 × 96 + 2 × 16 = 320. Part 3 is disabled.
TEST_F(AppPanelTest, ThePanelWaitsHiddenWithItsBarLaidOutOverTheScreen) {
    const auto panel = controller->appView();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isHidden());
    EXPECT_EQ(panel->superview(), controller->view());
    EXPECT_EQ(panel->frame(), (Rect{0, 0, 320, 480}));
    ASSERT_EQ(panel->subviews().size(), 6u);
    EXPECT_EQ(appWebView()->frame(), (Rect{0, 20, 320, 460}));
    for (std::size_t bar : {1, 2}) EXPECT_EQ(panelPart(bar)->frame(), (Rect{0, 0, 320, 20})) << bar;
    EXPECT_EQ(panelPart(3)->frame(), (Rect{0, 0, 96, 20}));
    EXPECT_EQ(panelPart(4)->frame(), (Rect{112, 0, 96, 20}));
    EXPECT_EQ(panelPart(5)->frame(), (Rect{224, 0, 96, 20}));
    EXPECT_FALSE(std::dynamic_pointer_cast<platform::ui::Button>(panelPart(3))->isEnabled());
    EXPECT_EQ(controller->getActiveWebView(), controller->getWebView()) << "a hidden panel is not the active page";
}

TEST_F(AppPanelTest, AnInstalledApplicationRunsFromTheLocalServerInEveryOrientation) {
    run(installedShop());

    // The address is built from the app name and release under the local server's port.
    EXPECT_EQ(shownAddress(), "http://localhost:" + std::to_string(kLocalPort) + "/shop/1.0/index.html");
    EXPECT_FALSE(controller->appView()->isHidden());
    EXPECT_EQ(controller->getActiveWebView(), appWebView());
    EXPECT_EQ(appWebView()->config()->appName, "shop");
    EXPECT_TRUE(window->isStatusBarHidden());
    // With the status bar hidden, the controller's view takes the full 480-point height.
    EXPECT_EQ(controller->view()->frame(), (Rect{0, 0, 320, 480})) << "the status bar's strip belongs to the panel";
    EXPECT_TRUE(allowsEveryOrientation());
}

TEST_F(AppPanelTest, ASiteAddressLoadsAsItIsWithoutAnInstalledPackage) {
    // siteurl is loaded as given and nothing is downloaded.
    run(application("site", "1.0", "<SITE siteurl=\"https://example.test/start\"/>"));

    EXPECT_EQ(shownAddress(), "https://example.test/start");
    EXPECT_FALSE(controller->appView()->isHidden());
    EXPECT_FALSE(controller->bInstalling()) << "a site downloads nothing";
}

TEST_F(AppPanelTest, APendingUpdateIsInstalledBeforeTheApplicationRuns) {
    const auto bookmark = installedShop();
    const fs::path data = dataFolder("shop", "1.0");
    // The pending bundle replaces index.html. Its pending configuration is a copy of the current
    // one.
    testkit::zipBytes(data / AppCache::kPendingBundleFile, {{"index.html", "new page"}});
    ASSERT_TRUE(platform::Files::copy(data / AppCache::kConfigFile, data / AppCache::kPendingConfigFile));

    // The update is applied first: the page becomes "new page", the pending state is gone, and the
    // local address is shown.
    run(bookmark);

    EXPECT_EQ(platform::Files::readFile(webFolder("shop", "1.0") / "index.html"), "new page");
    EXPECT_FALSE(AppCache::hasPendingUpdate(data));
    EXPECT_EQ(shownAddress(), "http://localhost:" + std::to_string(kLocalPort) + "/shop/1.0/index.html");
}

TEST_F(AppPanelTest, ClosingBlanksThePageStopsSoundAndCanvasAndReturnsToPortrait) {
    run(installedShop());
    // Clearing after the run leaves only the calls made by closing, expected in the listed order.
    standInCalls().clear();

    controller->onCloseApp(false);

    EXPECT_EQ(shownAddress(), "about:blank");
    EXPECT_TRUE(controller->appView()->isHidden());
    EXPECT_EQ(controller->runBmk(), nullptr);
    EXPECT_FALSE(window->isStatusBarHidden());
    // With the status bar back, the view returns to y = 20 and a height of 460.
    EXPECT_EQ(controller->view()->frame(), (Rect{0, 20, 320, 460}));
    EXPECT_TRUE(allowsOnlyPortrait());
    EXPECT_EQ(standInCalls(),
              (std::vector<std::string>{"VantoroPlayer.stop", "VantoroPlayer.stopAudio", "VantoroCanvas.reset"}));
    EXPECT_EQ(controller->getActiveWebView(), controller->getWebView());
}

// The return address leaves the container only from the close button, and only for schemes
// it may open.
struct ReturnCase {
    const char* name;
    const char* returnAddress;
    bool pressButton;
    bool opened;
};

// The return address is opened only after a close by button tap, and only for web addresses or a
// scheme listed in the bundle's OpenSchemes. Closing through onCloseApp directly, an empty
// address, a file: address and an unlisted scheme open nothing.
class ReturnAddressTest : public AppPanelTest, public ::testing::WithParamInterface<ReturnCase> {};

TEST_P(ReturnAddressTest, OpensAfterClosingWhenAllowed) {
    const ReturnCase& c = GetParam();
    // The bundle allows only the callerapp scheme beyond web addresses.
    testkit::TestBundle bundle(nlohmann::json{{"OpenSchemes", {"callerapp"}}});
    testkit::RecordingLauncher launcher;
    delegate.urlRtn = c.returnAddress;
    run(installedShop());

    if (c.pressButton) {
        ASSERT_TRUE(closeButton()->tap());
    } else {
        controller->onCloseApp(false);
    }

    EXPECT_TRUE(controller->appView()->isHidden());
    const std::vector<std::string> expected =
        c.opened ? std::vector<std::string>{c.returnAddress} : std::vector<std::string>{};
    EXPECT_EQ(launcher.opened, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReturnAddressTest,
    ::testing::Values(ReturnCase{"WebFromButton", "https://caller.test/back?x=1", true, true},
                      ReturnCase{"OpenSchemeFromButton", "callerapp://back", true, true},
                      ReturnCase{"WebWithoutButton", "https://caller.test/back", false, false},
                      ReturnCase{"EmptyFromButton", "", true, false},
                      ReturnCase{"FileFromButton", "file:///etc/passwd", true, false},
                      ReturnCase{"OtherSchemeFromButton", "otherapp://back", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppPanelTest, TheFavouriteButtonOpensTheBookmarkPageOfTheWeb) {
    testkit::RecordingLauncher launcher;
    run(installedShop("<SITE bookmarkpage=\"https://shop.test/book\"/>"));
    // Part 4 is the favourite button; tapping it opens the bookmark page through the launcher.
    ASSERT_TRUE(std::dynamic_pointer_cast<platform::ui::Button>(panelPart(4))->tap());
    EXPECT_EQ(launcher.opened, (std::vector<std::string>{"https://shop.test/book"}));

    launcher.opened.clear();
    controller->onCloseApp(false);
    // A file: bookmark page is not opened, even through onFavoriteApp called directly.
    run(installedShop("<SITE bookmarkpage=\"file:///home/user/.ssh/id_rsa\"/>"));
    controller->onFavoriteApp();
    EXPECT_TRUE(launcher.opened.empty());
}

TEST_F(AppPanelTest, TurningTheDeviceLaysThePanelOutForTheNewWidth) {
    run(installedShop());

    window->setDeviceOrientation(platform::ui::InterfaceOrientationLandscapeRight);

    ASSERT_EQ(window->interfaceOrientation(), platform::ui::InterfaceOrientationLandscapeRight);
    // In landscape the buttons keep their 96-point width and the gaps grow to (480 − 3 × 96) / 2 =
    // 96, which puts them at 0, 192 and 384.
    EXPECT_EQ(controller->appView()->frame(), (Rect{0, 0, 480, 320}));
    EXPECT_EQ(appWebView()->frame(), (Rect{0, 20, 480, 300}));
    EXPECT_EQ(panelPart(4)->frame(), (Rect{192, 0, 96, 20}));
    EXPECT_EQ(panelPart(5)->frame(), (Rect{384, 0, 96, 20}));
}

// A canvas host that puts itself below its parent's views, as the canvas's own does.
struct CanvasHostStandIn : CanvasHostView {
    explicit CanvasHostStandIn(Rect frame) : CanvasHostView(frame) {}
    void injectJSFromString(const std::string&) override {}
    void deviceDidRotate(int orientation) override { lastOrientation = orientation; }
    int lastOrientation = 0;
};

TEST_F(AppPanelTest, TheCanvasHostLivesInThePanelUnderItsBarAndTurnsWithIt) {
    // The factory puts each host at index 0 of its parent, below the bar. It is cleared right
    // after resetVividCanvas so later tests get the default factory.
    CanvasHostView::setFactory([](const std::shared_ptr<platform::ui::View>& parent, Rect frame, bool) {
        auto host = std::make_shared<CanvasHostStandIn>(frame);
        parent->insertSubview(host, 0);
        return host;
    });
    controller->resetVividCanvas();
    CanvasHostView::setFactory(nullptr);
    const auto canvas = std::dynamic_pointer_cast<CanvasHostStandIn>(controller->getVividCanvas());
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(controller->appView()->subviews().front(), canvas);
    EXPECT_EQ(canvas->frame(), (Rect{0, 20, 320, 460}));
    EXPECT_TRUE(canvas->isHidden()) << "until a canvas script shows it";

    // After the run and a turn, the canvas is still first in the panel and takes the web view's
    // frame, 480 × 300 below the bar.
    run(installedShop());
    window->setDeviceOrientation(platform::ui::InterfaceOrientationLandscapeLeft);

    EXPECT_EQ(controller->appView()->subviews().front(), canvas);
    EXPECT_EQ(canvas->frame(), appWebView()->frame());
    EXPECT_EQ(canvas->frame(), (Rect{0, 20, 480, 300}));
    EXPECT_EQ(canvas->lastOrientation, platform::ui::InterfaceOrientationLandscapeLeft);
}

TEST_F(AppPanelTest, AMissingPackageStartsItsDownloadInsteadOfRunning) {
    // No web folder is written for this bookmark.
    const auto bookmark = application("shop", "1.0");

    run(bookmark);

    // The panel stays hidden. The controller records the bookmark as installing instead of running
    // and marks it as downloading.
    EXPECT_TRUE(controller->appView()->isHidden());
    EXPECT_TRUE(controller->bInstalling());
    EXPECT_EQ(controller->installBmk(), bookmark);
    EXPECT_EQ(controller->runBmk(), nullptr);
    EXPECT_TRUE(bookmark->isDownloading);
}

}  // namespace

// ---- The grid's application bookmarks and the panel ----

#include "CompanionShellFixture.h"

namespace {

class PanelFromGridTest : public CompanionShellTest {
protected:
    // An installed application bookmark whose configuration names a site, so that it runs
    // without files; waiting for its install instead when asked.
    static BookmarkPtr applicationBookmark(const std::string& name, bool waiting = false) {
        // siteURL is set so the application can run without files. waiting turns installed off and
        // installing on.
        auto bookmark = std::make_shared<Bookmark>();
        bookmark->name = name;
        bookmark->appname = name;
        bookmark->relname = "1.0";
        bookmark->appconfig = std::make_shared<AppConfig>();
        bookmark->appconfig->appName = name;
        bookmark->appconfig->relName = "1.0";
        bookmark->appconfig->appType = "APP";
        bookmark->appconfig->siteURL = "https://" + name + ".test/";
        bookmark->isInstalled = !waiting;
        bookmark->isInstalling = waiting;
        return bookmark;
    }

    // Returns the first web view among the panel's direct subviews, or null.
    std::shared_ptr<VantoroWebView> panelWebView() {
        for (const auto& view : shell().appView->subviews())
            if (auto web = std::dynamic_pointer_cast<VantoroWebView>(view)) return web;
        return nullptr;
    }
};

TEST_F(PanelFromGridTest, AnInstalledApplicationRunsInThePanelAndClosingReturnsToTheGrid) {
    start(2);
    const auto shop = applicationBookmark("shop");
    // Inserting at the front makes shop icon 0.
    host.list.insert(host.list.begin(), shop);
    controller->refreshBookmarks();
    controller->onTabs();
    ASSERT_TRUE(shell().bTabShown);

    tapIcon(0);

    EXPECT_FALSE(shell().appView->isHidden());
    EXPECT_EQ(panelWebView()->headless()->loadedURLs().back(), "https://shop.test/");
    EXPECT_EQ(host.screens->runningBookmark(), shop);
    EXPECT_FALSE(shell().bTabShown) << "the tab bar closed";

    // late is added to the host list before closing, so the grid can only show it if closing
    // refreshes from the list.
    host.list.push_back(applicationBookmark("late"));
    host.screens->onCloseApp();

    EXPECT_TRUE(shell().appView->isHidden());
    EXPECT_EQ(host.screens->runningBookmark(), nullptr);
    EXPECT_EQ(shell().arAllBookmarks.size(), 4u) << "the grid was refreshed from the list";
}

TEST_F(PanelFromGridTest, ABookmarkWaitingForItsInstallStartsTheInstalls) {
    start(0);
    // Tapping a bookmark that is still installing asks the host once to run the waiting installs,
    // and the panel stays hidden.
    host.list = {applicationBookmark("waiting", /*waiting=*/true)};
    controller->refreshBookmarks();

    tapIcon(0);

    EXPECT_EQ(host.waitingInstalls, 1);
    EXPECT_TRUE(shell().appView->isHidden());
}

TEST_F(PanelFromGridTest, AMissingPackageShowsItsBookmarksPageWithTheProgressAndLocksTheGrid) {
    start(10);
    auto shop = applicationBookmark("shop");
    // Clearing siteURL leaves nothing to run, so the package is downloaded instead.
    shop->appconfig->siteURL.clear();
    host.list.push_back(shop);  // the 11th: on the second page
    controller->refreshBookmarks();

    host.screens->onRunApp(shop);
    // Advancing by zero lets queued run-loop work finish before the checks.
    platform::RunLoop::advance(0);

    EXPECT_EQ(host.downloads, std::vector<BookmarkPtr>{shop});
    EXPECT_TRUE(controller->bInstalling());
    EXPECT_EQ(shell().startIndex, 9);
    EXPECT_FALSE(shell().appInstall->isHidden()) << "the slot shows the download's progress";
    EXPECT_TRUE(shell().appView->isHidden());

    // While the download runs, tapping an icon opens neither a new tab nor the panel.
    tapIcon(0);
    EXPECT_TRUE(shell().arTabs.size() == 1u && shell().appView->isHidden()) << "no bookmark opens meanwhile";
}

TEST_F(PanelFromGridTest, ASiteOpensInATabOnceFromTheLaunchAddressOrTheBookmark) {
    start(1);
    controller->setRunUrl("https://launch.test/");
    // With no bookmark, the launch address set by setRunUrl opens in tab 0 and is then cleared.
    host.screens->onRunSite(nullptr);
    finishLoad(tab(0));
    EXPECT_EQ(tab(0)->headless()->loadedURLs().back(), "https://launch.test/");
    EXPECT_EQ(controller->runUrl(), "") << "taken, so a later bookmark opens its own site";

    auto site = applicationBookmark("site");
    site->appconfig->appType = "SITE";
    // A SITE bookmark loads into the main web view with its own config, and no running bookmark is
    // recorded.
    host.screens->onRunSite(site);
    EXPECT_EQ(controller->getWebView()->headless()->loadedURLs().back(), "https://site.test/");
    EXPECT_EQ(controller->getWebView()->config(), site->appconfig);
    EXPECT_EQ(controller->runBmk(), nullptr);
}

}  // namespace
