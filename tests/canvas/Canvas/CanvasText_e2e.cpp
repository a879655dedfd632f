// Canvas text in the running container: a game loaded through the canvas command writes its
// score on the screen canvas and tells the page how wide it is. Glyph shapes are the fonts'
// business; what is checked is where the text lands and how wide it is.
#include "tests/canvas/CanvasAppFixture.h"

#include <tuple>
#include <utility>

namespace {

// The page hears the width from the game and hands it back, so the test sees what it got.
constexpr const char* kTextPage = R"HTML(<!DOCTYPE html><html><head><script src="_vantoro/vantoro.js"></script>
<style>html, body { background: transparent; margin: 0; }</style>
<script>
document.addEventListener('measured', function (event) {
    Vantoro.exec('VantoroCanvas', 'eval', ['"var pageWidth = ' + event.detail + '"']);
});
window.addEventListener('load', function () {
    Vantoro.exec('VantoroCanvas', 'load', ['game.js']);
    Vantoro.exec('VantoroCanvas', 'setFPS', ['30']);
    Vantoro.exec('VantoroCanvas', 'show', []);
});
</script></head><body></body></html>)HTML";

constexpr int kX = 20;
constexpr int kBaseline = 200;

constexpr const char* kTextGame = R"JS(
var screen = Vantoro.canvas;
screen.clear();
screen.font = 'bold 32px DejaVu Sans';
screen.fillStyle = '#ff00ff';
screen.fillText('Score 42', 20, 200);
var width = screen.measureText('Score 42').width;
Vantoro.executeJavascriptInWebView(
    "document.dispatchEvent(new CustomEvent('measured', { detail: " + width + " }));");
var drawn = true;
)JS";

bool textColoured(testkit::Rgb pixel) { return pixel.r > 200 && pixel.b > 200 && pixel.g < 60; }

using CanvasTextE2E = CanvasAppTest;

TEST_F(CanvasTextE2E, AScoreWrittenOnTheScreenCanvasShowsInItsBoxAndThePageGetsItsWidth) {
    launch("score", kTextPage, {{"game.js", kTextGame}});

    const auto screen = waitForScreen("drawn === true && Vantoro.fps != 0 && typeof pageWidth === 'number'");
    ASSERT_TRUE(screen) << "the game never drew, or the page never heard the width";
    const auto host = VantoroCanvas::current();

    const auto texture = screen->getTextureFromCache("Score 42", "fill");
    const int width = texture->width();
    const int height = texture->height();
    EXPECT_GT(width, 100);
    EXPECT_EQ(canvasText(*host, "pageWidth"), std::to_string(width));

    // Every text-coloured pixel of the presented frame lies in the label's box.
    const int top = kBaseline - int(screen->currentFont().ascender);
    const platform::ui::RgbImage& frame = screen->glview->image();
    ASSERT_FALSE(frame.empty());
    int inside = 0;
    int outside = 0;
    int firstX = -1;
    int firstY = -1;
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            if (!textColoured(frameAt(*screen, x, y))) continue;
            const bool inBox = x >= kX && x < kX + width && y >= top - 1 && y <= top + height;
            (inBox ? inside : outside) += 1;
            if (inBox && firstX < 0) std::tie(firstX, firstY) = std::pair(x, y);
        }
    }
    EXPECT_GT(inside, width) << "the text covers more than a line of its box";
    EXPECT_EQ(outside, 0);

    // And the window shows it there.
    GtkWidget* view = widgetOf(*screen->glview);
    const auto [windowX, windowY] = inWindow(view, firstX, firstY);
    const auto png = testkit::artefactsFolder() / "canvas-text.png";
    EXPECT_TRUE(testkit::pumpUntilShotShows(gtk_widget_get_toplevel(view), png, windowX, windowY, textColoured))
        << "the window never showed the text (see " << png << ")";
}

}  // namespace
