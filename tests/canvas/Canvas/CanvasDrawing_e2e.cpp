// Canvas drawing in the running container: WebKitGTK under Xvfb, the page loading a game through
// the canvas command, the game drawing on real GL: a word in a bitmap font off screen, shapes on
// the screen canvas, checked in the presented frame and in a shot of the window.
#include "tests/canvas/Canvas/CanvasPixels.h"
#include "tests/canvas/CanvasAppFixture.h"

#include "canvas/VantoroCanvas.h"
#include "canvas/VividCanvas.h"
#include "testkit/ScratchFolder.h"

using tolbin::test::pumpUntil;

namespace {

constexpr const char* kPage = R"HTML(<!DOCTYPE html><html><head><script src="_vantoro/vantoro.js"></script><script>
window.addEventListener('load', function () {
    Vantoro.exec('VantoroCanvas', 'load', ['game.js']);
});
</script></head><body></body></html>)HTML";

// The word "BAB" in an off-screen canvas, at x 4 and y 2.
constexpr const char* kGame = R"JS(
var font = new _native.Font('font.png');
var word = new _native.Canvas();
word.width = 40;
word.height = 12;
word.clear();
word.drawFont(font, 'BAB', 4, 2, 0);
)JS";

// The page is transparent, so the screen canvas beneath it shows.
constexpr const char* kScreenPage = R"HTML(<!DOCTYPE html><html><head><script src="_vantoro/vantoro.js"></script>
<style>html, body { background: transparent; margin: 0; }</style>
<script>
window.addEventListener('load', function () {
    Vantoro.exec('VantoroCanvas', 'load', ['game.js']);
    Vantoro.exec('VantoroCanvas', 'setFPS', ['30']);
    Vantoro.exec('VantoroCanvas', 'show', []);
});
</script></head><body></body></html>)HTML";

// Half-transparent red in four composite operations over a blue half, a quarter of a lime
// disc and a red triangle's outline, on the screen canvas.
constexpr const char* kShapes = R"JS(
var art = Vantoro.canvas;
art.clear();
art.fillStyle = '#00f';
art.fillRect(0, 0, 48, 48);
art.fillStyle = 'rgba(255,0,0,0.5)';
['source-over', 'copy', 'destination-out', 'lighter'].forEach(function (operation, i) {
    art.globalCompositeOperation = operation;
    art.fillRect(i * 8, 0, 8, 8);
});
art.globalCompositeOperation = 'source-over';
art.fillStyle = 'lime';
art.beginPath();
art.moveTo(72, 12);
art.arc(72, 12, 10, 0, Math.PI / 2, false);
art.fill();
art.strokeStyle = 'red';
art.lineWidth = 3;
art.beginPath();
art.moveTo(56, 30);
art.lineTo(90, 30);
art.lineTo(90, 44);
art.closePath();
art.stroke();
var drawn = true;
)JS";

class CanvasDrawingE2E : public CanvasAppTest {
protected:
    // The canvas a game keeps in the global variable, once the game has run.
    static JS_Canvas* waitForCanvas(const std::string& variable) {
        JS_Canvas* found = nullptr;
        pumpUntil([&] {
            const auto canvas = VantoroCanvas::current();
            found = canvas ? nativeObject<JS_Canvas>(canvas->ctx(), scriptValue(*canvas, variable)) : nullptr;
            return found != nullptr;
        });
        return found;
    }
};

TEST_F(CanvasDrawingE2E, AGameWritesAWordWithABitmapFontIntoAnOffScreenCanvas) {
    ScratchFolder scratch;
    const auto fontFile = scratch.path() / "font.png";
    ASSERT_TRUE(writeAbFont(fontFile, {5, {255, 0, 0, 255}}, {3, {0, 0, 255, 255}}, 6));
    launch("drawing", kPage, {{"game.js", kGame}, {"font.png", platform::Files::readFile(fontFile).value_or("")}});

    JS_Canvas* word = waitForCanvas("word");
    ASSERT_TRUE(word) << "the game never ran";

    // B (3 wide) at 4, A (5 wide) at 8, B at 14; rows 2 to 7.
    const CanvasPixels pixels = readCanvasPixels(*word);
    for (const int row : {2, 7}) {
        EXPECT_EQ(pixels.columnsOf(row, {0, 0, 255, 255}), (std::vector<int>{4, 5, 6, 14, 15, 16}));
        EXPECT_EQ(pixels.columnsOf(row, {255, 0, 0, 255}), (std::vector<int>{8, 9, 10, 11, 12}));
    }
    for (const int row : {1, 8}) EXPECT_EQ(pixels.columnsOf(row, {0, 0, 0, 0}).size(), 40u);
}

TEST_F(CanvasDrawingE2E, AGameBlendsRectanglesFillsAnArcAndStrokesAPathOnTheScreen) {
    launch("shapes", kScreenPage, {{"game.js", kShapes}});
    const auto screen = waitForScreen("drawn === true && Vantoro.fps > 0");
    ASSERT_TRUE(screen) << "the game never ran on the shown screen canvas";

    // The screen is opaque: what a pixel's alpha would hide is dropped.
    expectShown(*screen,
                {
                    {"source-over", 4, 4, {127, 0, 128}},
                    {"copy", 12, 4, {127, 0, 0}},
                    {"destination-out", 20, 4, {0, 0, 128}},
                    {"lighter", 28, 4, {63, 0, 255}},
                    {"background", 4, 20, {0, 0, 255}},
                    {"the arc's quarter, clockwise from 0", 76, 16, {0, 255, 0}},
                    {"left of the arc", 68, 16, {0, 0, 0}},
                    {"above the arc", 76, 8, {0, 0, 0}},
                    {"the triangle's top edge", 70, 30, {255, 0, 0}},
                    {"the triangle's right edge", 90, 37, {255, 0, 0}},
                    {"inside the outline", 85, 36, {0, 0, 0}},
                },
                "canvas-shapes.png");
}

}  // namespace
