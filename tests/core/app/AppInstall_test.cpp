// A bookmarked application whose package is missing: tapping it downloads the package from a
// loopback server with its progress in the grid, installs it and runs it in the panel; a
// failed download keeps everything as it was.
#include "core/cache/PackageInstall.h"
#include "platform/runtime/Threads.h"
#include "testkit/CompanionPanel.h"
#include "testkit/InstallFixture.h"
#include "testkit/LoopbackServer.h"
#include "testkit/ZipWriter.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

namespace fs = std::filesystem;
using installtest::noise;
using installtest::read;
using platform::RunLoop;
using platform::ui::AlertView;

// The grid as the delegate redraws it: each redraw records the downloading bookmark's percent.
struct RecordingGrid : CompanionScreens {
    void refreshBookmarks() override {}
    // A percent is recorded only while the watched bookmark is downloading, so redraws before the
    // download starts or after it ends add nothing.
    void redrawBookmarks() override {
        if (watched && watched->isDownloading) percents.push_back(watched->percent);
    }
    BookmarkPtr runningBookmark() const override { return nullptr; }
    void onRunSite(BookmarkPtr) override {}
    void onRunApp(BookmarkPtr) override {}
    void onCloseApp() override {}
    bool isPushListShown() const override { return false; }
    bool showPushList(BookmarkPtr, bool) override { return false; }
    void reloadPushList() override {}
    void dismissPushList() override {}

    BookmarkPtr watched;
    std::vector<int> percents;
};

class AppInstallTest : public testkit::CompanionPanelTest {
protected:
    // With the virtual clock on, time moves only through RunLoop::advance. The clock is turned off
    // again only after the base class has torn down.
    AppInstallTest() {
        RunLoop::useVirtualClock(true);
        delegate.companionScreens = grid;
    }

    void TearDown() override {
        CompanionPanelTest::TearDown();
        RunLoop::useVirtualClock(false);
    }

    // The application "shop"/"1.0" with its configuration but no package installed, the
    // package served by the loopback server; moreXml goes into its configuration.
    BookmarkPtr uninstalledShop(const std::string& moreXml = "") {
        // The application's package address points at this fixture's loopback server. The returned
        // bookmark becomes the one the grid watches.
        auto bookmark = application("shop", "1.0", moreXml, server.url("/packages/shop.zip"));
        grid->watched = bookmark;
        return bookmark;
    }

    // The controller must hold the bookmark before onRunApp, which acts on the bookmark it was
    // given.
    void tap(const BookmarkPtr& bookmark) {
        controller->setRunBmk(bookmark);
        controller->onRunApp();
    }

    // Until the install has ended, one way or the other. The virtual clock moves on between
    // pumps, so that every block of a slow download may report its progress.
    void waitForTheInstall() {
        // Each poll advances the virtual clock by 1.5 s, for up to 60 real seconds. Joining the
        // worker threads afterwards makes sure no file is still being written when the test
        // checks.
        ASSERT_TRUE(RunLoop::pumpUntilRealTime(
            [&] {
                RunLoop::advance(1.5);
                return !controller->bInstalling();
            },
            60));
        ASSERT_TRUE(platform::Threads::joinAll(60));
    }

    std::string localPage() const {
        return "http://localhost:" + std::to_string(kLocalPort) + "/shop/1.0/index.html";
    }

    // Returns the first visible alert with this title, or nullptr if there is none.
    static std::shared_ptr<AlertView> alertTitled(const std::string& title) {
        for (const auto& alert : AlertView::visibleAlerts())
            if (alert->title() == title) return alert;
        return nullptr;
    }

    fs::path data() const { return dataFolder("shop", "1.0"); }
    fs::path web() const { return webFolder("shop", "1.0"); }

    testkit::LoopbackServer server;
    std::shared_ptr<RecordingGrid> grid = std::make_shared<RecordingGrid>();
};

TEST_F(AppInstallTest, ASlowPackageShowsItsProgressThenTheApplicationRuns) {
    // About 96 KiB of filler is served in 8 KiB pieces 20 ms apart. The download therefore spans
    // several pieces, and the grid can redraw more than once while it runs.
    const std::string package = testkit::zipBytes(documents.root() / "shop.zip",
                                                  {{"index.html", "<p>shop</p>"}, {"noise.bin", noise(96 * 1024)}});
    server.reply("/packages/shop.zip",
                 testkit::CannedReply(200, package, "application/zip").inPieces(8 * 1024, std::chrono::milliseconds(20)));
    const auto bookmark = uninstalledShop();

    tap(bookmark);
    waitForTheInstall();

    // The recorded percents must rise without ever falling, and the last one must lie between 50
    // and 100.
    ASSERT_GE(grid->percents.size(), 2u) << "the grid heard of the progress while the package came in";
    EXPECT_TRUE(std::is_sorted(grid->percents.begin(), grid->percents.end()));
    EXPECT_LT(grid->percents.front(), grid->percents.back());
    EXPECT_GE(grid->percents.back(), 50) << "in percent";
    EXPECT_LE(grid->percents.back(), 100);
    EXPECT_EQ(read(web() / "index.html"), "<p>shop</p>");
    EXPECT_FALSE(bookmark->isDownloading);
    EXPECT_EQ(controller->runBmk(), bookmark);
    EXPECT_EQ(controller->installBmk(), nullptr);
    EXPECT_EQ(shownAddress(), localPage());
    EXPECT_FALSE(controller->appView()->isHidden());
    EXPECT_EQ(alertTitled("Error Installing"), nullptr);
}

TEST_F(AppInstallTest, AFailedDownloadKeepsTheApplicationsFoldersAndSaysSo) {
    // A 404 fails the download. The user's photo and the current configuration are recorded first
    // so the test can show they were left untouched.
    server.reply("/packages/shop.zip", testkit::CannedReply(404, "gone"));
    const auto bookmark = uninstalledShop();
    const std::string config = read(data() / "appconfig.xml");
    installtest::put(web() / "_pictures" / "photo.jpg", "user photo");

    tap(bookmark);
    waitForTheInstall();

    const auto alert = alertTitled("Error Installing");
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->message(), "Unable to download or install this application. Please contact your vendor.");
    EXPECT_EQ(alert->buttonTitles(), std::vector<std::string>{"OK"});
    EXPECT_EQ(read(data() / "appconfig.xml"), config);
    EXPECT_EQ(read(web() / "_pictures" / "photo.jpg"), "user photo");
    // Neither the downloaded package nor the pending configuration may stay behind in the data
    // folder.
    EXPECT_FALSE(fs::exists(data() / "newbundle.zip"));
    EXPECT_FALSE(fs::exists(data() / "newappconfig.xml"));
    EXPECT_FALSE(bookmark->isDownloading);
    EXPECT_EQ(controller->installBmk(), nullptr);
    EXPECT_TRUE(controller->appView()->isHidden());
}

TEST_F(AppInstallTest, AStalePendingConfigurationFromAnEarlierTryIsReplaced) {
    server.reply("/packages/shop.zip",
                 testkit::CannedReply(200, testkit::zipBytes(documents.root() / "shop.zip", {{"index.html", "shop"}})));
    const auto bookmark = uninstalledShop();
    const std::string config = read(data() / "appconfig.xml");
    // The leftover pending file must be replaced by the fresh one rather than block or corrupt the
    // install. The installed configuration still matches the one the test read.
    installtest::put(data() / "newappconfig.xml", "<APPCONFIG>left from a download cut short");

    tap(bookmark);
    waitForTheInstall();

    EXPECT_EQ(alertTitled("Error Installing"), nullptr);
    EXPECT_EQ(read(data() / "appconfig.xml"), config);
    EXPECT_EQ(shownAddress(), localPage());
}

TEST_F(AppInstallTest, AConfigurationThatCannotBeMadePendingEndsTheInstallAtOnce) {
    const auto bookmark = uninstalledShop();
    // With no configuration to make pending, the install has to end before asking the server for
    // anything.
    fs::remove(data() / "appconfig.xml");

    tap(bookmark);
    waitForTheInstall();

    EXPECT_NE(alertTitled("Error Installing"), nullptr);
    EXPECT_FALSE(bookmark->isDownloading) << "the grid is not left locked";
    EXPECT_TRUE(server.requests().empty());
}

// The settings files follow the services: an empty answer removes the old file, a failed
// fetch keeps it.
struct SettingsCase {
    const char* name;
    int status;
    const char* body;
    // This field holds the expected contents of services.xml after the install.
    const char* left;  // nullptr: no file
};

class SettingsFileTest : public AppInstallTest, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(SettingsFileTest, ServicesFileAfterTheInstall) {
    const SettingsCase& c = GetParam();
    server.reply("/packages/shop.zip",
                 testkit::CannedReply(200, testkit::zipBytes(documents.root() / "shop.zip", {{"index.html", "shop"}})));
    server.reply("/oauth/services.xml", testkit::CannedReply(c.status, c.body));
    const auto bookmark = uninstalledShop("<SECURITY hasOAuth=\"1\"/><OAUTH base=\"" + server.url("/oauth") +
                                          "\" sequence=\"2\"/>");
    // An existing services.xml lets each case show whether the fetch replaced it, removed it or
    // kept it.
    installtest::put(data() / "services.xml", "old services");

    tap(bookmark);
    waitForTheInstall();

    EXPECT_EQ(alertTitled("Error Installing"), nullptr);
    if (c.left) {
        EXPECT_EQ(read(data() / "services.xml"), c.left);
    } else {
        EXPECT_FALSE(fs::exists(data() / "services.xml"));
    }
}

// Each case's name becomes its test name, for example ServicesFileAfterTheInstall/EmptyAnswer.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsFileTest,
                         ::testing::Values(SettingsCase{"NewAnswer", 200, "<services/>", "<services/>"},
                                           SettingsCase{"EmptyAnswer", 200, "", nullptr},
                                           SettingsCase{"FailedFetch", 500, "down", "old services"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
