#include "tests/canvas/Canvas/CanvasDrawingFixture.h"
#include "tests/canvas/Canvas/CanvasPixels.h"

#include "canvas/Canvas/CanvasPath.h"
#include "platform/gl/Context.h"

#include <algorithm>
#include <string>
#include <vector>

using testkit::Rgba;

namespace {

constexpr Rgba kBlack{0, 0, 0, 255};
constexpr Rgba kWhite{255, 255, 255, 255};
constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kLime{0, 255, 0, 255};
constexpr Rgba kNothing{0, 0, 0, 0};

class CanvasPathTest : public BlendingCanvasTest {
protected:
    // What the canvas shows after the script ran on it, cleared.
    CanvasPixels draw(const std::string& script) {
        const std::string result = run("c.clear(); c.beginPath(); " + script);
        EXPECT_EQ(result.rfind("threw", 0), std::string::npos) << result;
        return readCanvasPixels(*canvas);
    }

    static int count(const CanvasPixels& pixels, Rgba colour) {
        int found = 0;
        for (int y = 0; y < pixels.height; ++y) found += int(pixels.columnsOf(y, colour).size());
        return found;
    }
};

}  // namespace

TEST_F(CanvasPathTest, APathFillsInBlackUntilAFillStyleIsSetWhileRectanglesStartWhite) {
    const CanvasPixels pixels = draw("c.rect(0, 0, 8, 4); c.fill(); c.fillRect(16, 0, 8, 4)");
    EXPECT_EQ(pixels.columnsOf(0, kBlack), range(0, 8));
    EXPECT_EQ(pixels.columnsOf(3, kBlack), range(0, 8));
    EXPECT_EQ(pixels.columnsOf(0, kWhite), range(16, 8));
    // Canvas row 0 is at the top: nothing lands at the bottom.
    EXPECT_EQ(pixels.columnsOf(4, kNothing).size(), 64u);
    EXPECT_EQ(pixels.columnsOf(31, kNothing).size(), 64u);
}

TEST_F(CanvasPathTest, BuildingRules) {
    struct Case {
        const char* name;
        const char* script;
        std::vector<std::pair<int, int>> filled;
        std::vector<std::pair<int, int>> empty;
    };
    const std::vector<Case> cases{
        {"lineTo on an empty path moves there (no edge from the origin)",
         "c.lineTo(40, 10); c.lineTo(60, 10); c.lineTo(60, 30); c.fill()", {{55, 12}}, {{30, 11}, {5, 2}}},
        {"a negative width reaches back from x", "c.rect(50, 0, -10, 4); c.fill()", {{40, 1}, {49, 1}},
         {{39, 1}, {50, 1}}},
        {"negative radii add nothing, not even a line to the arc",
         "c.moveTo(10, 10); c.lineTo(50, 10); c.arc(30, 25, -5, 0, 3); c.arcTo(50, 30, 10, 30, -5); c.fill()", {},
         {{30, 12}, {30, 20}, {45, 25}}},
        {"closePath on an empty path and non-finite points add nothing",
         "c.closePath(); c.moveTo(NaN, 0); c.lineTo(10, 10); c.lineTo(Infinity, 10); c.lineTo(30, 10); "
         "c.lineTo(30, 30); c.fill()",
         {{25, 15}}, {{5, 15}, {2, 2}}},
        {"a quadratic curve bulges towards its control point",
         "c.moveTo(10, 30); c.quadraticCurveTo(30, -10, 50, 30); c.fill()", {{30, 12}, {30, 28}}, {{30, 8}, {12, 20}}},
        {"a cubic curve bulges towards its control points",
         "c.moveTo(10, 30); c.bezierCurveTo(10, 0, 50, 0, 50, 30); c.fill()", {{30, 10}, {12, 27}},
         {{30, 5}, {5, 27}}},
        {"arcTo rounds the corner with its radius",
         "c.moveTo(0, 0); c.arcTo(40, 0, 40, 40, 20); c.lineTo(40, 40); c.lineTo(0, 40); c.fill()",
         {{10, 5}, {25, 5}, {35, 25}}, {{38, 2}, {36, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CanvasPixels pixels = draw(c.script);
        for (const auto& [x, y] : c.filled) EXPECT_EQ(pixels.at(x, y), kBlack) << x << "," << y;
        for (const auto& [x, y] : c.empty) EXPECT_EQ(pixels.at(x, y), kNothing) << x << "," << y;
    }
}

TEST_F(CanvasPathTest, ArcsTurnClockwiseOnTheScreenUnlessAnticlockwiseIsSet) {
    struct Case {
        const char* anticlockwise;
        bool bottomRight;  // the quarter from angle 0 to a half pi, y down
    };
    for (const Case c : {Case{"false", true}, Case{"true", false}, Case{"0", true}, Case{"1", false}}) {
        SCOPED_TRACE(c.anticlockwise);
        const CanvasPixels pixels =
            draw(std::string("c.moveTo(32, 16); c.arc(32, 16, 14, 0, Math.PI / 2, ") + c.anticlockwise + "); c.fill()");
        const Rgba inside = c.bottomRight ? kBlack : kNothing;
        const Rgba outside = c.bottomRight ? kNothing : kBlack;
        EXPECT_EQ(pixels.at(37, 21), inside);
        for (const auto& [x, y] : {std::pair{27, 21}, {27, 11}, {37, 11}}) EXPECT_EQ(pixels.at(x, y), outside);
    }
}

TEST_F(CanvasPathTest, FillsWindNonZeroSameWayRectanglesFillOppositeOnesLeaveAHole) {
    const CanvasPixels same = draw("c.rect(10, 4, 40, 24); c.rect(20, 10, 20, 12); c.fill()");
    EXPECT_EQ(same.at(30, 16), kBlack);
    const CanvasPixels opposite = draw(
        "c.rect(10, 4, 40, 24); c.moveTo(20, 10); c.lineTo(20, 22); c.lineTo(40, 22); c.lineTo(40, 10); "
        "c.closePath(); c.fill()");
    EXPECT_EQ(opposite.at(30, 16), kNothing);
    EXPECT_EQ(opposite.at(15, 16), kBlack);
}

TEST_F(CanvasPathTest, ATransformSetAfterBuildingMovesTheWholePathOnce) {
    const CanvasPixels pixels = draw("c.rect(0, 0, 8, 4); c.save(); c.translate(20, 2); c.fill(); c.restore()");
    EXPECT_EQ(pixels.columnsOf(3, kBlack), range(20, 8));
    EXPECT_EQ(pixels.columnsOf(1, kBlack), std::vector<int>{});
    // Restored: the same path fills where it was built.
    EXPECT_EQ(draw("c.rect(0, 0, 8, 4); c.fill()").columnsOf(0, kBlack), range(0, 8));
}

TEST_F(CanvasPathTest, SaveAndRestoreKeepOnlyTheTransformAndARestoreWithoutSaveChangesNothing) {
    const CanvasPixels styled = draw(
        "c.save(); c.fillStyle = 'red'; c.strokeStyle = 'lime'; c.lineWidth = 4; c.restore(); "
        "c.rect(0, 0, 8, 8); c.fill(); c.beginPath(); c.moveTo(20, 4); c.lineTo(40, 4); c.stroke()");
    EXPECT_EQ(styled.at(4, 4), kRed);
    EXPECT_EQ(styled.at(30, 2), kLime);
    EXPECT_EQ(styled.at(30, 5), kLime);

    run("c.translate(20, 0); c.restore()");
    EXPECT_EQ(canvas->canvasPath->cgStateCounter, 0);
    const CanvasPixels moved = draw("c.fillStyle = 'black'; c.rect(0, 0, 8, 8); c.fill()");
    EXPECT_EQ(moved.columnsOf(4, kBlack), range(20, 8));
    run("c.translate(-20, 0)");
}

TEST_F(CanvasPathTest, ALineWidthSetBeforeTheRasteriserExistsDoesNotReachStrokes) {
    makeCanvas("d", 64, 32);
    run("d.lineWidth = 9; d.strokeStyle = 'red'; d.beginPath(); d.moveTo(0, 16.5); d.lineTo(64, 16.5)");
    JS_Canvas& d = *native<JS_Canvas>("d");
    d.clear();
    run("d.stroke()");
    CanvasPixels pixels = readCanvasPixels(d);
    EXPECT_EQ(pixels.at(30, 16), kRed);
    EXPECT_EQ(pixels.at(30, 14), kNothing);

    run("d.lineWidth = 9; d.stroke()");
    pixels = readCanvasPixels(d);
    EXPECT_EQ(pixels.at(30, 14), kRed);
    EXPECT_EQ(pixels.at(30, 10), kNothing);
}

TEST_F(CanvasPathTest, OnePathIsSharedBeginPathOnOneCanvasEmptiesAnothers) {
    JS_Canvas& b = makeCanvas("b", 64, 32);
    b.clear();
    run("b.beginPath(); b.moveTo(0, 0); b.lineTo(60, 0); b.lineTo(60, 30); c.beginPath(); b.fill()");
    EXPECT_EQ(count(readCanvasPixels(b), kBlack), 0);
}

TEST_F(CanvasPathTest, TheBitmapIsClearAfterAFlushAndTestFunctionClearsItBeforeOne) {
    draw("c.rect(0, 0, 8, 8); c.fill()");
    const std::uint8_t* bitmap = canvas->canvasPath->pixels();
    const std::size_t size = std::size_t(canvas->canvasPath->realWidth) * std::size_t(canvas->canvasPath->realHeight) * 4;
    EXPECT_TRUE(std::all_of(bitmap, bitmap + size, [](std::uint8_t byte) { return byte == 0; }));

    EXPECT_EQ(count(draw("c.rect(0, 0, 8, 8); c.fill(); c.testFunction()"), kBlack), 0);
    EXPECT_EQ(run("c.isPointInPath(1, 1)"), "undefined");
}

TEST_F(CanvasPathTest, PathPixelsKeepTheirPlaceInTheDrawingOrder) {
    struct Case {
        const char* name;
        const char* after;  // what follows filling a red square at 0..15
        Rgba at4;
        Rgba at10;
    };
    const std::vector<Case> cases{
        {"a rectangle after the fill lands on top", "c.fillStyle = 'lime'; c.fillRect(8, 8, 16, 16)", kRed, kLime},
        {"a clearRect elsewhere keeps the path", "c.clearRect(32, 0, 8, 8)", kRed, kRed},
        {"a later global alpha does not reach the path", "c.globalAlpha = 0.5", kRed, kRed},
        {"a later composite operation does not reach the path", "c.globalCompositeOperation = 'destination-out'",
         kRed, kRed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CanvasPixels pixels =
            draw(std::string("c.fillStyle = 'red'; c.rect(0, 0, 16, 16); c.fill(); ") + c.after);
        EXPECT_EQ(pixels.at(4, 4), c.at4);
        EXPECT_EQ(pixels.at(10, 10), c.at10);
        run("c.globalAlpha = 1; c.globalCompositeOperation = 'source-over'");
    }
}

TEST_F(CanvasPathTest, AnOutlineAddedWhileAPathIsPendingIsStillAnOutlineInItsOwnColour) {
    const CanvasPixels pixels = draw(
        "c.fillStyle = 'red'; c.rect(0, 0, 16, 16); c.fill(); c.strokeStyle = 'lime'; c.strokeRect(30.5, 4.5, 10, 10)");
    EXPECT_EQ(pixels.at(4, 4), kRed);
    EXPECT_EQ(pixels.at(30, 8), kLime);
    EXPECT_EQ(pixels.at(35, 8), kNothing);
}

TEST_F(CanvasPathTest, ADegenerateScaleOrCanvasSizeDrawsNothingAndTheRasteriserLivesOn) {
    const CanvasPixels collapsed = draw("c.save(); c.scale(0, 1); c.rect(0, 0, 8, 8); c.fill(); c.restore()");
    EXPECT_EQ(count(collapsed, kBlack), 0);
    EXPECT_EQ(draw("c.rect(0, 0, 8, 8); c.fill()").at(4, 4), kBlack);

    // A canvas larger than GL takes gets a bitmap GL and cairo can hold.
    platform::gl::Context::setMaxTextureSizeOverride(64);
    auto& wide = *native<JS_Canvas>("var w = new _native.Canvas(); w.width = 1000000; w.beginPath(); "
                                    "w.rect(0, 0, 4, 4); w.fill(); w");
    platform::gl::Context::setMaxTextureSizeOverride(0);
    EXPECT_EQ(wide.canvasPath->realWidth, 64);
    EXPECT_EQ(wide.canvasPath->pixels()[3], 255);
}
