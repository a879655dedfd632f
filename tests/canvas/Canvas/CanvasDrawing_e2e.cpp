// Canvas drawing in the running container: WebKitGTK under Xvfb, the page loading a game through
// the canvas command, the game drawing with a bitmap font on real GL.
#include "tests/canvas/Canvas/CanvasPixels.h"
#include "tests/canvas/CanvasAppFixture.h"

#include "canvas/VantoroCanvas.h"
#include "canvas/VividCanvas.h"
#include "testkit/ScratchFolder.h"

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

using CanvasDrawingE2E = CanvasAppTest;

TEST_F(CanvasDrawingE2E, AGameWritesAWordWithABitmapFontIntoAnOffScreenCanvas) {
    ScratchFolder scratch;
    const auto fontFile = scratch.path() / "font.png";
    ASSERT_TRUE(writeAbFont(fontFile, {5, {255, 0, 0, 255}}, {3, {0, 0, 255, 255}}, 6));
    launch("drawing", kPage, {{"game.js", kGame}, {"font.png", platform::Files::readFile(fontFile).value_or("")}});

    JS_Canvas* word = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        const auto canvas = VantoroCanvas::current();
        word = canvas ? nativeObject<JS_Canvas>(canvas->ctx(), scriptValue(*canvas, "word")) : nullptr;
        return word != nullptr;
    })) << "the game never ran";

    // B (3 wide) at 4, A (5 wide) at 8, B at 14; rows 2 to 7.
    const CanvasPixels pixels = readCanvasPixels(*word);
    for (const int row : {2, 7}) {
        EXPECT_EQ(pixels.columnsOf(row, {0, 0, 255, 255}), (std::vector<int>{4, 5, 6, 14, 15, 16}));
        EXPECT_EQ(pixels.columnsOf(row, {255, 0, 0, 255}), (std::vector<int>{8, 9, 10, 11, 12}));
    }
    for (const int row : {1, 8}) EXPECT_EQ(pixels.columnsOf(row, {0, 0, 0, 0}).size(), 40u);
}

}  // namespace
