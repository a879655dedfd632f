// The companion browser's application panel for real: the companion runs in this process under
// GTK and WebKitGTK, an application bookmark's package comes slowly from a loopback server, the
// application runs in the panel from the container's own local server, and the panel's close
// button and the grid's icon are clicked with the X server's pointer.
#include "core/bridge/CommandRegistry.h"
#include "core/bridge/LocalAddress.h"
#include "core/bridge/VantoroWebView.h"
#include "core/views/CompanionShell.h"
#include "core/views/VantoroViewController.h"
#include "platform/io/Files.h"
#include "platform/runtime/Threads.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/GtkBackend.h"
#include "platform/ui/Window.h"
#include "shell/AppDelegate.h"
#include "shell/ContainerRun.h"
#include "shell/ShippedBundle.h"
#include "testkit/GtkTestSupport.h"
#include "testkit/InstallFixture.h"
#include "testkit/LoopbackServer.h"
#include "testkit/RealInput.h"
#include "testkit/Screenshot.h"
#include "testkit/TempDocuments.h"
#include "testkit/ZipWriter.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace fs = std::filesystem;
using tolbin::test::pumpUntil;
using tolbin::test::ShippedBundle;

namespace {

constexpr const char* kShopApp = "shop.app";
constexpr const char* kShopRel = "2.0";

// Where the application's page found itself, once the container gave it its library.
std::string pageReport;

class PanelProbe : public VantoroCommand {
public:
    void report(const Arguments& arguments, const Options&) { pageReport = arguments.at(0); }
};

// The container's library comes with the install, into the application's own folder.
const char* kPanelProbePage = R"HTML(<!DOCTYPE html><html><head><script src="_vantoro/vantoro.js"></script></head>
<body style="background: #00ff00"><p>shop</p><script>
var timer = setInterval(function () {
    if (typeof Vantoro === 'undefined') return;
    clearInterval(timer);
    Vantoro.exec('PanelProbe', 'report', [location.href]);
}, 50);
</script></body></html>)HTML";

class CompanionPanelE2E : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tolbin::test::startGtk()) << "GTK needs a display (run under xvfb-run)";
        pageReport.clear();
        bundle.resourceFiles = {"app_nav_bar-stretcher.png", "appnav_update.png", "appnav_add_home.png",
                                "appnav_close.png"};
        bundle.write(1, "shipped");
        // The shop's configuration comes with its bookmark; its package is not installed yet and
        // leaves the server in pieces.
        services.reply("/bookmarks/shop.xml", testkit::CannedReply(200, bundle.appConfig(kShopApp, kShopRel, 1, 4)));
        const std::string package = testkit::zipBytes(
            documents.root() / "shop.zip", {{"index.html", kPanelProbePage}, {"noise.bin", installtest::noise(256 * 1024)}});
        services.reply(std::string("/packages/") + kShopApp + ".zip",
                       testkit::CannedReply(200, package, "application/zip")
                           .inPieces(16 * 1024, std::chrono::milliseconds(100)));
        ASSERT_TRUE(platform::Files::writeAtomic(
            documents.root() / "bundle" / "bookmarks.xml",
            std::string("<bookmarks sequence=\"1\"><bookmark name=\"Shop\" appname=\"") + kShopApp + "\" relname=\"" + kShopRel +
                "\" appconfig=\"" + services.url("/bookmarks/shop.xml") + "\"/></bookmarks>"));
    }

    void TearDown() override {
        EXPECT_TRUE(platform::Threads::joinAll(120));
        for (const auto& alert : platform::ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0);
        delegate.reset();
        setLocalServerPort(58888);
    }

    void runCompanion() {
        setLocalServerPort(0);
        delegate = std::make_unique<AppDelegate>();
        delegate->isWebContainer = true;
        ASSERT_TRUE(tolbin::test::launchWithStandIns(*delegate, {}, [] {
            CommandRegistry::registerClass<PanelProbe>("PanelProbe", {{"report", &PanelProbe::report}});
        }));
        ASSERT_TRUE(pumpUntil([&] { return !delegate->bookmarks().empty(); })) << "the start-up never finished";
        ASSERT_TRUE(platform::Threads::joinAll(120));
    }

    std::shared_ptr<VantoroViewController> master() const { return delegate->viewController; }
    GtkWidget* toplevel() const { return GTK_WIDGET(platform::ui::gtkWindowOf(*delegate->window)); }

    // A click in the middle of a view, with the X server's pointer.
    void clickMiddleOf(const platform::ui::View& view) const {
        GtkWidget* widget = static_cast<platform::ui::GtkViewPeer*>(view.peer())->widget();
        int x = -1;
        int y = -1;
        ASSERT_TRUE(gtk_widget_translate_coordinates(widget, toplevel(), static_cast<int>(view.frame().width / 2),
                                                     static_cast<int>(view.frame().height / 2), &x, &y));
        testkit::clickAt(toplevel(), x, y);
    }

    testkit::TempDocuments documents;
    testkit::LoopbackServer services;
    ShippedBundle bundle{documents.root() / "bundle", services};
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(CompanionPanelE2E, ABookmarkedApplicationDownloadsRunsInThePanelAndClosesFromItsButton) {
    runCompanion();
    const auto shop = delegate->bookmarks().at(0);
    ASSERT_NE(shop->appconfig, nullptr) << "the bookmark's configuration was fetched";
    // An application the browser installed earlier, whose package is not there yet.
    shop->isInstalled = true;
    master()->refreshBookmarks();
    CompanionShell* shell = master()->companionShell();
    const auto& icon = shell->homePics.at(0);
    ASSERT_TRUE(pumpUntil([&] { return !icon->isHidden() && shell->homeNames[0]->text() == "Shop"; }))
        << "the grid never showed the bookmark";

    clickMiddleOf(*icon);

    ASSERT_TRUE(pumpUntil([&] { return shop->percent > 0; })) << "the download's progress never showed";
    EXPECT_TRUE(shop->isDownloading);
    EXPECT_TRUE(master()->bInstalling());
    EXPECT_FALSE(shell->appInstall->isHidden()) << "the slot shows the progress in place of its title";
    EXPECT_TRUE(testkit::screenshot(toplevel(), testkit::artefactsFolder() / "companion-install-progress.png"));
    ASSERT_TRUE(pumpUntil([] { return !pageReport.empty(); })) << "the application's page never reported";
    EXPECT_EQ(pageReport, webRootOf(kShopApp, kShopRel) + "/index.html");
    EXPECT_EQ(master()->getActiveWebView()->currentURL(), pageReport);
    EXPECT_FALSE(master()->bInstalling());
    EXPECT_TRUE(delegate->window->isStatusBarHidden());
    // The page fills the panel below its bar.
    EXPECT_TRUE(testkit::pumpUntilShotShows(toplevel(), testkit::artefactsFolder() / "companion-panel.png", 180, 400,
                                            [](testkit::Rgb pixel) { return pixel.g > 200 && pixel.r < 60; }));

    // The bar's last button; the canvas host lies below the panel's views.
    std::shared_ptr<platform::ui::View> close;
    for (const auto& view : master()->appView()->subviews())
        if (std::dynamic_pointer_cast<platform::ui::Button>(view)) close = view;
    ASSERT_NE(close, nullptr);
    clickMiddleOf(*close);
    ASSERT_TRUE(pumpUntil([&] { return master()->appView()->isHidden(); })) << "the close button did not close";
    EXPECT_EQ(master()->runBmk(), nullptr);
    EXPECT_FALSE(delegate->window->isStatusBarHidden());
    EXPECT_EQ(master()->getActiveWebView(), master()->getWebView());
    EXPECT_FALSE(icon->isHidden()) << "the grid is back";
}

}  // namespace
