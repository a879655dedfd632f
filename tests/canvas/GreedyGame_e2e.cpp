// A game in the running container that asks the canvas for more than any game needs: a canvas of
// 1e9 x 1e9, thousands of curves reaching a million units out, a hundred patterns of a large
// picture and hundreds of font texts of a mebibyte. Each call is bounded, so the game goes on:
// its next timer fires and tells the page, which answers through the bridge.
#include "CanvasAppFixture.h"
#include "testkit/LargePicture.h"

#include <fstream>
#include <iterator>

namespace {

constexpr const char* kGreedyGame = R"JS(var c = new _native.Canvas();
c.width = 1e9; c.height = 1e9;
c.fillStyle = 'rgb(200, 0, 0)'; c.fillRect(0, 0, 10, 10);
c.getImageData(0, 0, 1, 1);
c.strokeStyle = 'rgb(0, 0, 200)'; c.lineWidth = 2;
c.beginPath(); c.moveTo(0, 0);
for (var i = 0; i < 8192; ++i) c.bezierCurveTo(1e6, -1e6, -1e6, 1e6, 10 + i % 100, 10 + i % 50);
c.stroke();
c.getImageData(0, 0, 1, 1);
var big = { data: new _native.Texture('big.png') };
for (var i = 0; i < 100; ++i) c.fillStyle = c.createPattern(big, 'repeat');
c.fillRect(0, 0, 64, 64);
var tail = 'x'; while (tail.length < 1048576) tail += tail;
for (var i = 0; i < 600; ++i) c.font = '10px ' + i + tail;
c.fillText('next level', 10, 30);
setTimeout(function () {
    Vantoro.executeJavascriptInWebView("document.dispatchEvent(new CustomEvent('wenton'));");
}, 10);)JS";

constexpr const char* kGreedyPage = R"HTML(<!DOCTYPE html><html><head><script src="_vantoro/vantoro.js"></script><script>
document.addEventListener('wenton', function () {
    Vantoro.exec('VantoroCanvas', 'execute', ['var wentOn = "the next timer fired";']);
});
window.addEventListener('load', function () { Vantoro.exec('VantoroCanvas', 'load', ['game.js']); });
</script></head><body></body></html>)HTML";

std::string pictureBytes(const std::filesystem::path& png, int width, int height) {
    if (!testkit::writeLargePng(png, width, height, {230, 120, 30, 255})) return {};
    std::ifstream in(png, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

using GreedyGameE2E = CanvasAppTest;

TEST_F(GreedyGameE2E, AGameAskingForHugeCanvasesFarCurvesPatternsAndLongFontsGoesOn) {
    const std::string big = pictureBytes(documents.root() / "big.png", 2048, 2048);
    ASSERT_FALSE(big.empty());
    launch("canvas", kGreedyPage, {{"game.js", kGreedyGame}, {"big.png", big}});
    const auto wentOn = [] {
        const auto canvas = VantoroCanvas::current();
        return canvas && canvasText(*canvas, "typeof wentOn") == "string";
    };
    ASSERT_TRUE(tolbin::test::pumpUntil(wentOn))
        << "the game's timer never reached the page; in the canvas: "
        << (VantoroCanvas::current() ? canvasText(*VantoroCanvas::current(), "[typeof c, typeof big, typeof tail].join()")
                                     : "none");
    EXPECT_EQ(canvasText(*VantoroCanvas::current(), "wentOn"), "the next timer fired");
}

}  // namespace
