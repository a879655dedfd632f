// The device command in the running container, called by a real page.
#include "core/bridge/VantoroWebView.h"
#include "core/views/VantoroViewController.h"
#include "platform/device/Reachability.h"
#include "platform/script/ScriptText.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/GtkBackend.h"
#include "platform/ui/Launcher.h"
#include "platform/ui/Window.h"
#include "services/ProbedApplication.h"
#include "testkit/BarcodePicture.h"
#include "testkit/BuildPaths.h"
#include "testkit/DrawnShots.h"
#include "testkit/GtkTestSupport.h"
#include "testkit/ScreenSaverStandIn.h"
#include "testkit/Screenshot.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <tuple>
#include <vector>

using platform::device::Reachability;
using platform::device::ReachabilityFlags;
using tolbin::test::pumpUntil;

namespace {

// Pages call the device command with device(operation, arguments).
std::string devicePage(const std::string& script) {
    // Prepends the device() helper so every test script can call the device command in one short
    // call.
    return "function device(operation, args) { Vantoro.exec('VantoroDevice', operation, args || []); }\n" + script;
}

// Reports VantoroInit before any command runs, so "init" shows the starting values; the splash is
// hidden before the connection is asked for.
constexpr const char* kConnectionPage = R"JS(
    report('init', VantoroInit);
    document.addEventListener('vantoro.device.connection.update', function () {
        report('update', Vantoro.device.connection);
    });
    device('hideSplashScreen');
    device('updateConnection');
)JS";

// The page reports the code type and data carried by the scan event.
constexpr const char* kScanPage = R"JS(
    document.addEventListener('vantoro.device.barcode.scan', function (e) { report('scan', [e.codetype, e.codedata]); });
    device('scanBarcode');
)JS";

// The subject and body hold characters that must be percent-encoded, and there are two recipients
// and a cc; "done" is reported after all three requests.
constexpr const char* kComposersPage = R"JS(
    device('sendEmail', ['Hi & bye', 'ann@example.com,bob@example.com', 'Q? A!', 'false', 'cc@example.com', '']);
    device('sendSMS', ['hello', '+1 555']);
    device('hideStatusBar');
    report('done', true);
)JS";

// A white page, so the dimming is measured against a known colour.
constexpr const char* kManifestPage = R"JS(
    document.body.style.background = 'white';
    device('hideSplashScreen');
    device('startManifestCaching');
    report('caching', true);
)JS";

// Every visible button of the window, with where it lies in the window.
void collectButtons(GtkWidget* widget, GtkWidget* toplevel, std::vector<std::pair<GtkWidget*, GdkRectangle>>& found) {
    // Hidden widgets are skipped together with everything inside them.
    if (!gtk_widget_is_visible(widget)) return;
    if (GTK_IS_BUTTON(widget)) {
        GdkRectangle place{};
        // Positions are taken in toplevel coordinates, so they can be compared with any other
        // widget's translated point.
        gtk_widget_translate_coordinates(widget, toplevel, 0, 0, &place.x, &place.y);
        place.width = gtk_widget_get_allocated_width(widget);
        place.height = gtk_widget_get_allocated_height(widget);
        found.emplace_back(widget, place);
    }
    if (GTK_IS_CONTAINER(widget)) {
        // The list returned here belongs to the caller and is freed below; the widgets in it are
        // not.
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* child = children; child != nullptr; child = child->next) {
            collectButtons(GTK_WIDGET(child->data), toplevel, found);
        }
        // Freeing the list leaves the child widgets in place.
        g_list_free(children);
    }
}

// What the launcher was asked to open, in place of the desktop.
std::vector<std::string> opened;

class DeviceE2E : public ProbedApplication {
protected:
    // The launcher and reachability are replaced before each test runs its page: opened is shared
    // by all tests and cleared here, the launcher records addresses in place of opening them, and
    // reachability answers the same flags for every host.
    void SetUp() override {
        ProbedApplication::SetUp();
        opened.clear();
        platform::ui::Launcher::replaceForTesting({nullptr, [](const std::string& address) {
                                                       opened.push_back(address);
                                                       return true;
                                                   }});
        // The first test expects these flags to reach the page as "cell".
        Reachability::replaceForTesting([](const std::string&) { return ReachabilityFlags{true, false, true}; });
    }

    void TearDown() override {
        // The application is torn down first, then the replacements are cleared so later tests get
        // the real launcher and reachability.
        ProbedApplication::TearDown();
        Reachability::replaceForTesting({});
        platform::ui::Launcher::replaceForTesting({});
    }

    // Every page in this suite goes through devicePage, so device() is always defined.
    void run(const std::string& script) { ProbedApplication::run(devicePage(script)); }
};

TEST_F(DeviceE2E, ThePageStartsWithAnUnknownConnectionAndAsksForTheTestedOne) {
    run(kConnectionPage);
    const auto init = waitFor("init");
    // Before the update the page sees "unknown", even though the replacement is already in place.
    EXPECT_EQ(init.value("connection", ""), "unknown");
    EXPECT_EQ(init.value("platform", ""), "iOS");
    // The port width is the main screen's width written with six decimals.
    EXPECT_EQ(init.value("portwidth", ""), platform::formatFixed(platform::ui::mainScreenBounds().width, 6));
    EXPECT_EQ(waitFor("update"), "cell");
    // The page asked for the splash to go before the connection; its own timer is 15 s away.
    std::lock_guard lock(delegate->splashLock);
    EXPECT_EQ(delegate->splashController, nullptr) << "the splash screen stayed";
}

// On the machine's own network the page sees the general route, as PhoneGap pages on the same
// machine do: "wifi" wherever there is a route, not "none" for a host that never resolves.
TEST_F(DeviceE2E, OnTheMachinesOwnNetworkThePageSeesWhatPhoneGapPagesSee) {
    // Drops the replacement from SetUp, so the page sees what the real reachability reports, and
    // the test compares it with the container's own reading.
    Reachability::replaceForTesting({});
    run(kConnectionPage);
    EXPECT_EQ(waitFor("update"), platform::device::nameOf(Reachability::currentStatus()));
}

TEST_F(DeviceE2E, BlockedHostsFireTheBlockEventAndAllowedOnesLoad) {
    services.reply("/allowed", testkit::CannedReply(200, "<html><body>allowed</body></html>", "text/html"));
    const std::string allowedHost = "127.0.0.1:" + std::to_string(services.port());
    const std::string blocked = "http://localhost:" + std::to_string(services.port()) + "/blocked";
    run("device('blockRemotePages', ['1', '|" + allowedHost + "|']);"
        "document.addEventListener('vantoro.device.remote.block', function (e) {"
        "  report('blocked', e.blocked); window.location = '" + services.url("/allowed") + "'; });"
        "window.location = '" + blocked + "';");
    EXPECT_EQ(waitFor("blocked"), blocked);
    EXPECT_TRUE(pumpUntil([&] { return requested("/allowed"); })) << "the allowed host never loaded";
    // The blocked address must never reach the server at all.
    EXPECT_FALSE(requested("/blocked"));
}

TEST_F(DeviceE2E, TheScannerSendsTheCameraPicturesCode) {
    const auto code = documents.root() / "code.png";
    // The picture holds a barcode and is given to the container as the camera's only image.
    ASSERT_TRUE(testkit::writeBarcodePicture(code, "QRCODE", "tolbin device"));
    settings({{"device.camera.images", {code.string()}}});
    run(kScanPage);
    // The code type reaches the page as "QR-Code".
    EXPECT_EQ(waitFor("scan"), nlohmann::json({"QR-Code", "tolbin device"}));
}

TEST_F(DeviceE2E, MailGoesOutAsMailtoTextMessagesFailAndTheStatusBarGoes) {
    run(kComposersPage);
    ASSERT_EQ(waitFor("done"), true);
    // Recipients go into the mailto path and the cc into its query; in the subject and body "?"
    // becomes %3F, "!" %21, a space %20 and "&" %26.
    EXPECT_EQ(opened, std::vector<std::string>{"mailto:ann@example.com,bob@example.com?cc=cc@example.com"
                                               "&subject=Q%3F%20A%21&body=Hi%20%26%20bye"});
    const auto alerts = platform::ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    // Text messages cannot be sent, so the page's request ends in one alert.
    EXPECT_EQ(alerts.front()->title(), "SMS Error");

    platform::ui::Window* window = platform::ui::Window::keyWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isStatusBarHidden());
    const auto master = VantoroViewController::masterViewController();
    GtkWidget* page = static_cast<platform::ui::GtkViewPeer*>(master->getWebView()->peer())->widget();
    int x = -1;
    int y = -1;
    // The page moves to the window's top only after layout runs, so the check is pumped.
    EXPECT_TRUE(pumpUntil([&] {
        return gtk_widget_translate_coordinates(page, gtk_widget_get_toplevel(page), 0, 0, &x, &y) && y == 0;
    })) << "the page still starts at " << y << ", below the status bar";
}

TEST_F(DeviceE2E, TheRemoteSiteGetsADefaultCloseButtonThatClosesIt) {
    services.reply("/remote", testkit::CannedReply(200, "<html><body>remote</body></html>", "text/html"));
    // The close button's picture comes with the container's bundle.
    ASSERT_TRUE(platform::Files::copy(testkit::paths::builtBundle() / "remote_close.png",
                                      documents.root() / "bundle" / "remote_close.png"));
    run("document.addEventListener('vantoro.device.remote.close', function () { report('closed', true); });"
        "device('hideSplashScreen');"
        "device('showRemoteSite', ['" + services.url("/remote") + "', '10', '30', '0', '0']);");
    ASSERT_TRUE(pumpUntil([&] { return requested("/remote"); })) << "the remote site never loaded";

    GtkWidget* toplevel = GTK_WIDGET(platform::ui::gtkWindowOf(*platform::ui::Window::keyWindow()));
    GtkWidget* close = nullptr;
    GdkRectangle place{};
    const auto master = VantoroViewController::masterViewController();
    // The button appears only after the remote page loads, so the window is searched until a 48 x
    // 48 button shows up; if several match, the last one found is taken.
    ASSERT_TRUE(pumpUntil([&] {
        std::vector<std::pair<GtkWidget*, GdkRectangle>> buttons;
        collectButtons(toplevel, toplevel, buttons);
        for (const auto& [button, where] : buttons) {
            if (where.width == 48 && where.height == 48) std::tie(close, place) = std::tie(button, where);
        }
        return close != nullptr;
    })) << "no 48 x 48 close button";
    // The button sits at (10, 30) of the master view, whatever lies above it in the window.
    int viewX = -1;
    int viewY = -1;
    GtkWidget* view = static_cast<platform::ui::GtkViewPeer*>(master->view()->peer())->widget();
    // Converts (10, 30) of the master view into window coordinates, so the check holds wherever
    // the view sits in the window.
    ASSERT_TRUE(gtk_widget_translate_coordinates(view, toplevel, 10, 30, &viewX, &viewY));
    EXPECT_EQ(place.x, viewX);
    EXPECT_EQ(place.y, viewY);
    // The picture's dark ring, above the middle of its cross.
    const auto png = testkit::artefactsFolder() / "device-remote-site.png";
    const auto isDark = [](testkit::Rgb pixel) { return pixel.r >= 0 && pixel.r < 100 && pixel.g < 100 && pixel.b < 100; };
    // The point is horizontally in the middle of the 48-pixel button and 12 pixels down, above its
    // middle.
    EXPECT_TRUE(testkit::pumpUntilDrawnShotShows(toplevel, png, place.x + 24, place.y + 12, isDark))
        << "no close button drawn in " << png;

    // Clicking the button should close the site and fire the close event on the page.
    gtk_button_clicked(GTK_BUTTON(close));
    EXPECT_EQ(waitFor("closed"), true);
}

TEST_F(DeviceE2E, ManifestCachingDarkensThePageUntilItEnds) {
    run(kManifestPage);
    ASSERT_EQ(waitFor("caching"), true);
    const auto webView = VantoroViewController::masterViewController()->getWebView();
    GtkWidget* page = static_cast<platform::ui::GtkViewPeer*>(webView->peer())->widget();
    GtkWidget* toplevel = gtk_widget_get_toplevel(page);
    // Below the message and the spinner, where the page itself is white.
    int x = -1;
    int y = -1;
    // The point (20, 400) of the page lies below the message and the spinner.
    ASSERT_TRUE(gtk_widget_translate_coordinates(page, toplevel, 20, 400, &x, &y));
    const auto isWhite = [](testkit::Rgb pixel) { return pixel.r > 240 && pixel.g > 240 && pixel.b > 240; };
    const auto isDimmed = [](testkit::Rgb pixel) { return pixel.r >= 0 && pixel.r < 120 && pixel.g < 120 && pixel.b < 120; };
    const auto png = testkit::artefactsFolder() / "device-manifest-caching.png";
    // A pixel counts as dimmed when every channel is below 120; the check is pumped until the
    // drawing catches up.
    EXPECT_TRUE(testkit::pumpUntilDrawnShotShows(toplevel, png, x, y, isDimmed)) << "the page was not dimmed: " << png;

    // The caching is ended from script, as a page would end it.
    webView->injectJS("Vantoro.exec('VantoroDevice', 'endManifestCaching');");
    EXPECT_TRUE(testkit::pumpUntilDrawnShotShows(toplevel, png, x, y, isWhite)) << "the page stayed dimmed: " << png;
}

// The page keeps the screen on and lets it blank again: the desktop's screensaver is inhibited
// once and released with the cookie it handed out.
TEST_F(DeviceE2E, KeepingTheScreenOnInhibitsTheDesktopsScreensaverUntilThePageLetsGo) {
    testkit::ScreenSaverStandIn screenSaver;
    run("device('managePower', ['true', 'false']); report('stayOn', true);");
    ASSERT_EQ(waitFor("stayOn"), true);
    ASSERT_TRUE(pumpUntil([&] { return screenSaver.calls().size() == 1; })) << "the screensaver was never inhibited";
    EXPECT_EQ(screenSaver.calls()[0].method, "Inhibit");
    EXPECT_EQ(screenSaver.calls()[0].applicationName, "tolbin");

    VantoroViewController::masterViewController()->getWebView()->injectJS(
        "Vantoro.exec('VantoroDevice', 'managePower', ['false', 'false']);");
    ASSERT_TRUE(pumpUntil([&] { return screenSaver.calls().size() == 2; })) << "the screensaver stayed inhibited";
    EXPECT_EQ(screenSaver.calls()[1].method, "UnInhibit");
    // The release must hand back the same cookie the inhibit returned.
    EXPECT_EQ(screenSaver.calls()[1].cookie, screenSaver.calls()[0].cookie);
}

}  // namespace
