/*
 * Drives the master view controller end to end under real GTK and WebKit, with pages served by a
 * local loopback server. Each test page signals that it has loaded by fetching a path, and the
 * tests wait on the server's request log for that fetch. SetUp fixes the order: start GTK,
 * register the reply for that signal, build the window, attach a fresh controller as root, then
 * show it. The tests check where the page widget sits, that a redirect lands on its address, and
 * that a scanned code reaches page script, saving screenshots to the artefacts folder.
 */
#include "core/bridge/VantoroWebView.h"
#include "core/views/VantoroViewController.h"
#include "platform/ui/GtkBackend.h"
#include "platform/ui/Window.h"
#include "platform/runtime/Settings.h"
#include "testkit/BarcodePicture.h"
#include "testkit/GtkTestSupport.h"
#include "testkit/LoopbackServer.h"
#include "testkit/ScratchFolder.h"
#include "testkit/Screenshot.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>

using namespace platform::ui;
using testkit::pixelAt;
using testkit::Rgb;
using tolbin::test::pumpUntil;

namespace {

// An orange page with no margin whose onload fetches /loaded, so the server's request log tells
// the test that the page finished loading.
constexpr const char* kPage =
    "<html><body style='margin:0;background:#ff8000' onload=\"fetch('/loaded')\">"
    "<p style='font:20px sans-serif'>tolbin</p></body></html>";

// #ff8000 is red 255, green 128, blue 0; the bounds leave room for rounding in a screenshot, so a
// pixel of (250, 130, 5) still counts as orange.
bool isOrange(Rgb pixel) { return pixel.r > 240 && pixel.g > 110 && pixel.g < 150 && pixel.b < 20; }

// The master view controller at the root of a real window, and a server for its pages.
class MasterViewE2E : public ::testing::Test {
protected:
    void SetUp() override {
        // An ASSERT in SetUp ends the test before any window is built when GTK cannot start.
        ASSERT_TRUE(tolbin::test::startGtk()) << "GTK needs a display (run under xvfb-run)";
        // Registered before any page loads, so the onload fetch from every test page gets an
        // answer.
        server.reply("/loaded", testkit::CannedReply(200, "ok"));
        window = std::make_unique<platform::ui::Window>("tolbin", 320, 480);
        controller = VantoroViewController::create();
        window->setRootViewController(controller);
        window->show();
    }

    // Scans every request the server has recorded and compares only the path, so a fetch of
    // '/scanned?type=...' matches '/scanned', because the query lands in params.
    bool requested(const std::string& path) {
        for (const auto& request : server.requests()) {
            if (request.path == path) return true;
        }
        return false;
    }

    testkit::LoopbackServer server;
    std::unique_ptr<platform::ui::Window> window;
    std::shared_ptr<VantoroViewController> controller;
};

TEST_F(MasterViewE2E, TheMainWebViewShowsAServedPageAtItsFrame) {
    server.reply("/", testkit::CannedReply(200, kPage, "text/html"));
    const auto webView = controller->getWebView();
    webView->loadURL(server.url("/"));
    ASSERT_TRUE(pumpUntil([&] { return requested("/loaded"); })) << "the page never loaded";

    GtkWidget* toplevel = GTK_WIDGET(gtkWindowOf(*window));
    GtkWidget* pageWidget = static_cast<GtkViewPeer*>(webView->peer())->widget();
    int x = -1;
    int y = -1;
    // GTK returns false when the two widgets share no common ancestor, so the ASSERT stops the
    // test before x and y are read as -1.
    ASSERT_TRUE(gtk_widget_translate_coordinates(pageWidget, toplevel, 0, 0, &x, &y));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 20) << "below the status bar strip";
    EXPECT_EQ(gtk_widget_get_allocated_width(pageWidget), 320);
    // 460 is the 480-high window less the 20-pixel strip at its top.
    EXPECT_EQ(gtk_widget_get_allocated_height(pageWidget), 460);

    const auto png = testkit::artefactsFolder() / "master-view.png";
    // The page paints a moment after it has loaded.
    ASSERT_TRUE(testkit::pumpUntilShotShows(toplevel, png, 160, 300, isOrange)) << "the page never showed in " << png;
    // y = 5 falls inside the 20-pixel strip above the page.
    EXPECT_FALSE(isOrange(pixelAt(png, 160, 5))) << "the status bar strip is no part of the page";
}

// The page a redirect names really loads in WebKit: it asks the server for its own address.
TEST_F(MasterViewE2E, RedirectShowsTheAddressInTheMainWebView) {
    server.reply("/first", testkit::CannedReply(200, "<html><body onload=\"fetch('/first-loaded')\">first</body></html>",
                                                "text/html"));
    server.reply("/first-loaded", testkit::CannedReply(200, "ok"));
    server.reply("/second", testkit::CannedReply(200, kPage, "text/html"));
    controller->getWebView()->loadURL(server.url("/first"));
    // A redirect replaces a page that shows; two loads in a row leave WebKit free to drop either.
    ASSERT_TRUE(pumpUntil([&] { return requested("/first-loaded"); })) << "the first page never loaded";
    controller->redirect(server.url("/second"));
    ASSERT_TRUE(pumpUntil([&] { return requested("/loaded"); })) << "the redirected page never loaded";
    // Polled, so the check does not depend on currentURL having changed by the time the fetch of
    // /loaded arrived.
    EXPECT_TRUE(pumpUntil([&] { return controller->getWebView()->currentURL() == server.url("/second"); }));
}

// The reader screen over a real page: the simulated camera shows a QR code, and the page
// hears its type and text through its own event listener.
TEST_F(MasterViewE2E, TheBarcodeReaderSendsAScannedCodeToThePage) {
    ScratchFolder folder;
    const auto code = folder.path() / "code.png";
    // The text holds an apostrophe, a backslash and double quotes, so every step from the camera
    // to the page event must keep characters that need escaping in script.
    const std::string text = "it's \\ \"odd\"";
    ASSERT_TRUE(testkit::writeBarcodePicture(code, "QRCODE", text));
    // The simulated camera reads its pictures from this setting; it is replaced with an empty
    // object at the end of the test.
    platform::Settings::shared().replace({{"device.camera.images", {code.string()}}});
    server.reply("/", testkit::CannedReply(200,
                                           "<html><body onload=\"fetch('/loaded')\"><script>"
                                           "document.addEventListener('vantoro.device.barcode.scan', function(e) {"
                                           "fetch('/scanned?type=' + encodeURIComponent(e.codetype) +"
                                           "'&data=' + encodeURIComponent(e.codedata)); });"
                                           "</script></body></html>",
                                           "text/html"));
    controller->getWebView()->loadURL(server.url("/"));
    ASSERT_TRUE(pumpUntil([&] { return requested("/loaded"); })) << "the page never loaded";

    // Presents the reader as a modal controller, checked on the next line; the code then reaches
    // the page asynchronously.
    controller->scanBarcode();
    ASSERT_NE(controller->modalViewController(), nullptr);
    ASSERT_TRUE(pumpUntil([&] { return requested("/scanned"); })) << "the page never heard of the code";
    for (const auto& request : server.requests()) {
        if (request.path != "/scanned") continue;
        // Both parameters must be present before the find results below are dereferenced.
        ASSERT_EQ(request.params.count("type") + request.params.count("data"), 2u);
        // The picture was written as QRCODE, but the page hears the type as QR-Code.
        EXPECT_EQ(request.params.find("type")->second, "QR-Code");
        EXPECT_EQ(request.params.find("data")->second, text);
    }
    const auto png = testkit::artefactsFolder() / "barcode-reader.png";
    EXPECT_TRUE(testkit::screenshot(GTK_WIDGET(gtkWindowOf(*window)), png));
    // The reader is expected to dismiss itself once the code has been delivered.
    EXPECT_TRUE(pumpUntil([&] { return controller->modalViewController() == nullptr; })) << "the reader stayed";
    platform::Settings::shared().replace(nlohmann::json::object());
}

}  // namespace
