/*
 * Scripts build paths on a canvas, fill or stroke them, and the tests read the canvas back and
 * check single pixels, rows or pixel counts against expected colours. CanvasPathTest's draw clears
 * the canvas and begins an empty path before each script. Styles, transforms and composite modes
 * set by one script carry over to the next, so tests reset them by hand. A second group drives
 * Path and GraphicsContext directly on a cairo surface. It checks the bounds on arc sweeps, arcTo
 * radii, segment counts and the work estimate against what cairo flattens a path into. A last test
 * records GL calls to see how many rows a small path uploads.
 */
#include "tests/canvas/Canvas/CanvasDrawingFixture.h"
#include "tests/canvas/Canvas/CanvasPixels.h"

#include "canvas/Canvas/CanvasPath.h"
#include "canvas/Canvas/GraphicsContext.h"
#include "canvas/Canvas/Path.h"
#include "platform/gl/Context.h"
#include "platform/gl/RecordingApi.h"
#include "platform/ui/CairoPixels.h"
#include "testkit/LogCapture.h"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace gl = platform::gl;

using testkit::Rgba;

namespace {

// Opaque colours compared with read-back pixels; kNothing marks a pixel that no drawing reached.
constexpr Rgba kBlack{0, 0, 0, 255};
constexpr Rgba kWhite{255, 255, 255, 255};
constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kLime{0, 255, 0, 255};
using testkit::kNothing;

// draw wipes pixels and segments before each script but keeps every style and transform. Within a
// test, a case that changes those must undo them.
class CanvasPathTest : public BlendingCanvasTest {
protected:
    // What the canvas shows after the script ran on it, cleared.
    CanvasPixels draw(const std::string& script) {
        const std::string result = run("c.clear(); c.beginPath(); " + script);
        // rfind from position 0 matches only at the start, so this fails when the script's result
        // begins with "threw", and prints that result.
        EXPECT_EQ(result.rfind("threw", 0), std::string::npos) << result;
        return readCanvasPixels(*canvas);
    }

    // Sums, row by row, the columns holding exactly this colour. The tests use it to expect no
    // black at all, or 16 for one 4 by 4 square.
    static int count(const CanvasPixels& pixels, Rgba colour) {
        int found = 0;
        for (int y = 0; y < pixels.height; ++y) found += int(pixels.columnsOf(y, colour).size());
        return found;
    }
};

}  // namespace

// range(x, n) lists n columns from x, so fillRect(16, 0, 8, 4) gives columns 16 to 23. The 8 by 4
// rect covers rows 0 to 3, so rows 4 and 31 are empty across all 64 columns.
TEST_F(CanvasPathTest, APathFillsInBlackUntilAFillStyleIsSetWhileRectanglesStartWhite) {
    const CanvasPixels pixels = draw("c.rect(0, 0, 8, 4); c.fill(); c.fillRect(16, 0, 8, 4)");
    EXPECT_EQ(pixels.columnsOf(0, kBlack), range(0, 8));
    EXPECT_EQ(pixels.columnsOf(3, kBlack), range(0, 8));
    EXPECT_EQ(pixels.columnsOf(0, kWhite), range(16, 8));
    // Canvas row 0 is at the top: nothing lands at the bottom.
    EXPECT_EQ(pixels.columnsOf(4, kNothing).size(), 64u);
    EXPECT_EQ(pixels.columnsOf(31, kNothing).size(), 64u);
}

// Each case lists points that must be black and points that must stay untouched. One table then
// checks several rules of path building.
TEST_F(CanvasPathTest, BuildingRules) {
    struct Case {
        const char* name;
        const char* script;
        std::vector<std::pair<int, int>> filled;
        std::vector<std::pair<int, int>> empty;
    };
    // In the first case an edge from (0, 0) to (40, 10) would enclose (30, 11): at x 30 such a
    // polygon spans y 7.5 to 15. The moveTo-like start leaves only the triangle (40,10), (60,10),
    // (60,30), so (55, 12) is inside and (30, 11) is not. The rect of width -10 covers x 40 to 49.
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
    // SCOPED_TRACE names the failing case, and the streamed coordinates name the failing point.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CanvasPixels pixels = draw(c.script);
        for (const auto& [x, y] : c.filled) EXPECT_EQ(pixels.at(x, y), kBlack) << x << "," << y;
        for (const auto& [x, y] : c.empty) EXPECT_EQ(pixels.at(x, y), kNothing) << x << "," << y;
    }
}

// The moveTo at the centre makes the fill a pie slice of radius 14 around (32, 16). Clockwise with
// y down, 0 to pi/2 sweeps the bottom-right quarter, so (37, 21), 5 right and 5 down, is black.
// Anticlockwise, the arc goes the long way through the other three quarters, so the three mirrored
// points are black instead.
TEST_F(CanvasPathTest, ArcsTurnClockwiseOnTheScreenUnlessAnticlockwiseIsSet) {
    struct Case {
        const char* anticlockwise;
        bool bottomRight;  // the quarter from angle 0 to a half pi, y down
    };
    // 0 and 1 are passed as numbers and must act like false and true.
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

// rect runs right, down, left, so both rects wind the same way and (30, 16) has winding 2 and
// fills. The hand-built square runs down, right, up, the opposite way, so its inside sums to 0 and
// leaves a hole. (15, 16) lies only inside the outer rect.
TEST_F(CanvasPathTest, FillsWindNonZeroSameWayRectanglesFillOppositeOnesLeaveAHole) {
    const CanvasPixels same = draw("c.rect(10, 4, 40, 24); c.rect(20, 10, 20, 12); c.fill()");
    EXPECT_EQ(same.at(30, 16), kBlack);
    const CanvasPixels opposite = draw(
        "c.rect(10, 4, 40, 24); c.moveTo(20, 10); c.lineTo(20, 22); c.lineTo(40, 22); c.lineTo(40, 10); "
        "c.closePath(); c.fill()");
    EXPECT_EQ(opposite.at(30, 16), kNothing);
    EXPECT_EQ(opposite.at(15, 16), kBlack);
}

// The rect is built before the translate, yet the fill lands at columns 20 to 27 and rows 2 to 5.
// Row 3 is black and row 1 is empty.
TEST_F(CanvasPathTest, ATransformSetAfterBuildingMovesTheWholePathOnce) {
    const CanvasPixels pixels = draw("c.rect(0, 0, 8, 4); c.save(); c.translate(20, 2); c.fill(); c.restore()");
    EXPECT_EQ(pixels.columnsOf(3, kBlack), range(20, 8));
    EXPECT_EQ(pixels.columnsOf(1, kBlack), std::vector<int>{});
    // Restored: the same path fills where it was built.
    EXPECT_EQ(draw("c.rect(0, 0, 8, 4); c.fill()").columnsOf(0, kBlack), range(0, 8));
}

// Styles set between save and restore are expected to outlive the restore. The fill is red, and
// the lime stroke, 4 wide centred on y 4, reaches rows 2 and 5.
TEST_F(CanvasPathTest, SaveAndRestoreKeepOnlyTheTransformAndARestoreWithoutSaveChangesNothing) {
    const CanvasPixels styled = draw(
        "c.save(); c.fillStyle = 'red'; c.strokeStyle = 'lime'; c.lineWidth = 4; c.restore(); "
        "c.rect(0, 0, 8, 8); c.fill(); c.beginPath(); c.moveTo(20, 4); c.lineTo(40, 4); c.stroke()");
    EXPECT_EQ(styled.at(4, 4), kRed);
    EXPECT_EQ(styled.at(30, 2), kLime);
    EXPECT_EQ(styled.at(30, 5), kLime);

    // restore with no save leaves the translate in place and cgStateCounter at 0, so the next rect
    // fills columns 20 to 27.
    run("c.translate(20, 0); c.restore()");
    EXPECT_EQ(canvas->canvasPath->cgStateCounter, 0);
    const CanvasPixels moved = draw("c.fillStyle = 'black'; c.rect(0, 0, 8, 8); c.fill()");
    EXPECT_EQ(moved.columnsOf(4, kBlack), range(20, 8));
    // Undoes the translate by hand, since the restore above does not.
    run("c.translate(-20, 0)");
}

// On the new canvas d, the lineWidth set before its first stroke is expected not to reach it. The
// stroke at y 16.5 is then 1 wide and covers row 16 only, so row 14 is empty.
TEST_F(CanvasPathTest, ALineWidthSetBeforeTheRasteriserExistsDoesNotReachStrokes) {
    makeCanvas("d", 64, 32);
    run("d.lineWidth = 9; d.strokeStyle = 'red'; d.beginPath(); d.moveTo(0, 16.5); d.lineTo(64, 16.5)");
    JS_Canvas& d = *native<JS_Canvas>("d");
    // Clears between building and stroking, so only the stroke shows.
    d.clear();
    run("d.stroke()");
    CanvasPixels pixels = readCanvasPixels(d);
    EXPECT_EQ(pixels.at(30, 16), kRed);
    EXPECT_EQ(pixels.at(30, 14), kNothing);

    // Set again now, the width 9 spans y 12 to 21 around 16.5. Row 14 is red and row 10 is empty.
    run("d.lineWidth = 9; d.stroke()");
    pixels = readCanvasPixels(d);
    EXPECT_EQ(pixels.at(30, 14), kRed);
    EXPECT_EQ(pixels.at(30, 10), kNothing);
}

// c.beginPath comes after b built its path, and b's fill then draws no black pixel.
TEST_F(CanvasPathTest, OnePathIsSharedBeginPathOnOneCanvasEmptiesAnothers) {
    JS_Canvas& b = makeCanvas("b", 64, 32);
    b.clear();
    run("b.beginPath(); b.moveTo(0, 0); b.lineTo(60, 0); b.lineTo(60, 30); c.beginPath(); b.fill()");
    EXPECT_EQ(count(readCanvasPixels(b), kBlack), 0);
}

// After the fill and the read-back, all realWidth × realHeight × 4 bytes of the rasteriser's
// bitmap are zero.
TEST_F(CanvasPathTest, TheBitmapIsClearAfterAFlushAndTestFunctionClearsItBeforeOne) {
    draw("c.rect(0, 0, 8, 8); c.fill()");
    const std::uint8_t* bitmap = canvas->canvasPath->pixels();
    const std::size_t size = std::size_t(canvas->canvasPath->realWidth) * std::size_t(canvas->canvasPath->realHeight) * 4;
    EXPECT_TRUE(std::all_of(bitmap, bitmap + size, [](std::uint8_t byte) { return byte == 0; }));

    // With testFunction called after the fill, no black reaches the canvas, and isPointInPath
    // returns undefined to the script.
    EXPECT_EQ(count(draw("c.rect(0, 0, 8, 8); c.fill(); c.testFunction()"), kBlack), 0);
    EXPECT_EQ(run("c.isPointInPath(1, 1)"), "undefined");
}

// (4, 4) lies only in the red square. (10, 10) lies in both the square and the lime rect spanning
// 8 to 23.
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
        // draw resets neither alpha nor composite mode, so each case puts them back here.
        run("c.globalAlpha = 1; c.globalCompositeOperation = 'source-over'");
    }
}

// With a 1-wide line, the left edge of the stroked rect at x 30.5 covers column 30. Column 35 is
// inside the outline and stays empty.
TEST_F(CanvasPathTest, AnOutlineAddedWhileAPathIsPendingIsStillAnOutlineInItsOwnColour) {
    const CanvasPixels pixels = draw(
        "c.fillStyle = 'red'; c.rect(0, 0, 16, 16); c.fill(); c.strokeStyle = 'lime'; c.strokeRect(30.5, 4.5, 10, 10)");
    EXPECT_EQ(pixels.at(4, 4), kRed);
    EXPECT_EQ(pixels.at(30, 8), kLime);
    EXPECT_EQ(pixels.at(35, 8), kNothing);
}

// scale(0, 1) collapses the rect to zero width, so nothing is black. The next plain fill must
// still draw.
TEST_F(CanvasPathTest, ADegenerateScaleOrCanvasSizeDrawsNothingAndTheRasteriserLivesOn) {
    const CanvasPixels collapsed = draw("c.save(); c.scale(0, 1); c.rect(0, 0, 8, 8); c.fill(); c.restore()");
    EXPECT_EQ(count(collapsed, kBlack), 0);
    EXPECT_EQ(draw("c.rect(0, 0, 8, 8); c.fill()").at(4, 4), kBlack);

    // A canvas larger than GL takes gets a bitmap GL and cairo can hold.
    platform::gl::Context::setMaxTextureSizeOverride(64);
    // With the limit overridden to 64, a canvas 1,000,000 wide gets a bitmap 64 wide. Byte 3 lies
    // in the first pixel, which the 4 by 4 rect covers.
    auto& wide = *native<JS_Canvas>("var w = new _native.Canvas(); w.width = 1000000; w.beginPath(); "
                                    "w.rect(0, 0, 4, 4); w.fill(); w");
    // Set back to 0 as soon as the canvas exists, before the checks.
    platform::gl::Context::setMaxTextureSizeOverride(0);
    EXPECT_EQ(wide.canvasPath->realWidth, 64);
    EXPECT_EQ(wide.canvasPath->pixels()[3], 255);
}

// Scripts may hand the path any number: what they build draws in bounded time or is refused as
// a non-finite coordinate is. The geometry is checked where drawing it without a bound would
// never end.
TEST(PathBounds, ArcsTurnOneCircleAtMostWhateverTheirAngles) {
    // sweep is the expected endAngle minus startAngle once Path has stored the arc, and the start
    // must end up within ±pi. Clockwise from 0 to -pi/2 goes the long way round, so the sweep is
    // 3pi/2.
    constexpr double kTurn = 2 * std::numbers::pi;
    struct Case {
        const char* name;
        float start, end;
        bool anticlockwise;
        double sweep;  // signed: falling angles anticlockwise
    };
    const std::vector<Case> cases{
        {"2^31 clockwise is one circle", 0, 2147483648.0f, false, kTurn},
        {"-2^31 anticlockwise is one circle", 0, -2147483648.0f, true, -kTurn},
        {"a full turn from a start angle of 1e30", 1e30f, -1e30f, true, -kTurn},
        {"against its direction an arc goes the other way round", 0, -std::numbers::pi_v<float> / 2, false,
         3 * std::numbers::pi / 2},
        {"a quarter stays a quarter", 1, 1 + std::numbers::pi_v<float> / 2, false, std::numbers::pi / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Path path;
        path.addArc({50, 50}, 10, c.start, c.end, c.anticlockwise);
        // ASSERT stops the case before back() could run on an empty list.
        ASSERT_EQ(path.segments().size(), 1u);
        const Path::Segment& arc = path.segments().back();
        EXPECT_NEAR(arc.endAngle - arc.startAngle, c.sweep, 1e-6);
        EXPECT_LE(std::fabs(arc.startAngle), std::numbers::pi);
    }
    // Each of the six calls has a NaN or infinite angle, and none may add a segment.
    Path refused;
    for (const float angle : {NAN, INFINITY, -INFINITY}) {
        refused.addArc({50, 50}, 10, 0, angle, false);
        refused.addArc({50, 50}, 10, angle, 1, true);
    }
    EXPECT_TRUE(refused.segments().empty());
}

// Radius 1e30 yields two segments, the last a line to the corner (50, 0). A reachable radius of 20
// then yields an Arc.
TEST(PathBounds, AnArcToOfARadiusNoCanvasReachesIsItsLineToTheCorner) {
    Path path;
    path.moveTo({0, 0});
    path.addArcTo({50, 0}, {50, 50}, 1e30f);
    ASSERT_EQ(path.segments().size(), 2u);
    EXPECT_EQ(path.segments().back().kind, Path::Kind::Line);
    EXPECT_EQ(path.segments().back().points[0], (FloatPoint{50, 0}));
    path.addArcTo({100, 0}, {100, 50}, 20);
    EXPECT_EQ(path.segments().back().kind, Path::Kind::Arc);
}

// The loop offers 9 lines more than the bound, and the path stops at exactly kMaxSegments. Rect,
// arc and closeSubpath then add nothing, and only clear lifts the bound: a rect alone afterwards
// gives 5 segments.
TEST(PathBounds, APathTakesNoMoreSegmentsPastItsBoundUntilCleared) {
    Path path;
    path.moveTo({0, 0});
    // i % 2 alternates y between 0 and 1, so consecutive points always differ.
    for (std::size_t i = 1; i < Path::kMaxSegments + 10; ++i) path.addLineTo({float(i % 64), float(i % 2)});
    EXPECT_EQ(path.segments().size(), Path::kMaxSegments);
    path.addRect({0, 0, 4, 4});
    path.addArc({1, 1}, 1, 0, 1, false);
    path.closeSubpath();
    EXPECT_EQ(path.segments().size(), Path::kMaxSegments);
    path.clear();
    path.addRect({0, 0, 4, 4});
    EXPECT_EQ(path.segments().size(), 5u);
}

// A transform can make any arc huge on the device, where cairo would draw it in thousands of
// pieces: there it is its chord.
TEST(PathBounds, AnArcBeyondTheRasterisersReachIsItsChord) {
    // The chord test counts cairo's path elements for one arc of about 7 radians, first at scale 1
    // and then at scale 1e15.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 32);
    cairo_t* cr = cairo_create(surface);
    GraphicsContext context(cr);
    const auto elements = [&] {
        cairo_path_t* copy = cairo_copy_path(cr);
        int count = 0;
        // Each element takes header.length data slots, its header plus its points, so stepping by
        // it counts elements rather than points.
        for (int i = 0; i < copy->num_data; i += copy->data[i].header.length) ++count;
        cairo_path_destroy(copy);
        return count;
    };
    Path path;
    path.addArc({0, 0}, 10, 0, 7, false);
    context.beginPath();
    context.addPath(path);
    const int drawn = elements();
    EXPECT_GT(drawn, 2) << "an arc within reach is drawn as curves";

    context.scale({1e15f, 1e15f});
    context.beginPath();
    context.addPath(path);
    // Scaled by 1e15, the radius 10 becomes 1e16 on the device.
    EXPECT_EQ(elements(), 2) << "the chord: a line to its start and to its end";
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

// Each case lists pixels that must be touched by any colour and pixels that must stay untouched.
TEST_F(CanvasPathTest, HugeNegativeAndNonFiniteArgumentsDrawOrAreRefused) {
    struct Case {
        const char* name;
        const char* script;
        std::vector<std::pair<int, int>> drawn;
        std::vector<std::pair<int, int>> empty;
    };
    // The circle cases check three points 10 from (32, 16) and expect the centre empty. In the
    // last case, 10000 lines to (1, 1) exhaust the bound, so the final line to (60, 30) is
    // expected to be dropped and its diagonal not to show.
    const std::vector<Case> cases{
        {"an arc of 2^31 radians strokes one circle", "c.arc(32, 16, 10, 0, 2147483648, false); c.stroke()",
         {{42, 16}, {22, 16}, {32, 26}}, {{32, 16}}},
        {"an arc of -2^31 radians anticlockwise as well", "c.arc(32, 16, 10, 0, -2147483648, true); c.stroke()",
         {{42, 16}, {22, 16}}, {{32, 16}}},
        {"non-finite angles add nothing",
         "c.arc(32, 16, 10, 0, NaN); c.arc(32, 16, 10, Infinity, 1); c.arc(32, 16, 10, 0, -Infinity, true); "
         "c.stroke()",
         {}, {{42, 16}, {22, 16}}},
        {"an arcTo of radius 1e30 is a line to its corner",
         "c.moveTo(2, 2); c.arcTo(60, 2, 60, 30, 1e30); c.lineTo(60, 30); c.stroke()", {{30, 2}, {60, 15}},
         {{30, 20}}},
        {"an arc of radius 1e30 and one scaled by 1e15 draw in bounded time, past the canvas",
         "c.arc(32, 16, 1e30, 0, 1); c.save(); c.scale(1e15, 1e15); c.arc(0, 0, 10, 0, 7); c.stroke(); "
         "c.restore(); c.beginPath(); c.rect(4, 4, 4, 4); c.fill()",
         {{6, 6}}, {}},
        {"huge, negative and undefined line widths leave the rasteriser drawing",
         "c.lineWidth = 1e30; c.moveTo(2, 2); c.lineTo(20, 2); c.stroke(); c.lineWidth = -5; c.stroke(); "
         "c.lineWidth = NaN; c.stroke(); c.lineWidth = 1; c.beginPath(); c.moveTo(30, 20); c.lineTo(60, 20); "
         "c.stroke()",
         {{45, 20}}, {}},
        {"a path takes no segments past its bound",
         "c.moveTo(0, 0); for (var i = 0; i < 10000; ++i) c.lineTo(1, 1); c.lineTo(60, 30); c.stroke()", {},
         {{30, 15}, {59, 29}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The appended width reset stops a case's line width from reaching the next case.
        const CanvasPixels pixels = draw(std::string(c.script) + "; c.lineWidth = 1");
        for (const auto& [x, y] : c.drawn) EXPECT_NE(pixels.at(x, y), kNothing) << x << "," << y;
        for (const auto& [x, y] : c.empty) EXPECT_EQ(pixels.at(x, y), kNothing) << x << "," << y;
    }
}

namespace {

// A 200 x 200 surface with the rasteriser's drawing calls on it.
class PathWorkTest : public ::testing::Test {
protected:
    // Frees the context before its surface, the reverse of their creation.
    void TearDown() override {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }

    // The straight pieces cairo fills the path with: its lines and closes once flattened.
    int cairoPieces(const Path& path) {
        // Goes through GraphicsContext, the same route the canvas takes, so the count reflects its
        // handling of arcs and transforms.
        context.beginPath();
        context.addPath(path);
        cairo_path_t* flat = cairo_copy_path_flat(cr);
        int pieces = 0;
        // Move-to elements add no drawing, so only lines and closes count.
        for (int i = 0; i < flat->num_data; i += flat->data[i].header.length) {
            if (flat->data[i].header.type != CAIRO_PATH_MOVE_TO) ++pieces;
        }
        cairo_path_destroy(flat);
        // Empties cairo's path so the next call starts from nothing.
        cairo_new_path(cr);
        return pieces;
    }

    // Members initialise in declaration order. cr needs surface and context needs cr, so this
    // order must stay.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 200);
    cairo_t* cr = cairo_create(surface);
    GraphicsContext context{cr};
};

// Curves from point to point across the surface, each with the control points of `controls`
// (given the end point).
Path curves(int count, const std::function<std::array<float, 4>(float x, float y)>& controls) {
    Path path;
    path.moveTo({100, 100});
    for (int i = 0; i < count; ++i) {
        // The multipliers spread end points over the surface: at i = 3 the end is (111, 159).
        const float x = float(i * 37 % 200);
        const float y = float(i * 53 % 200);
        const auto [c1x, c1y, c2x, c2y] = controls(x, y);
        path.addBezierCurveTo({c1x, c1y}, {c2x, c2y}, {x, y});
    }
    return path;
}

Path farCurves(float reach) {
    // Both control points of every curve sit at ±reach, far outside the 200 by 200 surface.
    return curves(8192, [reach](float, float) { return std::array<float, 4>{reach, -reach, -reach, reach}; });
}

Path crossingCurves(int count) {
    // The controls lie 50 either side of each end point, diagonally, so neighbouring curves loop
    // and cross.
    return curves(count, [](float x, float y) { return std::array<float, 4>{x + 50, y - 50, x - 50, y + 50}; });
}

// A closed outline of 300 smooth curves, as a game draws a shape.
Path outline() {
    Path path;
    // Gives the point at angle 2pi·k/300 on a circle of radius r around (100, 100). The controls
    // at thirds sit 10 outside and 10 inside, and r wanders from 55 to 95.
    const auto at = [](double k, double r) {
        const double angle = 2 * std::numbers::pi * k / 300;
        return FloatPoint{float(100 + r * std::cos(angle)), float(100 + r * std::sin(angle))};
    };
    path.moveTo(at(0, 80));
    for (int i = 0; i < 300; ++i) {
        const double r = 75 + 20 * std::sin(i * 0.7);
        path.addBezierCurveTo(at(i + 0.33, r + 10), at(i + 0.66, r - 10), at(i + 1, r));
    }
    path.closeSubpath();
    return path;
}

}  // namespace

// The bound counts what cairo will make of a path, so it must never count less: checked on
// curves of every size and shape and arcs of every radius, under transforms.
TEST_F(PathWorkTest, CountsAtLeastThePiecesCairoFlattensAPathInto) {
    // A fixed seed makes every round reproducible from its SCOPED_TRACE number.
    std::mt19937 random(7);
    const auto number = [&](double scale) { return float(std::uniform_real_distribution<double>(-scale, scale)(random)); };
    for (int round = 0; round < 3000; ++round) {
        // The scale spans 0.1 to 100000 on a log scale, so tiny and huge geometry both occur.
        const double scale = std::pow(10.0, std::uniform_real_distribution<double>(-1, 5)(random));
        Path path;
        const FloatPoint start{number(scale), number(scale)};
        path.moveTo(start);
        // Rounds cycle through cubic, arc and quadratic. Odd cubic rounds end on their start, and
        // even arc rounds run anticlockwise.
        switch (round % 3) {
        case 0:
            path.addBezierCurveTo({number(scale), number(scale)}, {number(scale), number(scale)},
                                  round % 2 ? start : FloatPoint{number(scale), number(scale)});
            break;
        case 1:
            path.addArc({number(scale), number(scale)}, float(std::fabs(number(scale))), number(7), number(7),
                        round % 2 == 0);
            break;
        default:
            path.addQuadCurveTo({number(scale), number(scale)}, {number(scale), number(scale)});
            break;
        }
        // Resets the matrix so transforms don't pile up. Every 5th round is rotated and every 7th
        // scaled, with factors that may be negative or near zero.
        cairo_identity_matrix(cr);
        if (round % 5 == 0) context.rotate(number(3));
        if (round % 7 == 0) context.scale({number(4), number(4)});
        SCOPED_TRACE(round);
        EXPECT_GE(context.fillWork(path).pieces, cairoPieces(path));
    }
}

// The paths that held the main thread for seconds pass the bound; a game's shapes stay within it,
// a few hundred curves well within.
TEST_F(PathWorkTest, PathsThatWouldHoldTheMainThreadPassTheBoundAndAGamesShapesStayWithin) {
    struct Case {
        const char* name;
        Path path;
        double lineWidth;
        // Example: the outline at width 3 must stay below a quarter of kMaxWork, and 500 crossing
        // curves below all of it.
        double share;  // of the bound the work stays below; 0: the work passes the bound
    };
    Path zigzag;
    zigzag.moveTo({0, 0});
    for (int i = 1; i < 8192; ++i) zigzag.addLineTo({float(i * 37 % 200), i % 2 ? 0.0f : 200.0f});
    Path oneCurve;
    oneCurve.moveTo({10, 10});
    oneCurve.addBezierCurveTo({50, 150}, {150, 50}, {190, 190});
    const std::vector<Case> cases{
        {"8192 curves with control points at 1e5", farCurves(1e5f), 1, 0},
        {"8192 curves with control points at 1e8", farCurves(1e8f), 1, 0},
        {"8192 crossing curves with control points 50 away", crossingCurves(8192), 1, 0},
        {"8192 lines across the surface", zigzag, 1, 0},
        {"a curve stroked 1e12 wide", oneCurve, 1e12, 0},
        {"an outline of 300 curves", outline(), 3, 0.25},
        {"a curve stroked 1e30 wide (cairo's pen then has four corners)", oneCurve, 1e30, 0.25},
        {"500 crossing curves", crossingCurves(500), 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        context.setLineWidth(float(c.lineWidth));
        // The larger of the fill and stroke estimates is compared, since either could be asked
        // for.
        const double work = std::max(context.fillWork(c.path).total(), context.strokeWork(c.path).total());
        if (c.share > 0) {
            EXPECT_LT(work, CanvasPath::kMaxWork * c.share);
        } else {
            EXPECT_GT(work, CanvasPath::kMaxWork);
        }
    }
}

TEST_F(CanvasPathTest, APathTheRasteriserWouldTakeSecondsOverIsNotDrawnAndIsLoggedOnce) {
    testkit::LogCapture log;
    // The path is stroked twice, yet one log line is expected. The 4 by 4 square after it gives
    // the only 16 black pixels.
    const CanvasPixels pixels = draw(
        "c.moveTo(32, 16); for (var i = 0; i < 8192; ++i) c.bezierCurveTo(1e8, -1e8, -1e8, 1e8, i % 64, i % 32); "
        "c.stroke(); c.stroke(); c.beginPath(); c.rect(4, 4, 4, 4); c.fill()");
    EXPECT_EQ(count(pixels, kBlack), 16) << "only the square after it";
    const std::vector<std::string> lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("is not drawn") != std::string::npos; }),
              1);
}

// Where the path drew nothing its bitmap is transparent: drawn as such, it leaves the canvas as
// it was under most operations and clears it under those that clear what transparent covers.
TEST_F(CanvasPathTest, WhatAPathLeavesOutKeepsOrClearsTheCanvasAsItsCompositeOperationSays) {
    struct Case {
        const char* operation;
        Rgba outside;
    };
    // The first three keep the lime at (40, 20), which lies outside the red rect. The last three
    // clear it.
    for (const Case& c : {Case{"source-over", kLime}, Case{"lighter", kLime}, Case{"destination-over", kLime},
                          Case{"copy", kNothing}, Case{"source-in", kNothing}, Case{"destination-in", kNothing}}) {
        SCOPED_TRACE(c.operation);
        const CanvasPixels pixels = draw("c.fillStyle = 'lime'; c.fillRect(0, 0, 64, 32); c.globalCompositeOperation = '" +
                                         std::string(c.operation) + "'; c.fillStyle = 'red'; c.rect(0, 0, 8, 8); c.fill()");
        EXPECT_EQ(pixels.at(40, 20), c.outside);
        // Composite mode persists across draw calls, so it is put back each case.
        run("c.globalCompositeOperation = 'source-over'");
    }
    // Nothing of a path drawn in an earlier flush comes back with a later one.
    const CanvasPixels copied = draw(
        "c.globalCompositeOperation = 'copy'; c.fillStyle = 'red'; c.rect(0, 0, 8, 8); c.fill(); "
        "c.getImageData(0, 0, 1, 1); c.beginPath(); c.rect(40, 20, 8, 8); c.fill()");
    run("c.globalCompositeOperation = 'source-over'");
    EXPECT_EQ(copied.at(4, 4), kNothing);
    EXPECT_EQ(copied.at(44, 24), kRed);
}

// What cairo draws of a game's shape is what the canvas shows, pixel for pixel: the path goes
// through the bound untouched.
TEST_F(CanvasPathTest, AGamesShapeShowsExactlyWhatCairoDrawsOfIt) {
    JS_Canvas& shape = makeCanvas("s", 200, 200);
    shape.clear();
    // The script records every point it passes to the path in `points`, so cairo can redraw the
    // identical shape.
    run("var points = []; s.beginPath(); s.lineWidth = 3; s.strokeStyle = 'blue'; var at = function (k, r) { "
        "var a = 2 * Math.PI * k / 300; return [100 + r * Math.cos(a), 100 + r * Math.sin(a)]; }; "
        "var p = at(0, 80); s.moveTo(p[0], p[1]); points.push(p[0], p[1]); for (var i = 0; i < 300; ++i) { "
        "var r = 75 + 20 * Math.sin(i * 0.7), a = at(i + 0.33, r + 10), b = at(i + 0.66, r - 10), q = at(i + 1, r); "
        "s.bezierCurveTo(a[0], a[1], b[0], b[1], q[0], q[1]); points.push(a[0], a[1], b[0], b[1], q[0], q[1]); } "
        "s.closePath(); s.fill(); s.stroke()");
    const CanvasPixels shown = readCanvasPixels(shape);

    std::vector<float> points;
    std::istringstream numbers(run("points.join(' ')"));
    // The points come back as space-separated text: 2 for the start, then 6 per curve, 1802 in
    // all.
    for (double number = 0; numbers >> number;) points.push_back(float(number));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 200);
    cairo_t* cr = cairo_create(surface);
    cairo_move_to(cr, points[0], points[1]);
    // i + 5 < size guarantees all six numbers of a curve exist before they are read.
    for (std::size_t i = 2; i + 5 < points.size(); i += 6)
        cairo_curve_to(cr, points[i], points[i + 1], points[i + 2], points[i + 3], points[i + 4], points[i + 5]);
    cairo_close_path(cr);
    // Black fill, then a blue 3-wide stroke, in the script's order. fill_preserve keeps the path
    // for the stroke.
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, 0, 0, 1, 1);
    cairo_set_line_width(cr, 3);
    cairo_stroke(cr);
    std::vector<std::uint8_t> expected(std::size_t(200) * 200 * 4);
    platform::ui::copyRgba(surface, expected.data());
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    // The shape must match byte for byte, not just at chosen points.
    EXPECT_TRUE(shown.bytes == expected);
}

// A small path on a large canvas costs what it covers: only the rows it drew on go up to GL,
// into a texture no taller than they are (blending on, as the screen canvas sets it).
TEST_F(BlendingCanvasTest, ASmallPathOnALargeCanvasMovesOnlyItsOwnRowsIntoItsTexture) {
    // The rect covers rows 100 to 104 of a 2048 by 2048 canvas.
    JS_Canvas& big = makeCanvas("big", 2048, 2048);
    big.clear();
    run("big.beginPath(); big.rect(10, 100, 30, 5); big.fill()");
    gl::RecordingApi recorder;
    CanvasPixels pixels;
    {
        // The override is scoped, so only the calls made by this read-back are recorded.
        gl::ApiOverride override(recorder);
        pixels = readCanvasPixels(big);
    }
    const std::vector<gl::RecordedCall> made = recorder.callsNamed("texImage2D");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_LE(made[0].arguments[2], 8) << "rows of the texture's storage";
    const std::vector<gl::RecordedCall> uploads = recorder.callsNamed("texSubImage2D");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_LE(uploads[0].arguments[4], 7) << "rows uploaded";
    EXPECT_EQ(pixels.at(20, 102), (Rgba{0, 0, 0, 255}));
    // Rows 106 and 98 lie just outside the rect and must be transparent.
    EXPECT_EQ(pixels.at(20, 106), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(pixels.at(20, 98), (Rgba{0, 0, 0, 0}));
}
