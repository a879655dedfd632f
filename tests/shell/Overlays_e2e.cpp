// The master view's overlays in the running container: WebKitGTK under Xvfb, the local server
// on a free port, real clicks through the X server.
#include "core/app/CoreCommands.h"
#include "core/bridge/CommandRegistry.h"
#include "core/bridge/LocalAddress.h"
#include "core/bridge/VTSNotification.h"
#include "core/bridge/VantoroWebView.h"
#include "core/config/AppConfig.h"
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
#include "testkit/LoopbackServer.h"
#include "testkit/RealInput.h"
#include "testkit/Screenshot.h"
#include "testkit/SolidPicture.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using platform::ui::View;
using testkit::Rgb;
using tolbin::test::pumpUntil;

namespace {

// Application and release names of the shipped bundle; the folder paths and the local-server
// addresses below are built from them.
const std::string kShippedApp = tolbin::test::ShippedBundle::kApp;
const std::string kShippedRel = tolbin::test::ShippedBundle::kRel;
// Close-button rectangles as x, y, width and height in master-view coordinates. The first test
// expects the close layer's frame to equal the portrait one, so a click at its middle lands at
// (270 + 20, 10 + 20) = (290, 30).
const VantoroViewController::Rect kClosePort{270, 10, 40, 40};
const VantoroViewController::Rect kCloseLand{430, 10, 40, 40};

// The master view's layers, bottom to top, that these tests look at (the player screen lies at
// 1, between the page and the overlays).
enum Layer : std::size_t { kRemotePage = 4, kBlocker = 5, kRemoteClose = 8, kRichClose = 12 };

// What the pages told the probe, by kind, each kind in the order told; main thread only.
std::multimap<std::string, std::string> overlayReports;

// Stands in for the device and notification commands that open the overlays, for the page
// that calls it.
class OverlayProbe : public VantoroCommand {
public:
    // The reports go into a multimap, which keeps equal kinds in insertion order, so repeated
    // reports of one kind accumulate in arrival order. reported() depends on that order.
    void report(const Arguments& arguments, const Options&) { overlayReports.emplace(arguments.at(0), arguments.at(1)); }
    // The application the calling page runs for.
    void whoami(const Arguments& arguments, const Options&) {
        // A page whose web view carries no config reports "(none)". Here appName is stored raw,
        // not as JSON, so the test reads it with find() instead of reported().
        const auto config = webView()->config();
        overlayReports.emplace(arguments.at(0), config ? config->appName : "(none)");
    }
    // Argument 0 is the address of the remote page and argument 1 is the name of the close image.
    // Both rectangles are passed on.
    void showRemote(const Arguments& arguments, const Options&) {
        VantoroViewController::masterViewController()->showRemote(arguments.at(0), webView()->config(), kClosePort,
                                                                  kCloseLand, arguments.at(1));
    }
    void showRich(const Arguments& arguments, const Options&) {
        VTSNotification note;
        // std::stoll throws on a non-numeric id. The page's close event later reports the id back
        // as the string "4711".
        note.ident = std::stoll(arguments.at(0));
        note.message = arguments.at(1);
        note.richhtml = arguments.at(2);
        VantoroViewController::masterViewController()->showRich(note, webView()->config(), kClosePort, kCloseLand);
    }
};

// The application's page: reports the overlays' close events and clicks.
constexpr const char* kPage = R"HTML(<!DOCTYPE html><html><head><script src="_vantoro/vantoro.js"></script><script>
function report(kind, value) { Vantoro.exec('OverlayProbe', 'report', [kind, JSON.stringify(value)]); }
document.addEventListener('vantoro.device.remote.close', function (e) { report('remote-close', e.type); });
document.addEventListener('vantoro.notification.push.rich.close', function (e) {
    report('rich-close', {success: e.success, id: e.id});
});
document.addEventListener('click', function (e) { report('click', [e.clientX, e.clientY]); });
window.addEventListener('load', function () { report('page', location.href); });
</script></head><body style="margin:0;background:#ffffff;height:100vh">app</body></html>)HTML";

// The close image is written as a pure green picture, and the tolerance of 20 absorbs scaling and
// blending at its edges.
bool isOverlayGreen(Rgb pixel) { return pixel.r < 20 && pixel.g > 235 && pixel.b < 20; }
bool isWhite(Rgb pixel) { return pixel.r > 235 && pixel.g > 235 && pixel.b > 235; }
// White under black at alpha 0.66.
bool isDimmed(Rgb pixel) { return pixel.r > 70 && pixel.r < 100 && pixel.g == pixel.r && pixel.b == pixel.r; }

// start(), stop() and delegate come from ContainerRun. The fixture owns the documents folder, the
// loopback server and the bundle that the run uses.
class OverlaysE2E : public ::testing::Test, protected tolbin::test::ContainerRun {
protected:
    void SetUp() override {
        // A failed ASSERT in SetUp ends the test before anything else runs.
        ASSERT_TRUE(tolbin::test::startGtk()) << "GTK needs a display (run under xvfb-run)";
        registerCoreCommands();
        CommandRegistry::registerClass<OverlayProbe>("OverlayProbe", {{"report", &OverlayProbe::report},
                                                                      {"whoami", &OverlayProbe::whoami},
                                                                      {"showRemote", &OverlayProbe::showRemote},
                                                                      {"showRich", &OverlayProbe::showRich}});
        // overlayReports is global and outlives each test, so it is emptied here. Otherwise counts
        // would carry over from earlier tests.
        overlayReports.clear();
        // Every page path the bundle asks for gets the same probe page.
        bundle.page = [](const std::string&) { return std::string(kPage); };
    }

    void TearDown() override {
        stop();
        // setLocalServerPort is global state, so it is put back to a fixed value. A later test
        // then does not start with the port this run used.
        setLocalServerPort(58888);
    }

    // Returns once the splash screen has gone and the master view takes input.
    void runUntilPageShows() {
        start();
        // Both waits are needed. The page can report before the splash screen hands the window
        // over to the master view.
        ASSERT_TRUE(pumpUntil([] { return overlayReports.count("page") > 0; })) << "the page never reported";
        ASSERT_TRUE(pumpUntil([&] { return delegate->window->rootViewController() == master(); }))
            << "the splash screen stayed";
    }

    // The page's reports of a kind, in order, as JSON.
    static std::vector<nlohmann::json> reported(const std::string& kind) {
        std::vector<nlohmann::json> values;
        // Parsing with exceptions off turns a report that is not JSON into a discarded value
        // instead of throwing.
        for (auto [item, end] = overlayReports.equal_range(kind); item != end; ++item) {
            values.push_back(nlohmann::json::parse(item->second, nullptr, false));
        }
        return values;
    }
    static bool waitForReports(const std::string& kind, std::size_t count) {
        // The check is "at least", so extra reports of the kind do not make the wait fail.
        return pumpUntil([&] { return overlayReports.count(kind) >= count; });
    }

    // The application's page calls a command.
    void pageCalls(const std::string& command, const std::string& method, const nlohmann::json& arguments) {
        // The command and method go inside single quotes without escaping, so they must not
        // contain a quote. The arguments are a JSON array literal.
        master()->getWebView()->injectJS("Vantoro.exec('" + command + "', '" + method + "', " + arguments.dump() + ");");
    }

    std::shared_ptr<VantoroViewController> master() const { return VantoroViewController::masterViewController(); }
    // at() throws if the master view has fewer subviews than the layer index.
    std::shared_ptr<View> layer(Layer index) const { return master()->view()->subviews().at(index); }
    GtkWidget* toplevel() const { return GTK_WIDGET(platform::ui::gtkWindowOf(*delegate->window)); }
    // The cast assumes that views are backed by the GTK backend's peer.
    GtkWidget* widgetOf(const View& view) const { return static_cast<platform::ui::GtkViewPeer*>(view.peer())->widget(); }

    // A point of the master view in the window's coordinates.
    std::pair<int, int> inWindow(double x, double y) const {
        int windowX = -1;
        int windowY = -1;
        // If the translation fails, the result stays at (-1, -1) and the EXPECT marks the test
        // failed without stopping it.
        EXPECT_TRUE(gtk_widget_translate_coordinates(widgetOf(*master()->view()), toplevel(), static_cast<int>(x),
                                                     static_cast<int>(y), &windowX, &windowY));
        return {windowX, windowY};
    }

    void clickAt(double x, double y) const {
        const auto [windowX, windowY] = inWindow(x, y);
        testkit::clickAt(toplevel(), windowX, windowY);
    }
    void clickMiddleOf(const View& view) const {
        const auto frame = view.frame();
        // With kClosePort the middle is (270 + 40/2, 10 + 40/2) = (290, 30).
        clickAt(frame.x + frame.width / 2, frame.y + frame.height / 2);
    }

    testing::AssertionResult shotShows(const std::string& name, double x, double y,
                                       const std::function<bool(Rgb)>& wanted) const {
        const auto [windowX, windowY] = inWindow(x, y);
        // The screenshot is saved under the artefacts folder with the given name. The pixel is
        // checked again until it matches or the pump gives up.
        return testkit::pumpUntilShotShows(toplevel(), testkit::artefactsFolder() / name, windowX, windowY, wanted);
    }

    fs::path webFolder() const { return documents.documents() / "VantoroCache" / kShippedApp / kShippedRel; }
    fs::path dataFolder() const { return documents.documents() / kShippedApp / kShippedRel; }

    testkit::TempDocuments documents;
    testkit::LoopbackServer services;
    // Members initialise in declaration order, so the bundle is built after the documents folder
    // and the server it depends on.
    tolbin::test::ShippedBundle bundle{documents.root() / "bundle", services};
};

TEST_F(OverlaysE2E, ARemotePageRunsForTheApplicationAndItsCloseButtonClosesIt) {
    const fs::path green = documents.root() / "green.png";
    ASSERT_TRUE(testkit::writeSolidPicture(green, 0, 1, 0, 40, 40));
    // If the read fails the image is empty, and the green check below then fails.
    bundle.packageFiles["_vantoro/close.png"] = platform::Files::readFile(green).value_or("");
    bundle.write(7, "first");
    runUntilPageShows();

    // A page from elsewhere that reaches the bridge through the container's script.
    const std::string script = "http://localhost:" + std::to_string(localServerPort()) + "/" + kShippedApp + "/" + kShippedRel +
                               "/_vantoro/vantoro.js";
    // The remote page loads the container's script from the local server's path for the shipped
    // application. On load it asks whoami which application it runs for.
    services.reply("/remote", testkit::CannedReply(200,
                                                   "<html><head><script src='" + script +
                                                       "'></script></head><body onload=\"Vantoro.exec('OverlayProbe', "
                                                       "'whoami', ['remote-app'])\">remote</body></html>",
                                                   "text/html"));
    // The package stores the image at _vantoro/close.png while the call names only close.png. The
    // green pixel check shows that the name resolves there.
    pageCalls("OverlayProbe", "showRemote", {services.url("/remote"), "close.png"});
    ASSERT_TRUE(waitForReports("remote-app", 1)) << "the remote page never called the bridge";
    EXPECT_EQ(overlayReports.find("remote-app")->second, kShippedApp);

    const auto close = layer(kRemoteClose);
    EXPECT_EQ(close->frame(), kClosePort);
    // The pixel at (290, 30) is the centre of the portrait rectangle.
    EXPECT_TRUE(shotShows("remote-overlay.png", kClosePort.x + 20, kClosePort.y + 20, isOverlayGreen))
        << "the application's close image is not at the portrait rectangle";

    clickMiddleOf(*close);
    ASSERT_TRUE(waitForReports("remote-close", 1)) << "the page never heard of the close";
    EXPECT_TRUE(close->isHidden());
    EXPECT_TRUE(layer(kRemotePage)->isHidden()) << "the remote page stayed";
}

TEST_F(OverlaysE2E, ARichMessageIsServedByTheLocalServerAndClosingItTellsThePageAndRemovesItsFile) {
    bundle.write(7, "first");
    runUntilPageShows();

    const std::string richPage =
        "<html><head><script src='_vantoro/vantoro.js'></script></head><body onload=\"Vantoro.exec("
        "'OverlayProbe', 'report', ['rich', JSON.stringify(location.href)])\">rich</body></html>";
    // The arguments are the id, the message text and the HTML of the rich page.
    pageCalls("OverlayProbe", "showRich", {"4711", "Hello", richPage});
    ASSERT_TRUE(waitForReports("rich", 1)) << "the rich page never loaded";
    // The rich HTML is written into the web folder and served by the local server, not loaded as a
    // string.
    EXPECT_EQ(reported("rich").front(), "http://localhost:" + std::to_string(localServerPort()) + "/" + kShippedApp + "/" +
                                            kShippedRel + "/rich_message_index.html");
    EXPECT_TRUE(fs::exists(webFolder() / "rich_message_index.html"));

    clickMiddleOf(*layer(kRichClose));
    ASSERT_TRUE(waitForReports("rich-close", 1)) << "the page never heard of the close";
    // The id comes back as the string "4711" even though the notification held it as a number.
    EXPECT_EQ(reported("rich-close").front(), (nlohmann::json{{"success", true}, {"id", "4711"}}));
    EXPECT_FALSE(fs::exists(webFolder() / "rich_message_index.html"));
    EXPECT_FALSE(master()->bRichShowing);
}

TEST_F(OverlaysE2E, APendingUpdateOfTypeOneIsInstalledWhileTheBlockerIsUp) {
    bundle.write(7, "first", 1);
    runUntilPageShows();
    // The container is stopped so that files can be placed in the data folder where a later start
    // finds them as a pending update.
    stop();
    // What a previous run downloaded and did not install.
    ASSERT_TRUE(platform::Files::writeAtomic(dataFolder() / "newappconfig.xml",
                                             bundle.appConfig(kShippedApp, kShippedRel, 2, 1, "Better things")));
    bundle.writePackage(dataFolder() / "newbundle.zip", "pending");
    // The reports are cleared so that the "page" wait below counts only the restarted run.
    overlayReports.clear();

    start();
    // master() is checked first because right after start() the master view controller may not
    // exist yet.
    ASSERT_TRUE(pumpUntil([&] { return master() && gtk_widget_get_mapped(widgetOf(*layer(kBlocker))); }))
        << "the blocker never showed";
    // The splash screen stays over the master view until the updated page runs; the shot is
    // kept for a look.
    EXPECT_TRUE(testkit::screenshot(toplevel(), testkit::artefactsFolder() / "update-blocker.png"));
    ASSERT_TRUE(pumpUntil([] { return overlayReports.count("page") > 0; })) << "the updated page never ran";
    EXPECT_TRUE(layer(kBlocker)->isHidden());
    // The file comes from the pending package, so its presence shows that the update was
    // installed.
    EXPECT_TRUE(fs::exists(webFolder() / "pending-only.txt"));
}

// Clicks at the page while the blocker is up never reach it; before and after they do.
TEST_F(OverlaysE2E, TheBlockerHoldsBackClicksFromThePage) {
    bundle.write(7, "first");
    runUntilPageShows();
    // Before the blocker, the page shows white at the point to be clicked.
    EXPECT_TRUE(shotShows("before-blocker.png", 40, 200, isWhite));
    clickAt(40, 200);
    ASSERT_TRUE(waitForReports("click", 1)) << "a click never reached the page";

    master()->showUpdate();
    // isDimmed accepts equal grey channels between 70 and 100. White under black at alpha 0.66
    // gives 255 × 0.34 ≈ 87.
    ASSERT_TRUE(shotShows("blocker-over-page.png", 40, 200, isDimmed)) << "the blocker is not on screen";
    // A different point is clicked so that a click that leaked through would show up as [60, 220].
    clickAt(60, 220);
    // The click is fully processed while the blocker is still up, before it is hidden.
    testkit::settleInput(toplevel());

    master()->hideUpdate();
    // GTK takes the blocker's window away at its next layout.
    GdkWindow* blockerWindow = gtk_widget_get_parent_window(widgetOf(*layer(kBlocker)));
    // Until the blocker's GDK window is gone it can still swallow the next click.
    ASSERT_TRUE(pumpUntil([&] { return !gdk_window_is_visible(blockerWindow); }));
    clickAt(80, 240);
    ASSERT_TRUE(waitForReports("click", 2)) << "clicks never came back to the page";
    // The exact list proves that the click at (60, 220) never reached the page.
    EXPECT_EQ(nlohmann::json(reported("click")), nlohmann::json::parse("[[40, 200], [80, 240]]"));
}

}  // namespace
