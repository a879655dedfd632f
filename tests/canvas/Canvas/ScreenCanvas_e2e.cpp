// The canvas on screen in the running container: WebKitGTK under Xvfb, a page with an opaque
// header over a transparent body, and a game drawing on the screen canvas beneath it.
#include "tests/canvas/Canvas/CanvasPixels.h"
#include "tests/canvas/CanvasAppFixture.h"

#include "canvas/Canvas/JS_ScreenCanvas.h"
#include "canvas/VantoroCanvas.h"
#include "canvas/VividCanvas.h"
#include "core/bridge/VantoroWebView.h"
#include "core/views/VantoroViewController.h"
#include "platform/ui/GtkBackend.h"
#include "testkit/ScratchFolder.h"
#include "testkit/Screenshot.h"

#include <gtk/gtk.h>

using tolbin::test::pumpUntil;

namespace {

constexpr int kHeaderHeight = 60;

constexpr const char* kHeaderPage = R"HTML(<!DOCTYPE html><html><head><script src="_vantoro/vantoro.js"></script>
<style>html, body { background: transparent; margin: 0; } #header { height: 60px; background: rgb(0, 0, 255); }</style>
<script>
window.addEventListener('load', function () {
    Vantoro.exec('VantoroCanvas', 'load', ['game.js']);
    Vantoro.exec('VantoroCanvas', 'setFPS', ['30']);
    Vantoro.exec('VantoroCanvas', 'show', []);
});
</script></head><body><div id="header"></div></body></html>)HTML";

// "A" under the header, "AB" below it; each glyph 40 rows tall.
constexpr const char* kHeaderGame = R"JS(
var font = new _native.Font('font.png');
var screen = Vantoro.canvas;
screen.clear();
screen.drawFont(font, 'A', 20, 0, 0);
screen.drawFont(font, 'AB', 20, 120, 0);
var drawn = true;
)JS";

using ScreenCanvasE2E = CanvasAppTest;

TEST_F(ScreenCanvasE2E, AGameDrawnOnTheScreenCanvasShowsThroughThePageBelowItsHeader) {
    ScratchFolder scratch;
    const auto fontFile = scratch.path() / "font.png";
    ASSERT_TRUE(writeAbFont(fontFile, {50, {255, 0, 0, 255}}, {30, {0, 255, 0, 255}}, 40));
    launch("screen", kHeaderPage, {{"game.js", kHeaderGame}, {"font.png", platform::Files::readFile(fontFile).value_or("")}});

    std::shared_ptr<VividCanvas> host;
    ASSERT_TRUE(pumpUntil([&] {
        host = VantoroCanvas::current();
        return host && !host->isHidden() && canvasText(*host, "drawn") == "true" &&
               canvasText(*host, "Vantoro.fps") != "0";
    })) << "the game never ran at its frame rate";
    const auto screen = host->screenCanvas.lock();
    ASSERT_TRUE(screen && screen->glview);
    EXPECT_EQ(canvasText(*host, "Vantoro.canvas.context === Vantoro.canvas"), "true");

    // The presented frame: A at x 20 to 69, B at 71 to 100, rows 120 to 159.
    ASSERT_FALSE(screen->glview->image().empty());
    EXPECT_EQ(frameAt(*screen, 40, 130).r, 255);
    EXPECT_EQ(frameAt(*screen, 85, 150).g, 255);

    // On screen: the blocks show through the transparent body, and the header stays on top.
    GtkWidget* canvasWidget = widgetOf(*screen->glview);
    GtkWidget* toplevel = gtk_widget_get_toplevel(canvasWidget);
    const auto png = testkit::artefactsFolder() / "screen-canvas.png";
    const auto [redX, redY] = inWindow(canvasWidget, 40, 130);
    EXPECT_TRUE(testkit::pumpUntilShotShows(toplevel, png, redX, redY, [](testkit::Rgb pixel) {
        return pixel.r > 240 && pixel.g < 16 && pixel.b < 16;
    })) << "no red block in " << png;
    const auto [greenX, greenY] = inWindow(canvasWidget, 85, 150);
    const testkit::Rgb green = testkit::pixelAt(png, greenX, greenY);
    EXPECT_TRUE(green.g > 240 && green.r < 16 && green.b < 16) << green.r << "," << green.g << "," << green.b;

    // The block drawn under the header is hidden by it.
    GtkWidget* page = widgetOf(*VantoroViewController::masterViewController()->getWebView());
    const auto [headerX, headerY] = inWindow(page, 40, kHeaderHeight / 2);
    int canvasX = -1;
    int canvasY = -1;
    ASSERT_TRUE(gtk_widget_translate_coordinates(toplevel, canvasWidget, headerX, headerY, &canvasX, &canvasY));
    ASSERT_TRUE(canvasX >= 20 && canvasX < 70 && canvasY >= 0 && canvasY < 40) << canvasX << "," << canvasY;
    EXPECT_EQ(frameAt(*screen, canvasX, canvasY).r, 255);
    const testkit::Rgb header = testkit::pixelAt(png, headerX, headerY);
    EXPECT_TRUE(header.b > 240 && header.r < 16 && header.g < 16) << header.r << "," << header.g << "," << header.b;
}

}  // namespace
