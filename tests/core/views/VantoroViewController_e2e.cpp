#include "core/bridge/VantoroWebView.h"
#include "core/views/VantoroViewController.h"
#include "platform/ui/GtkBackend.h"
#include "platform/ui/Window.h"
#include "testkit/GtkTestSupport.h"
#include "testkit/LoopbackServer.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

// Last: the X11 headers define macros (None) that clash with names in the headers above.
#include <gdk/gdkx.h>

using namespace platform::ui;
using tolbin::test::pumpUntil;

namespace {

constexpr const char* kPage =
    "<html><body style='margin:0;background:#ff8000' onload=\"fetch('/loaded')\">"
    "<p style='font:20px sans-serif'>tolbin</p></body></html>";

struct Rgb {
    int r, g, b;
};

Rgb pixelAt(const std::filesystem::path& png, int x, int y) {
    cairo_surface_t* surface = cairo_image_surface_create_from_png(png.c_str());
    Rgb result{-1, -1, -1};
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS && x < cairo_image_surface_get_width(surface) &&
        y < cairo_image_surface_get_height(surface)) {
        const unsigned char* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
        const auto value = reinterpret_cast<const std::uint32_t*>(row)[x];
        result = {int(value >> 16 & 0xff), int(value >> 8 & 0xff), int(value & 0xff)};
    }
    cairo_surface_destroy(surface);
    return result;
}

bool isOrange(Rgb pixel) { return pixel.r > 240 && pixel.g > 110 && pixel.g < 150 && pixel.b < 20; }

// The window as the X server shows it, written by ImageMagick's import.
bool screenshot(GtkWidget* toplevel, const std::filesystem::path& png) {
    const auto xid = gdk_x11_window_get_xid(gtk_widget_get_window(toplevel));
    const std::string command = "import -window " + std::to_string(xid) + " '" + png.string() + "'";
    return std::system(command.c_str()) == 0;
}

// The master view controller at the root of a real window, and a server for its pages.
class MasterViewE2E : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tolbin::test::startGtk()) << "GTK needs a display (run under xvfb-run)";
        server.reply("/loaded", testkit::CannedReply(200, "ok"));
        window = std::make_unique<platform::ui::Window>("tolbin", 320, 480);
        controller = VantoroViewController::create();
        window->setRootViewController(controller);
        window->show();
    }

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
    ASSERT_TRUE(gtk_widget_translate_coordinates(pageWidget, toplevel, 0, 0, &x, &y));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 20) << "below the status bar strip";
    EXPECT_EQ(gtk_widget_get_allocated_width(pageWidget), 320);
    EXPECT_EQ(gtk_widget_get_allocated_height(pageWidget), 460);

    // Kept in the build folder (beside its bundle) for a look at the screen, wherever the test
    // runs from.
    const auto artefacts = std::filesystem::path(TOLBIN_RESOURCES_DIR).parent_path() / "artefacts";
    std::filesystem::create_directories(artefacts);
    const auto png = artefacts / "master-view.png";
    // The page paints a moment after it has loaded. A shot blocks the main loop, which must
    // stay free to receive the page's frames, so shots are taken once a second until it shows.
    auto nextShot = std::chrono::steady_clock::now();
    bool shown = false;
    auto pageShows = [&] {
        if (shown || std::chrono::steady_clock::now() < nextShot) return shown;
        nextShot = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        shown = screenshot(toplevel, png) && isOrange(pixelAt(png, 160, 300));
        return shown;
    };
    ASSERT_TRUE(pumpUntil(pageShows)) << "the page never showed in " << png;
    EXPECT_FALSE(isOrange(pixelAt(png, 160, 5))) << "the status bar strip is no part of the page";
}

// The page a redirect names really loads in WebKit: it asks the server for its own address.
TEST_F(MasterViewE2E, RedirectShowsTheAddressInTheMainWebView) {
    server.reply("/first", testkit::CannedReply(200, "<html><body>first</body></html>", "text/html"));
    server.reply("/second", testkit::CannedReply(200, kPage, "text/html"));
    controller->getWebView()->loadURL(server.url("/first"));
    controller->redirect(server.url("/second"));
    ASSERT_TRUE(pumpUntil([&] { return requested("/loaded"); })) << "the redirected page never loaded";
    EXPECT_TRUE(pumpUntil([&] { return controller->getWebView()->currentURL() == server.url("/second"); }));
}

}  // namespace
