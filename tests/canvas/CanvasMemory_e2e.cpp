// A game in the running container that makes and drops, every frame, what canvas games make: a
// bitmap font, an off-screen canvas of the largest size, a pattern of a large picture, a long
// bitmap-font text and a picture shipped as SVG. What the objects hold natively is given back
// as they go, so after 600 frames the container holds no more than a bound far below what a
// frame's worth each would add up to, and its timer still reaches the page.
#include "CanvasAppFixture.h"
#include "testkit/LargePicture.h"
#include "testkit/PngPicture.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

constexpr const char* kDroppingGame = R"JS(var c = new _native.Canvas(); c.width = 256; c.height = 256;
var big = { data: new _native.Texture('big.png') };
var line = 'ABABABAB'; while (line.length < 1000000) line += line;
var frames = 0, svgSize = '';
function frame() {
    var font = new _native.Font('font.png');
    var o = new _native.Canvas(); o.width = 2048; o.height = 2048;
    o.fillRect(0, 0, 10, 10); o.getImageData(0, 0, 1, 1);
    c.fillStyle = c.createPattern(big, 'repeat'); c.fillRect(0, 0, 64, 64);
    c.drawFont(font, line, 0, 100, 2);
    var svg = { data: new _native.Texture('turbulence.svg', function (w, h) { svgSize = w + ' x ' + h; }) };
    c.drawImage(svg, 0, 0);
    c.getImageData(0, 0, 1, 1);
    if (++frames < 600) { setTimeout(frame, 0); return; }
    setTimeout(function () {
        Vantoro.executeJavascriptInWebView("document.dispatchEvent(new CustomEvent('played'));");
    }, 0);
}
setTimeout(frame, 0);)JS";

constexpr const char* kDroppingPage = R"HTML(<!DOCTYPE html><html><head><script src="_vantoro/vantoro.js"></script><script>
document.addEventListener('played', function () {
    Vantoro.exec('VantoroCanvas', 'execute', ['var answered = "the page answered";']);
});
window.addEventListener('load', function () { Vantoro.exec('VantoroCanvas', 'load', ['game.js']); });
</script></head><body></body></html>)HTML";

constexpr const char* kTurbulence =
    "<svg xmlns='http://www.w3.org/2000/svg' width='4096' height='4096'><filter id='f'>"
    "<feTurbulence baseFrequency='0.9' numOctaves='8'/></filter><rect width='4096' height='4096' filter='url(#f)'/></svg>";

std::string contentsOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Resident memory of this process now, and at its peak since resetPeak, in MB.
double statusMegabytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::string(field).size())) / 1024;
    return 0;
}
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

using CanvasMemoryE2E = CanvasAppTest;

TEST_F(CanvasMemoryE2E, AGameDroppingFontsCanvasesPatternsAndPicturesEveryFrameStaysWithinItsMemory) {
    // A frame's worth of each, kept, would add at least 16 MB (the canvas) and 4 MB (the font):
    // 12 GB over the run. What the container may hold on top of where it began, with margin.
    constexpr double kBoundMegabytes = 1024;
    const auto font = documents.root() / "font.png";
    ASSERT_TRUE(testkit::writePngPicture(font, 4096, 256, [](int x, int y) -> testkit::Rgba {
        if (y == 255) return x % 41 == 40 ? testkit::kNothing : testkit::kRedPixel;
        return (x + y) % 7 == 0 ? testkit::kGreenPixel : testkit::kNothing;
    }));
    const auto big = documents.root() / "big.png";
    ASSERT_TRUE(testkit::writeLargePng(big, 2048, 2048, {230, 120, 30, 255}));

    const double before = statusMegabytes("VmRSS:");
    resetPeak();
    launch("canvas", kDroppingPage,
           {{"game.js", kDroppingGame}, {"font.png", contentsOf(font)}, {"big.png", contentsOf(big)},
            {"turbulence.svg", kTurbulence}});
    double most = 0;
    const auto answeredOrOver = [&] {
        most = std::max(most, statusMegabytes("VmHWM:") - before);
        const auto canvas = VantoroCanvas::current();
        return most > kBoundMegabytes || (canvas && canvasText(*canvas, "typeof answered") == "string");
    };
    ASSERT_TRUE(tolbin::test::pumpUntil(answeredOrOver))
        << "the page never answered; in the canvas: "
        << (VantoroCanvas::current() ? canvasText(*VantoroCanvas::current(), "frames") : "none");
    EXPECT_LE(most, kBoundMegabytes) << "MB held above the start at the peak";
    std::printf("The container's peak: %.0f MB above its start\n", most);
    const auto canvas = VantoroCanvas::current();
    ASSERT_TRUE(canvas);
    EXPECT_EQ(canvasText(*canvas, "frames"), "600");
    EXPECT_EQ(canvasText(*canvas, "answered"), "the page answered");
    EXPECT_EQ(canvasText(*canvas, "svgSize"), "0 x 0") << "an SVG is refused, never decoded";
}

}  // namespace
