// Images and patterns in the running container: WebKitGTK under Xvfb, the page loading a game
// through the canvas command, the game drawing sprite-sheet tiles and a pattern on the screen
// canvas through the script image type, on real GL.
#include "tests/canvas/Canvas/CanvasPixels.h"
#include "tests/canvas/CanvasAppFixture.h"

#include "canvas/Canvas/JS_ScreenCanvas.h"
#include "canvas/VantoroCanvas.h"
#include "testkit/ScratchFolder.h"
#include "testkit/Screenshot.h"

#include <array>
#include <sstream>
#include <vector>

using testkit::Rgba;
using tolbin::test::pumpUntil;

namespace {

constexpr const char* kImagesPage = R"HTML(<!DOCTYPE html><html><head><script src="_vantoro/vantoro.js"></script><script>
window.addEventListener('load', function () {
    Vantoro.exec('VantoroCanvas', 'load', ['game.js']);
    Vantoro.exec('VantoroCanvas', 'setFPS', ['30']);
    Vantoro.exec('VantoroCanvas', 'show', []);
});
</script></head><body></body></html>)HTML";

// Once both pictures have loaded: the green tile of the sheet at (10, 10), its blue frame at
// (40, 10), a striped pattern repeated across 20 x 10 at (10, 40), and the pixels read back.
constexpr const char* kImagesGame = R"JS(
var sheet = new Image();
var stripes = new Image();
var loads = 0;
var shot = null;
function draw() {
    if (++loads < 2) return;
    sheet.data.SetFrameSize(16, 16);
    var screen = Vantoro.canvas;
    screen.clear();
    screen.drawImageTile(sheet, 10, 10, 1, 16, 16, 0, 0);
    screen.drawImageTile2(sheet, 40, 10, 2, 0, 0, 0);
    screen.fillStyle = screen.createPattern(stripes, 'repeat-x');
    screen.fillRect(10, 40, 20, 10);
    shot = screen.getImageData(0, 0, 64, 64);
}
sheet.onload = draw;
stripes.onload = draw;
sheet.src = 'sheet.png';
stripes.src = 'stripes.png';
)JS";

constexpr Rgba kTileColours[] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}};
constexpr Rgba kWhite{255, 255, 255, 255};
constexpr Rgba kMagenta{255, 0, 255, 255};

using CanvasImagesE2E = CanvasAppTest;

TEST_F(CanvasImagesE2E, AGameDrawsSpriteTilesAndAPatternOnTheScreenAndReadsThemBack) {
    ScratchFolder scratch;
    const auto sheetFile = scratch.path() / "sheet.png";
    const auto stripesFile = scratch.path() / "stripes.png";
    ASSERT_TRUE(testkit::writePngPicture(sheetFile, 64, 16, [](int x, int) { return kTileColours[x / 16]; }));
    ASSERT_TRUE(testkit::writePngPicture(stripesFile, 8, 4, [](int x, int) { return x < 4 ? kWhite : kMagenta; }));
    launch("images", kImagesPage,
           {{"game.js", kImagesGame},
            {"sheet.png", platform::Files::readFile(sheetFile).value_or("")},
            {"stripes.png", platform::Files::readFile(stripesFile).value_or("")}});

    std::shared_ptr<VividCanvas> host;
    ASSERT_TRUE(pumpUntil([&] {
        host = VantoroCanvas::current();
        return host && !host->isHidden() && canvasText(*host, "shot !== null") == "true" &&
               canvasText(*host, "Vantoro.fps") != "0";
    })) << "the game never drew at its frame rate";
    const auto screen = host->screenCanvas.lock();
    ASSERT_TRUE(screen && screen->glview);

    const platform::ui::RgbImage& frame = screen->glview->image();
    ASSERT_FALSE(frame.empty());
    const auto frameAt = [&](int x, int y) {
        const std::uint8_t* pixel = frame.pixels.data() + (std::size_t(y) * frame.width + x) * 3;
        return testkit::Rgb{pixel[0], pixel[1], pixel[2]};
    };
    struct Probe {
        const char* what;
        int x, y;
        Rgba colour;
    };
    const Probe probes[] = {
        {"tile 1 of the sheet", 17, 17, kTileColours[1]},
        {"frame 2 of the sheet", 47, 17, kTileColours[2]},
        {"the pattern's white stripe", 11, 41, kWhite},
        {"the pattern's magenta stripe", 15, 43, kMagenta},
        {"the pattern's second white stripe", 18, 40, kWhite},
        {"the pattern cut at the rectangle", 30, 41, {0, 0, 0, 0}},
        {"the pattern cut at the picture's height", 11, 44, {0, 0, 0, 0}},
    };
    const auto shownAt = [&](const Probe& probe) {
        const testkit::Rgb shown = frameAt(probe.x, probe.y);
        return std::array<int, 3>{shown.r, shown.g, shown.b};
    };
    const auto colourOf = [](const Probe& probe) {
        return std::array<int, 3>{probe.colour[0], probe.colour[1], probe.colour[2]};
    };
    // The game draws once both pictures have loaded, which may be after its frame rate was first
    // measured: the frame presented after the drawing is awaited, not taken as the latest one.
    ASSERT_TRUE(pumpUntil([&] { return shownAt(probes[0]) == colourOf(probes[0]); }))
        << "no presented frame shows " << probes[0].what;
    const std::string data = canvasText(*host, "[shot.width, shot.height].join()");
    ASSERT_EQ(data, "64,64");
    for (const Probe& probe : probes) {
        SCOPED_TRACE(probe.what);
        EXPECT_EQ(shownAt(probe), colourOf(probe));
    }

    // The script's read-back is the presented frame, row for row.
    std::vector<int> shot;
    std::istringstream numbers(canvasText(*host, "shot.data.join(' ')"));
    for (int number = 0; numbers >> number;) shot.push_back(number);
    ASSERT_EQ(shot.size(), 64u * 64 * 4);
    int compared = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const int* pixel = shot.data() + (y * 64 + x) * 4;
            if (pixel[3] == 0) continue;
            const testkit::Rgb shown = frameAt(x, y);
            EXPECT_EQ((std::array<int, 4>{pixel[0], pixel[1], pixel[2], pixel[3]}),
                      (std::array<int, 4>{shown.r, shown.g, shown.b, 255}))
                << x << "," << y;
            ++compared;
        }
    }
    EXPECT_EQ(compared, 16 * 16 * 2 + 20 * 4);
}

}  // namespace
