// Canvas drawing in the running container: WebKitGTK under Xvfb, the page loading a game through
// the canvas command, the game drawing with a bitmap font on real GL.
#include "tests/canvas/Canvas/CanvasPixels.h"
#include "tests/canvas/CanvasAppFixture.h"

#include "canvas/VantoroCanvas.h"
#include "canvas/VividCanvas.h"
#include "testkit/Screenshot.h"
#include "testkit/ScratchFolder.h"
#include "platform/gl/Api.h"

using testkit::Rgba;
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

// Half-transparent red in four composite operations over a blue half, a quarter of a lime
// disc and a red triangle's outline, in an off-screen canvas of 96 x 48.
constexpr const char* kShapes = R"JS(
var art = new _native.Canvas();
art.width = 96;
art.height = 48;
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

TEST_F(CanvasDrawingE2E, AGameBlendsRectanglesFillsAnArcAndStrokesAPath) {
    // The screen canvas switches blending on for every canvas when it is made.
    platform::gl::api().enable(platform::gl::kBlend);
    launch("shapes", kPage, {{"game.js", kShapes}});
    JS_Canvas* art = waitForCanvas("art");
    ASSERT_TRUE(art) << "the game never ran";

    const CanvasPixels pixels = readCanvasPixels(*art);
    ASSERT_TRUE(testkit::writePngPicture(testkit::artefactsFolder() / "canvas-shapes.png", pixels.width, pixels.height,
                                         [&](int x, int y) { return pixels.at(x, y); }));
    struct Probe {
        const char* what;
        int x, y;
        Rgba colour;
    };
    const Probe probes[] = {
        {"source-over", 4, 4, {127, 0, 128, 255}},
        {"copy", 12, 4, {127, 0, 0, 127}},
        {"destination-out", 20, 4, {0, 0, 128, 128}},
        {"lighter", 28, 4, {63, 0, 255, 255}},
        {"background", 4, 20, {0, 0, 255, 255}},
        {"the arc's quarter, clockwise from 0", 76, 16, {0, 255, 0, 255}},
        {"left of the arc", 68, 16, {0, 0, 0, 0}},
        {"above the arc", 76, 8, {0, 0, 0, 0}},
        {"the triangle's top edge", 70, 30, {255, 0, 0, 255}},
        {"the triangle's right edge", 90, 37, {255, 0, 0, 255}},
        {"inside the outline", 85, 36, {0, 0, 0, 0}},
    };
    for (const Probe& probe : probes) EXPECT_PRED2(nearColour, pixels.at(probe.x, probe.y), probe.colour) << probe.what;
    platform::gl::api().disable(platform::gl::kBlend);
}

}  // namespace
