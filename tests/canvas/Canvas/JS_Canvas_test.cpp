/*
 * Tests for the canvas drawing core: how quads are batched and flushed, how a requested size
 * becomes stored size, what carries over when drawing switches between canvases, when textures are
 * unloaded, how bitmap fonts are drawn, and how clearing, destruction, GL errors and the storage
 * budget are handled. Each test makes canvases through the fixture, draws through native calls or
 * scripts, then checks either the GL calls a RecordingApi saw or the pixels read back. The maximum
 * texture size override applies to the whole process, so any test that sets it puts it back to 0
 * at its end.
 */
#include "tests/canvas/Canvas/CanvasDrawingFixture.h"
#include "tests/canvas/Canvas/CanvasPixels.h"

#include "canvas/Canvas/CanvasPath.h"
#include "canvas/Canvas/CanvasSize.h"
#include "canvas/Canvas/JS_Canvas.h"
#include "canvas/Canvas/CanvasStorage.h"
#include "canvas/Graphics/JS_Texture.h"
#include "platform/gl/Context.h"
#include "platform/gl/RecordingApi.h"
#include "testkit/LogCapture.h"

#include <functional>

namespace gl = platform::gl;
using testkit::Rgba;

namespace {

constexpr std::uint32_t kPackedRed = 0xFF0000FF;
constexpr std::uint32_t kGreen = 0xFF00FF00;
constexpr std::uint32_t kPackedWhite = 0xFFFFFFFF;
using testkit::kRedPixel;
using testkit::kGreenPixel;
using testkit::kNothing;

}  // namespace

// Each case gets two fresh 200 x 20 canvases and is judged only by its drawArrays, lineWidth and
// translatef calls, in order.
TEST_F(CanvasDrawingTest, BatchesFlushWhenFullOnAModeOrTextureChangeASwitchAndATransform) {
    const auto texture = Texture::initWithWidth(8, 8);
    struct Case {
        const char* name;
        std::function<void(JS_Canvas& a, JS_Canvas& b)> draw;
        std::vector<gl::RecordedCall> expected;
    };
    const std::vector<Case> cases{
        {"129 quads: the first 128 go before the 129th is added",
         [](JS_Canvas& a, JS_Canvas&) {
             // A batch holds 128 quads of 6 vertices, so adding the 129th first draws 128 x 6 =
             // 768 vertices, and the final flush draws the last quad's 6 on its own.
             for (int i = 0; i < 129; ++i) fill(a, kPackedRed, float(i), 0, 1, 1);
             a.flushBuffers(true);
         },
         {{"drawArrays", {gl::kTriangles, 0, 768}}, {"drawArrays", {gl::kTriangles, 0, 6}}}},
        {"outline quads after filled ones: triangles, then one strip of 5 per quad at the line width",
         [](JS_Canvas& a, JS_Canvas&) {
             fill(a, kPackedRed, 0, 0, 4, 4);
             fill(a, kPackedRed, 4, 0, 4, 4);
             a.lineWidth = 3;
             // In outline mode each quad is drawn as a closed strip of 5 vertices but keeps its
             // 6-vertex slot, so the two strips start at 0 and 6; the filled quads before them go
             // first as 12 triangle vertices, and the width is set before the strips.
             a.rectDrawMode = JS_Canvas::kOutlineQuads;
             fill(a, kPackedRed, 0, 0, 4, 4);
             fill(a, kPackedRed, 4, 0, 4, 4);
             a.flushBuffers(true);
         },
         {{"drawArrays", {gl::kTriangles, 0, 12}},
          {"lineWidth", {3}},
          {"drawArrays", {gl::kLineStrip, 0, 5}},
          {"drawArrays", {gl::kLineStrip, 6, 5}}}},
        {"binding the texture already bound keeps the batch",
         [&](JS_Canvas& a, JS_Canvas&) {
             a.setCurrentTexture(texture);
             a.drawQuadWithColor(kPackedWhite, 0, 0, 8, 8, 0, 0, 8, 8, false, 0);
             // Binding the same texture again does not flush, so both quads end up in a single
             // draw of 12 vertices.
             a.setCurrentTexture(texture);
             a.drawQuadWithColor(kPackedWhite, 0, 0, 8, 8, 8, 0, 8, 8, false, 0);
             a.flushBuffers(true);
         },
         {{"drawArrays", {gl::kTriangles, 0, 12}}}},
        {"switching to another canvas flushes the current one",
         [](JS_Canvas& a, JS_Canvas& b) {
             fill(a, kPackedRed, 0, 0, 4, 4);
             // Making b current is enough to flush a's pending quad, even though nothing is drawn
             // on b.
             b.setCurrentTexture(nullptr);
         },
         {{"drawArrays", {gl::kTriangles, 0, 6}}}},
        {"a transform flushes before it changes the matrix",
         [this](JS_Canvas& a, JS_Canvas&) {
             fill(a, kPackedRed, 0, 0, 4, 4);
             // The pending quad must be drawn under the old matrix, so its drawArrays comes before
             // translatef.
             run("a.translate(1, 2)");
         },
         {{"drawArrays", {gl::kTriangles, 0, 6}}, {"translatef", {1, 2, 0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JS_Canvas& a = makeCanvas("a", 200, 20);
        JS_Canvas& b = makeCanvas("b", 200, 20);
        // The recorder is installed only after the canvases exist, so the calls made to set them
        // up are not counted.
        gl::RecordingApi recorder;
        gl::ApiOverride override(recorder);
        c.draw(a, b);
        std::vector<gl::RecordedCall> seen;
        for (const auto& call : recorder.calls()) {
            if (call.name == "drawArrays" || call.name == "lineWidth" || call.name == "translatef") seen.push_back(call);
        }
        EXPECT_EQ(seen, c.expected);
        // The translation carries over to the next case's canvases, which have the same size, so
        // it is undone here.
        run("a.translate(-1, -2)");
    }
}

TEST_F(CanvasDrawingTest, AnOffScreenCanvasDrawnOntoAnotherKeepsItsTopRowAtTheTop) {
    JS_Canvas& a = makeCanvas("a", 64, 32);
    a.clear();
    fill(a, kPackedRed, 0, 0, 8, 4);
    JS_Canvas& b = makeCanvas("b", 64, 32);
    b.clear();
    // a's texture is copied onto b with a white quad over the whole 64 x 32 source; red left at
    // (0, 0) and nothing at (0, 31) shows the rows are not flipped.
    b.setCurrentTexture(a.texture());
    b.drawQuadWithColor(kPackedWhite, 0, 0, 64, 32, 0, 0, 64, 32, false, 0);

    const CanvasPixels pixels = readCanvasPixels(b);
    EXPECT_EQ(pixels.at(0, 0), kRedPixel);
    EXPECT_EQ(pixels.at(7, 3), kRedPixel);
    EXPECT_EQ(pixels.at(8, 0), kNothing);
    EXPECT_EQ(pixels.at(0, 4), kNothing);
    EXPECT_EQ(pixels.at(0, 31), kNothing);
}

TEST_F(CanvasDrawingTest, ScriptsReadAndSetTheSizeAndGetTheCanvasAsItsContext) {
    // A new canvas is 128 x 128 and reads -1 as its requested sides until a script sets them.
    EXPECT_EQ(run("var c = new _native.Canvas(); [c.width, c.height, c.requestedWidth, c.requestedHeight].join()"),
              "128,128,-1,-1");
    EXPECT_EQ(run("c.height = 5; [c.height, c.requestedHeight].join()"), "9,9");
    EXPECT_EQ(run("c.height = 9.7; [c.height, c.requestedHeight].join()"), "9,9");
    EXPECT_EQ(run("c.width = 5; [c.width, c.requestedWidth].join()"), "5,5");
    // getContext('2d') returns the canvas itself, so scripts draw on the object they sized.
    EXPECT_EQ(run("c.getContext('2d') === c"), "true");
    // Members read missing arguments as undefined.
    EXPECT_EQ(run("c.save(); c.translate(); c.rotate(); c.scale(2); c.restore(); c.drawFont(); 'ok'"), "ok");
}

// An off-screen canvas of a size no GL target holds draws nothing, without fault (run under the
// sanitizers too), and the canvases beside it draw on.
TEST_F(CanvasDrawingTest, ACanvasOfAnyRequestedSizeLeavesTheOthersDrawing) {
    // Its storage takes the largest side GL holds: kept small here.
    platform::gl::Context::setMaxTextureSizeOverride(256);
    // Every log line is kept so that the test can check at its end that no GL error was reported.
    testkit::LogCapture log;
    makeCanvas("small", 16, 16);
    run("var huge = new _native.Canvas(); huge.width = 1e10; huge.height = 1e10; huge.fillStyle = 'red';"
        "huge.fillRect(0, 0, 4, 4); huge.getImageData(0, 0, 1, 1);"
        "small.drawImage(huge, 0, 0); small.fillStyle = 'lime'; small.fillRect(0, 0, 4, 4);");
    // Sides of 1e10 read back as the largest int, 2147483647.
    EXPECT_EQ(run("[huge.width, huge.height].join()"), "2147483647,2147483647");
    // The lime rectangle still lands on the small canvas after the huge one was drawn onto it.
    EXPECT_EQ(run("small.getImageData(1, 1, 1, 1).data.join()"), "0,255,0,255");
    for (const std::string& line : log.lines()) EXPECT_EQ(line.find("GL error"), std::string::npos) << line;
    // Reset so that later tests see the real maximum texture size again.
    platform::gl::Context::setMaxTextureSizeOverride(0);
}

// The largest canvas: 2048 x 2048 storage pixels (sides powers of two, each within what GL
// holds); a canvas asked larger keeps its top-left part of that, a smaller one all of itself.
TEST(CanvasSize, ACanvasHasStorageForItsTopLeftPartWithinTheLargestCanvas) {
    // A fixed side limit of 16384 makes the expected sizes the same on any GPU.
    gl::Context::setMaxTextureSizeOverride(16384);
    struct Case {
        int width, height;
        int storedWidth, storedHeight;
    };
    // The cases keep every stored area within 2048 x 2048 = 4194304 pixels and every side within
    // 16384: 16384 x 256 fits exactly, while 16384 x 1024 would be four times the area and is
    // stored as 4096 x 1024; 2047 x 2049 loses one row to 2047 x 2048; 0 x 0 stays 0 x 0.
    const Case cases[] = {
        {320, 480, 320, 480},         {1920, 1080, 1920, 1080},     {2048, 2048, 2048, 2048},
        {16384, 256, 16384, 256},     {16384, 1024, 4096, 1024},    {2047, 2049, 2047, 2048},
        {5000, 3000, 2048, 2048},     {100000, 100, 16384, 100},    {1000000000, 1000000000, 2048, 2048},
        {2147483647, 1, 16384, 1},    {0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const CanvasSize stored = storedCanvasSize(c.width, c.height);
        EXPECT_EQ(stored.width, c.storedWidth);
        EXPECT_EQ(stored.height, c.storedHeight);
    }
    gl::Context::setMaxTextureSizeOverride(0);
}

// Whatever size a script asks for, one canvas's texture and path bitmap hold at most the largest
// canvas, which is drawn at one pixel a unit.
TEST_F(CanvasDrawingTest, ACanvasAskedAnySizeHoldsAtMostTheLargestCanvas) {
    // native<JS_Canvas> returns the object the script evaluates to, here the huge canvas; the red
    // rectangle is filled and the lime one goes through the path bitmap.
    JS_Canvas& huge = *native<JS_Canvas>(
        "var huge = new _native.Canvas(); huge.width = 1e9; huge.height = 1e9; huge.fillStyle = 'lime'; "
        "huge.beginPath(); huge.rect(8, 0, 4, 4); huge.fill(); huge.fillStyle = 'red'; huge.fillRect(0, 0, 4, 4); "
        "huge");
    EXPECT_EQ(run("[huge.width, huge.height].join()"), "1000000000,1000000000");
    const std::shared_ptr<Texture> texture = huge.texture();
    // The sides are widened to 64 bits before they are multiplied, so the product cannot overflow
    // int.
    EXPECT_LE(std::int64_t(texture->realWidth()) * texture->realHeight(), kMaxCanvasPixels);
    ASSERT_TRUE(huge.canvasPath);
    EXPECT_LE(std::int64_t(huge.canvasPath->realWidth) * huge.canvasPath->realHeight, kMaxCanvasPixels);
    // Red at (1, 1) and lime at (9, 1) show both drawing routes still work at one pixel a unit.
    EXPECT_EQ(run("huge.getImageData(1, 1, 1, 1).data.join()"), "255,0,0,255");
    EXPECT_EQ(run("huge.getImageData(9, 1, 1, 1).data.join()"), "0,255,0,255");
}

// The off-screen framebuffer made anew at every switch draws straight into the canvas's texture:
// no storage of the canvas's size is made for it each time.
TEST_F(CanvasDrawingTest, ASwitchToAnOffScreenCanvasMakesNoStorageOfItsSize) {
    JS_Canvas& big = makeCanvas("big", 1024, 1024);
    JS_Canvas& small = makeCanvas("small", 16, 16);
    // big is drawn once before recording so that its texture already exists and is not counted
    // among the recorded calls.
    fill(big, kPackedRed, 0, 0, 2, 2);
    gl::RecordingApi recorder;
    {
        // The override only covers this block, so reading the pixels back afterwards is not
        // recorded.
        gl::ApiOverride override(recorder);
        fill(small, kGreen, 0, 0, 2, 2);
        fill(big, kGreen, 2, 0, 2, 2);
        big.flushBuffers(true);
    }
    EXPECT_TRUE(recorder.callsNamed("renderbufferStorage").empty());
    // The small canvas and then big are each switched to once, so there is one framebuffer each.
    EXPECT_EQ(recorder.callsNamed("genFramebuffer").size(), 2u);
    const CanvasPixels pixels = readCanvasPixels(big);
    // The red from before the switches survives next to the green drawn after them.
    EXPECT_EQ(pixels.at(1, 1), kRedPixel);
    EXPECT_EQ(pixels.at(3, 1), kGreenPixel);
    EXPECT_EQ(readCanvasPixels(small).at(1, 1), kGreenPixel);
}

TEST_F(CanvasDrawingTest, ATranslationSurvivesASwitchToACanvasOfTheSameSizeOnly) {
    makeCanvas("a", 64, 32);
    JS_Canvas& same = makeCanvas("same", 64, 32);
    JS_Canvas& other = makeCanvas("other", 32, 16);
    // The translation is set on a 64 x 32 canvas: the red fill moves to columns 10 and 11 on the
    // canvas of the same size but stays at 0 and 1 on the 32 x 16 one.
    run("a.translate(10, 0)");

    same.clear();
    fill(same, kPackedRed, 0, 0, 2, 2);
    EXPECT_EQ(readCanvasPixels(same).columnsOf(0, kRedPixel), (std::vector<int>{10, 11}));

    other.clear();
    fill(other, kPackedRed, 0, 0, 2, 2);
    EXPECT_EQ(readCanvasPixels(other).columnsOf(0, kRedPixel), (std::vector<int>{0, 1}));
}

TEST_F(CanvasDrawingTest, AScriptTextureNotDrawnForTwelveSecondsIsUnloadedAndLoadsAgainWhenDrawn) {
    ASSERT_TRUE(testkit::writePngPicture(appDirectory / "pic.png", 8, 8, [](int, int) { return Rgba{0, 0, 255, 255}; }));
    JS_Canvas& canvas = makeCanvas("c", 16, 16);
    auto* image = native<JS_Texture>("var t = new _native.Texture('pic.png'); t");
    canvas.switchToThisCanvas();
    const unsigned id = image->texture()->textureId();
    // This starts the unload timer; 11.9 seconds is under the limit, and the further 0.2 takes it
    // to 12.1, past the limit.
    canvas.markTextureUsed(image->shared_from_this());

    platform::RunLoop::advance(11.9);
    canvas.freeUnusedTextures();
    EXPECT_TRUE(image->isLoaded());
    EXPECT_TRUE(gl::api().isTexture(id));

    platform::RunLoop::advance(0.2);
    canvas.freeUnusedTextures();
    EXPECT_FALSE(image->isLoaded());
    EXPECT_FALSE(gl::api().isTexture(id));
    // Unloading also drops the texture from the canvas's list of drawn textures.
    EXPECT_TRUE(canvas.drawnTextures.empty());

    canvas.setCurrentTexture(image->texture());
    // Binding the unloaded texture loads it again, so its current id names a live GL texture,
    // whatever that id is.
    EXPECT_TRUE(gl::api().isTexture(image->texture()->textureId()));
}

TEST_F(CanvasDrawingTest, PendingQuadsKeepTheirTextureThroughAnUnload) {
    ASSERT_TRUE(testkit::writePngPicture(appDirectory / "pic.png", 8, 8, [](int, int) { return Rgba{0, 0, 255, 255}; }));
    JS_Canvas& canvas = makeCanvas("c", 16, 16);
    auto* image = native<JS_Texture>("var t = new _native.Texture('pic.png'); t");
    canvas.clear();
    canvas.setCurrentTexture(image->texture());
    const unsigned id = canvas.currentTexture->textureId();
    canvas.drawQuadWithColor(kPackedWhite, 0, 0, 8, 8, 0, 0, 8, 8, false, 0);
    // The hint comes while a quad that samples the texture is still pending, so the GL texture
    // must stay alive.
    run("t.hintUnload()");
    EXPECT_TRUE(gl::api().isTexture(id));

    // Reading the pixels draws the pending quad in the picture's blue.
    EXPECT_EQ(readCanvasPixels(canvas).at(7, 7), (Rgba{0, 0, 255, 255}));
    canvas.setCurrentTexture(nullptr);
    // The texture is deleted only once the canvas no longer holds it as current.
    EXPECT_FALSE(gl::api().isTexture(id));
}

TEST_F(CanvasDrawingTest, DrawFontPlacesEachGlyphAtThePenForEveryAlignment) {
    // Glyph A is 5 red columns and glyph B 3 green ones; the glyphs drawn at y 3 cover rows 3 to
    // 6, which are checked, while rows 2 and 7 stay empty.
    ASSERT_TRUE(writeAbFont(appDirectory / "font.png", {5, kRedPixel}, {3, kGreenPixel}, 4));
    JS_Canvas& canvas = makeCanvas("c", 64, 16);
    run("var f = new _native.Font('font.png')");
    struct Case {
        int alignment;
        int pen;  // where A starts: x 20 less the alignment's offset
    };
    // B begins 6 after A, and the cases put the string at 10 wide: alignment 1 moves the pen back
    // by all of it, 20 - 10 = 10, and alignment 2 by half, 20 - 5 = 15.
    for (const Case c : {Case{0, 20}, Case{1, 10}, Case{2, 15}}) {
        SCOPED_TRACE(c.alignment);
        run("c.clear(); c.drawFont(f, 'AB', 20, 3, " + std::to_string(c.alignment) + ")");
        const CanvasPixels pixels = readCanvasPixels(canvas);
        for (const int row : {3, 6}) {
            EXPECT_EQ(pixels.columnsOf(row, kRedPixel), range(c.pen, 5));
            EXPECT_EQ(pixels.columnsOf(row, kGreenPixel), range(c.pen + 6, 3));
        }
        for (const int row : {2, 7}) EXPECT_EQ(pixels.columnsOf(row, kNothing).size(), 64u);
    }
}

TEST_F(CanvasDrawingTest, DrawFontWithoutAFontOrWithFourArgumentsDrawsNothing) {
    ASSERT_TRUE(writeAbFont(appDirectory / "font.png", {5, kRedPixel}, {3, kGreenPixel}, 4));
    ASSERT_TRUE(testkit::writePngPicture(appDirectory / "pic.png", 8, 8, [](int, int) { return Rgba{0, 0, 255, 255}; }));
    JS_Canvas& canvas = makeCanvas("c", 64, 16);
    run("var f = new _native.Font('font.png'); var t = new _native.Texture('pic.png')");
    // Each of these calls returns without a script error and adds no quad: a picture texture, a
    // number or a plain object given as the font, or a missing alignment argument.
    for (const char* call : {"c.drawFont(t, 'AB', 0, 0, 0)", "c.drawFont(7, 'AB', 0, 0, 0)",
                             "c.drawFont({}, 'AB', 0, 0, 0)", "c.drawFont(f, 'AB', 0, 0)"}) {
        SCOPED_TRACE(call);
        EXPECT_EQ(run(std::string(call) + "; 'ok'"), "ok");
        EXPECT_EQ(canvas.quadIndex, 0);
    }
}

TEST_F(CanvasDrawingTest, GlyphsAfterAnOutlineQuadAreFilledTriangles) {
    ASSERT_TRUE(writeAbFont(appDirectory / "font.png", {5, kRedPixel}, {3, kGreenPixel}, 4));
    JS_Canvas& canvas = makeCanvas("c", 64, 16);
    run("var f = new _native.Font('font.png'); c.clear()");
    // Outline mode applies to rectangles only; the glyphs drawn after the outline are still
    // filled, two quads of 6 triangle vertices each.
    canvas.rectDrawMode = JS_Canvas::kOutlineQuads;
    fill(canvas, kGreen, 40, 10, 4, 4);

    gl::RecordingApi recorder;
    gl::ApiOverride override(recorder);
    run("c.drawFont(f, 'AB', 0, 0, 0)");
    canvas.flushBuffers(true);
    EXPECT_EQ(recorder.callsNamed("drawArrays"), (std::vector<gl::RecordedCall>{
                                                     {"drawArrays", {gl::kLineStrip, 0, 5}},
                                                     {"drawArrays", {gl::kTriangles, 0, 12}},
                                                 }));
    EXPECT_EQ(readCanvasPixels(canvas).columnsOf(0, kRedPixel), range(0, 5));
}

TEST_F(CanvasDrawingTest, ClearActsOnItsOwnCanvasWhileAnotherIsCurrent) {
    JS_Canvas& a = makeCanvas("a", 16, 16);
    JS_Canvas& b = makeCanvas("b", 16, 16);
    a.clear();
    fill(a, kPackedRed, 0, 0, 16, 16);
    b.clear();
    fill(b, kGreen, 0, 0, 16, 16);
    // b is now current, so a.clear() must act on a without drawing to b.
    ASSERT_EQ(JS_Canvas::CanvasCurrentInstance(), &b);

    run("a.clear()");
    const CanvasPixels cleared = readCanvasPixels(a);
    EXPECT_EQ(cleared.columnsOf(0, kNothing).size(), 16u);
    EXPECT_EQ(cleared.columnsOf(15, kNothing).size(), 16u);
    EXPECT_EQ(readCanvasPixels(b).columnsOf(8, kGreenPixel).size(), 16u);
}

TEST_F(CanvasDrawingTest, DestroyingTheCurrentCanvasLeavesNoneAndAnotherDrawsOn) {
    // This canvas is made outside the fixture so that the test holds the only owner and can
    // destroy it.
    auto doomed = std::make_shared<JS_Canvas>();
    doomed->initWithContext(host->ctx(), nullptr, 0, nullptr);
    fill(*doomed, kGreen, 0, 0, 4, 4);
    ASSERT_EQ(JS_Canvas::CanvasCurrentInstance(), doomed.get());
    doomed.reset();
    // Destroying the current canvas leaves no current canvas rather than one that no longer
    // exists.
    EXPECT_EQ(JS_Canvas::CanvasCurrentInstance(), nullptr);

    JS_Canvas& next = makeCanvas("next", 16, 16);
    next.clear();
    fill(next, kPackedRed, 0, 0, 4, 4);
    EXPECT_EQ(readCanvasPixels(next).at(3, 3), kRedPixel);
}

TEST_F(CanvasDrawingTest, AGlErrorIsLoggedOnceAndDrawingGoesOn) {
    testkit::LogCapture log;
    JS_Canvas& canvas = makeCanvas("c", 16, 16);
    canvas.clear();
    canvas.lineWidth = -1;  // refused by GL
    canvas.rectDrawMode = JS_Canvas::kOutlineQuads;
    // The refused line width fails on both flushes, and the count below requires that only one of
    // those errors is logged.
    for (int frame = 0; frame < 2; ++frame) {
        fill(canvas, kGreen, 2, 2, 4, 4);
        canvas.flushBuffers(true);
    }
    canvas.rectDrawMode = JS_Canvas::kFilledQuads;
    fill(canvas, kPackedRed, 8, 8, 2, 2);
    // Filled drawing afterwards still reaches the canvas.
    EXPECT_EQ(readCanvasPixels(canvas).at(9, 9), kRedPixel);
    const auto lines = log.lines();
    // 0x501 is GL_INVALID_VALUE, the error a negative line width raises.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("GL error 0x501") != std::string::npos; }),
              1);
}

// The engine collects by what scripts allocate and knows nothing of a canvas's storage: canvases
// of the largest size made and dropped one a frame are collected once what they hold passes the
// budget, while the canvases a script keeps stay as they were.
TEST_F(CanvasDrawingTest, DroppedCanvasesPastTheStorageBudgetAreCollected) {
    // One 2048 x 2048 canvas of 4-byte pixels holds 16 MiB.
    constexpr std::size_t kLargest = std::size_t(2048) * 2048 * 4;
    const std::size_t before = CanvasStorage::heldBytes();
    const long collections = CanvasStorage::collections();
    // Frames 0, 20 and 40 keep their canvas, which accounts for the three widths checked at the
    // end and the slack of 3 x kLargest allowed above the budget.
    run("var kept = []; function frame(i) { var o = new _native.Canvas(); o.width = 2048; o.height = 2048;"
        " o.fillRect(0, 0, 1, 1); if (i % 20 == 0) kept.push(o); }");
    std::size_t most = 0;
    for (int i = 0; i < 48; ++i) {
        run("frame(" + std::to_string(i) + ")");
        // The largest amount held over the 48 frames is tracked, because held bytes rise and fall
        // as canvases are collected.
        most = std::max(most, CanvasStorage::heldBytes() - before);
    }
    EXPECT_LE(most, CanvasStorage::kBudgetBytes + 3 * kLargest);
    EXPECT_GE(CanvasStorage::collections() - collections, 2);
    EXPECT_EQ(run("kept.map(function (k) { return k.width; }).join()"), "2048,2048,2048");
}
