/*
 * Tests of image, image-data, pattern and bitmap-font drawing on script canvases, each run against
 * a fresh canvas host. A test runs script through the fixture's evaluator and then checks the
 * result in one of three ways: the GL calls caught by a recording API override (draw calls and
 * their vertex counts), the quads still waiting in the canvas's batch arrays, or pixels read back
 * from the canvas. The fixture writes its pictures into the app directory before the script makes
 * textures of them, so every file a script names already exists. The helpers near the top decode
 * the batch layout, in which each quad has twelve position floats and twenty-four colour bytes.
 */
#include "tests/canvas/Canvas/CanvasDrawingFixture.h"
#include "tests/canvas/Canvas/CanvasPixels.h"

#include "canvas/Canvas/CanvasImages.h"
#include "canvas/Canvas/JS_CanvasPattern.h"
#include "canvas/Canvas/JS_ImageData.h"
#include "canvas/Canvas/JS_ScreenCanvas.h"
#include "canvas/Graphics/JS_Texture.h"
#include "platform/gl/RecordingApi.h"
#include "platform/ui/Image.h"
#include "testkit/LogCapture.h"

#include <algorithm>
#include <vector>

namespace gl = platform::gl;
using testkit::Rgba;

namespace {

using testkit::kRedPixel;
using testkit::kNothing;

// A sheet pixel tells where it lies: red is x, green 4 y.
Rgba sheetColour(int x, int y) { return {std::uint8_t(x), std::uint8_t(y * 4), 200, 255}; }

// Quads drawn by GL, counted from the triangles of every draw call.
int drawnQuads(const gl::RecordingApi& recorder) {
    int quads = 0;
    for (const auto& call : recorder.callsNamed("drawArrays")) {
        // Only triangle draws count. A quad is two triangles, or six vertices, so the vertex count
        // in the third argument divided by six gives quads: a call of 12 vertices adds 2.
        if (call.arguments.at(0) == gl::kTriangles) quads += int(call.arguments.at(2)) / 6;
    }
    return quads;
}

// A destination rectangle. The defaulted equality lets EXPECT_EQ compare whole vectors of them.
struct Quad {
    float x, y, w, h;
    bool operator==(const Quad&) const = default;
};

// Prints as (x, y, w, h), so a failing comparison shows readable rectangles.
std::ostream& operator<<(std::ostream& out, const Quad& quad) {
    return out << "(" << quad.x << ", " << quad.y << ", " << quad.w << ", " << quad.h << ")";
}

// The destinations of the quads waiting in the canvas's batch.
std::vector<Quad> pendingQuads(const JS_Canvas& canvas) {
    std::vector<Quad> quads;
    // quadIndex counts the quads waiting in the batch, and each takes 12 floats, six x,y vertices,
    // in quadVertices. The helper relies on vertex 0 being the top-left corner, vertex 1 lying on
    // the right edge (float 2) and vertex 2 on the bottom edge (float 5). A quad at (10, 5) of 64
    // x 64 therefore reads floats 10, 5, 74 and 69.
    for (int quad = 0; quad < canvas.quadIndex; ++quad) {
        const float* corner = canvas.quadVertices.data() + quad * 12;
        quads.push_back({corner[0], corner[1], corner[2] - corner[0], corner[5] - corner[1]});
    }
    return quads;
}

Rgba lastQuadColour(const JS_Canvas& canvas) {
    // Each quad has 24 colour bytes, six vertices of RGBA, and the first vertex's four bytes stand
    // for the whole quad. At least one quad must be pending, so callers check that quadIndex is
    // above zero or that tiles were expected.
    const std::uint8_t* colour = canvas.vertexColors.data() + (canvas.quadIndex - 1) * 24;
    return {colour[0], colour[1], colour[2], colour[3]};
}

// A 256 x 64 sprite sheet "sheet.png" as the script image "img" (frames of 64 x 32), a 64 x 64
// picture "tile.png", a bitmap font "f", the canvas "c" of 64 x 64 and the canvas "other".
class CanvasImagesTest : public CanvasDrawingTest {
protected:
    void SetUp() override {
        CanvasDrawingTest::SetUp();
        // Every sheet pixel encodes its own position. With frames of 64 x 32 the sheet holds 4
        // columns and 2 rows of frames, so frame 5 starts at (64, 32).
        ASSERT_TRUE(testkit::writePngPicture(appDirectory / "sheet.png", 256, 64, sheetColour));
        ASSERT_TRUE(testkit::writePngPicture(appDirectory / "tile.png", 64, 64, [](int, int) { return kRedPixel; }));
        // Both glyphs are red, A five wide and B three wide, so drawn text reads as kRedPixel.
        ASSERT_TRUE(writeAbFont(appDirectory / "font.png", {5, kRedPixel}, {3, kRedPixel}, 4));
        // Script images are plain objects whose data member holds the native texture. The draw
        // members accept that shape, and they refuse { data: 5 } and a bare canvas passed as data.
        run("var img = { data: new _native.Texture('sheet.png') }; img.data.SetFrameSize(64, 32);"
            "var tile = { data: new _native.Texture('tile.png') }; var f = new _native.Font('font.png');");
        canvas = &makeCanvas("c", 64, 64);
        makeCanvas("other", 16, 16).clear();
        canvas->clear();
    }

    // The pixel the canvas shows after the script call, on a cleared canvas.
    Rgba drawnPixel(const std::string& call, int x, int y) {
        // Clearing first means the probe sees only this call's drawing.
        canvas->clear();
        run(call);
        return readCanvasPixels(*canvas).at(x, y);
    }

    JS_Canvas* canvas = nullptr;
};

}  // namespace

TEST_F(CanvasImagesTest, ImageMembersDrawOnlyWithTheirArgumentCountsAndADrawableFirstArgument) {
    struct Case {
        const char* call;
        int quads;
    };
    // drawImage draws with 3, 5 or 9 arguments and nothing with 4. drawImageTile2 needs a seventh
    // argument, of any value, and a font is refused as its first argument. drawRotatedImage needs
    // 14 arguments and drawRotatedImage2 needs 7.
    const Case cases[] = {
        {"c.drawImage(img, 1, 2)", 1},
        {"c.drawImage(img, 1, 2, 8, 8)", 1},
        {"c.drawImage(img, 0, 0, 8, 8, 1, 2, 8, 8)", 1},
        {"c.drawImage(img, 1, 2, 8)", 0},
        {"c.drawImage(7, 1, 2)", 0},
        {"c.drawImage({}, 1, 2)", 0},
        {"c.drawImage({ data: 5 }, 1, 2)", 0},
        {"c.drawImage(other, 1, 2)", 1},
        {"c.drawImage(f, 1, 2)", 1},
        {"c.drawImageTile(img, 1, 2)", 1},
        {"c.drawImageTile(img, 1, 2, 1, 64, 32, 0, 0, 0.5)", 1},
        {"c.drawImageTile(img, 1)", 0},
        {"c.drawImageTile(other, 1, 2, 1)", 0},
        {"c.drawImageTile({ data: other }, 1, 2, 1)", 0},
        {"c.drawImageTile2(img, 1, 2, 3, 0, 0)", 0},
        {"c.drawImageTile2(img, 1, 2, 3, 0, 0, 'unused')", 1},
        {"c.drawImageTile2(f, 1, 2, 3, 0, 0, 0)", 0},
        {"c.drawRotatedImage(img, 0, 0, 8, 8, 0, 0, 8, 8, 4, 4, 1, 0)", 0},
        {"c.drawRotatedImage(img, 0, 0, 8, 8, 0, 0, 8, 8, 4, 4, 1, 0, 0)", 1},
        {"c.drawRotatedImage(other, 0, 0, 8, 8, 0, 0, 8, 8, 4, 4, 1, 0, 0)", 1},
        {"c.drawRotatedImage2(img, 1, 0, 0, 4, 4, 1)", 1},
        {"c.drawRotatedImage2(img, 1, 0, 0, 4, 4)", 0},
        // A picture that cannot be read has no width to lay tiles out in.
        {"c.drawImageTile({ data: new _native.Texture('missing.png') }, 1, 2, 5, 64, 32, 0, 0)", 0},
        {"c.drawImage({ data: new _native.Texture('missing.png') }, 1, 2)", 0},
    };
    // Each case gets its own recorder, so quads from earlier cases never add to its count.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        gl::RecordingApi recorder;
        gl::ApiOverride override(recorder);
        // The trailing 'done' shows that the script ran to its end without throwing, even when
        // nothing was drawn.
        EXPECT_EQ(run(std::string(c.call) + "; 'done'"), "done");
        // Pending quads only reach GL at a flush, so without it every count would read zero.
        canvas->flushBuffers(true);
        EXPECT_EQ(drawnQuads(recorder), c.quads);
    }
}

TEST_F(CanvasImagesTest, SpriteSheetTilesComeFromTheirRowsAndColumnsWithFlips) {
    struct Case {
        const char* call;
        Rgba topLeft;  // what the destination's first pixel shows
    };
    // Frame 5 is row 1, column 1 of a four-frame row, so (64, 32). Frame 4.9 truncates to 4, so
    // (0, 32). A horizontal flip starts from the frame's right edge at x 127, and a vertical flip
    // from its bottom at y 63. With 32 x 16 frames there are eight per row, so frame 9 is at (32,
    // 16).
    const Case cases[] = {
        {"c.drawImageTile(img, 0, 0, 5, 64, 32, 0, 0)", sheetColour(64, 32)},
        {"c.drawImageTile(img, 0, 0, 4, 64, 32, 0, 0)", sheetColour(0, 32)},
        {"c.drawImageTile(img, 0, 0, 4.9, 64, 32, 0, 0)", sheetColour(0, 32)},
        {"c.drawImageTile(img, 0, 0, 5, 64, 32, 1, 0)", sheetColour(127, 32)},
        {"c.drawImageTile(img, 0, 0, 5, 64, 32, 0, true)", sheetColour(64, 63)},
        {"c.drawImageTile2(img, 0, 0, 5, 0, 0, 0)", sheetColour(64, 32)},
        {"img.data.SetFrameSize(32, 16); c.drawImageTile2(img, 0, 0, 9, 0, 0, 0)", sheetColour(32, 16)},
        {"c.drawImage(img, 32, 16, 64, 32, 0, 0, 64, 32)", sheetColour(32, 16)},
        {"c.drawImage(img, 0, 0)", sheetColour(0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // One case changes the frame size, and the change would carry into the cases after it, so
        // the size is reset every time.
        run("img.data.SetFrameSize(64, 32)");
        EXPECT_EQ(drawnPixel(c.call, 0, 0), c.topLeft);
    }
    // A stretched source covers the whole destination, each pixel sampled at its centre.
    EXPECT_EQ(drawnPixel("c.drawImage(img, 0, 0, 256, 64, 0, 0, 32, 8)", 31, 7), sheetColour(252, 60));
    // Pixel (32, 8) lies just past the destination, so it stays empty.
    EXPECT_EQ(drawnPixel("c.drawImage(img, 0, 0, 256, 64, 0, 0, 32, 8)", 32, 8), kNothing);
}

// Textures hold premultiplied colour: a fade scales all four channels by the alpha byte, and
// without an alpha argument by the global alpha.
TEST_F(CanvasImagesTest, TileAlphaBytesColourTheQuadAndWholeImagesTakeTheirAlphaFromTheFourthArgument) {
    struct Case {
        const char* call;
        Rgba colour;
    };
    // The byte is alpha × 255, truncated and clamped: 0.5 gives 127, 2 gives 255, and -1 and NaN
    // give 0. In the four-argument form the fourth argument is the alpha and replaces the global
    // alpha rather than scaling it, so 0.25 gives 63 even though the global alpha is 0.5.
    const Case cases[] = {
        {"c.drawImageTile(img, 0, 0, 1, 64, 32, 0, 0, 0.5)", {127, 127, 127, 127}},
        {"c.drawImageTile(img, 0, 0, 1, 64, 32, 0, 0, 2)", {255, 255, 255, 255}},
        {"c.drawImageTile(img, 0, 0, 1, 64, 32, 0, 0, -1)", {0, 0, 0, 0}},
        {"c.drawImageTile(img, 0, 0, 1, 64, 32, 0, 0, NaN)", {0, 0, 0, 0}},
        {"c.drawImageTile(img, 0, 0, 1, 64, 32, 0, 0)", {255, 255, 255, 255}},
        {"c.globalAlpha = 0.5; c.drawImageTile(img, 0, 0, 1, 64, 32, 0, 0)", {127, 127, 127, 127}},
        {"c.globalAlpha = 0.5; c.drawImageTile(img, 0, 0, 0.25)", {63, 63, 63, 63}},
        {"c.drawImageTile(img, 0, 0)", {255, 255, 255, 255}},
        {"c.globalAlpha = 0.5; c.drawImageTile(img, 0, 0)", {127, 127, 127, 127}},
        {"c.globalAlpha = 0.5; c.drawImage(img, 0, 0)", {127, 127, 127, 127}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // The global alpha stays on the canvas after a call, and some cases set it, so each case
        // starts again from 1.
        run("c.globalAlpha = 1");
        run(c.call);
        // Without a pending quad there is no colour to read.
        ASSERT_GT(canvas->quadIndex, 0);
        EXPECT_EQ(lastQuadColour(*canvas), c.colour);
    }
}

// A red sprite at half alpha over blue, blended source-over: half of each, not the red at full
// strength that a white fade colour gave; the three-argument form draws at the global alpha.
TEST_F(CanvasImagesTest, AHalfTransparentSpriteFadesOverWhatIsBehindIt) {
    // Blending has to be on for a half-alpha sprite to mix with what lies beneath. It is switched
    // off at the end so later tests find GL as the fixture left it.
    gl::api().enable(gl::kBlend);
    const struct {
        const char* call;
        Rgba colour;
    } cases[] = {
        {"c.drawImageTile(tile, 0, 0, 0.5)", {127, 0, 128, 255}},
        {"c.drawImageTile(tile, 0, 0, 0, 64, 64, 0, 0, 0.5)", {127, 0, 128, 255}},
        {"c.globalAlpha = 0.5; c.drawImageTile(tile, 0, 0)", {127, 0, 128, 255}},
        {"c.drawImageTile(tile, 0, 0)", {255, 0, 0, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        // Every case repaints the full blue background and resets the alpha and the composite
        // operation, so no case sees what the one before it drew.
        run("c.globalAlpha = 1; c.globalCompositeOperation = 'source-over'; c.clear();"
            "c.fillStyle = 'blue'; c.fillRect(0, 0, 64, 64);");
        run(c.call);
        // nearColour allows for small rounding differences in blending.
        EXPECT_PRED2(nearColour, readCanvasPixels(*canvas).at(10, 10), c.colour);
    }
    gl::api().disable(gl::kBlend);
}

TEST_F(CanvasImagesTest, RotatedImagesLandAboutTheTranslatedOriginAndLeaveTheMatrixAsItWas) {
    // A quarter turn clockwise about (32, 32): the source's 8 x 8 goes left of x 32 and below y 32.
    const std::string rotated = "c.drawRotatedImage(tile, 0, 0, 8, 8, 0, 0, 8, 8, 32, 32, Math.PI / 2, 0, 0)";
    // (28, 36) is inside the rotated square, and the probes beside it show that nothing landed to
    // its right or above it.
    EXPECT_EQ(drawnPixel(rotated, 28, 36), kRedPixel);
    EXPECT_EQ(drawnPixel(rotated, 36, 36), kNothing);
    EXPECT_EQ(drawnPixel(rotated, 36, 28), kNothing);
    // A half turn about (32, 32) takes frame 0, now 8 x 8, to the square up and to the left of the
    // centre.
    EXPECT_EQ(drawnPixel("tile.data.SetFrameSize(8, 8); c.drawRotatedImage2(tile, 0, 0, 0, 32, 32, Math.PI)", 28, 28),
              kRedPixel);

    // Later drawing is not rotated.
    canvas->clear();
    // The second draw shrinks the 8 x 8 source to 4 x 4 at the origin. Red at (3, 3) with nothing
    // at (4, 4) shows that it was drawn unrotated and unscaled.
    run(rotated + "; c.drawImage(tile, 0, 0, 8, 8, 0, 0, 4, 4)");
    const CanvasPixels pixels = readCanvasPixels(*canvas);
    EXPECT_EQ(pixels.at(3, 3), kRedPixel);
    EXPECT_EQ(pixels.at(4, 4), kNothing);
}

TEST_F(CanvasImagesTest, ImagesOfOneTextureShareADrawCallAndAnotherTextureEndsIt) {
    gl::RecordingApi recorder;
    {
        // The override is scoped to this block, so the flush inside it lands on the recorder and
        // the pixel reads afterwards go to real GL.
        gl::ApiOverride override(recorder);
        run("c.drawImage(img, 0, 0, 16, 16, 0, 0, 16, 16); c.drawImage(img, 16, 0, 16, 16, 16, 0, 16, 16);"
            "c.drawImage(tile, 0, 0, 4, 4, 0, 40, 4, 4); c.drawImage(img, 0, 0, 16, 16, 32, 0, 16, 16)");
        canvas->flushBuffers(true);
    }
    std::vector<int> quadsPerCall;
    for (const auto& call : recorder.callsNamed("drawArrays")) quadsPerCall.push_back(int(call.arguments.at(2)) / 6);
    // The two sheet quads share a draw, the tile ends it, and the sheet's return starts a new
    // draw, so 2, 1, 1.
    EXPECT_EQ(quadsPerCall, (std::vector<int>{2, 1, 1}));
    const CanvasPixels drawn = readCanvasPixels(*canvas);
    // (20, 4) comes from the second draw, whose source starts at x 16. (33, 2) comes from the
    // fourth draw, whose source starts at (0, 0), so it shows sheetColour(1, 2).
    EXPECT_EQ(drawn.at(20, 4), sheetColour(20, 4));
    EXPECT_EQ(drawn.at(1, 41), kRedPixel);
    EXPECT_EQ(drawn.at(33, 2), sheetColour(1, 2));
}

TEST_F(CanvasImagesTest, ACanvasAndAFontDrawAsImages) {
    // other is 16 x 16. A red quad of 4 x 2 at its origin, drawn at (10, 20), covers x 10 to 13
    // and y 20 to 21, which the probes check on each side.
    JS_Canvas& other = *native<JS_Canvas>("other");
    other.clear();
    fill(other, 0xFF0000FF, 0, 0, 4, 2);
    EXPECT_EQ(drawnPixel("c.drawImage(other, 10, 20)", 13, 21), kRedPixel);
    EXPECT_EQ(drawnPixel("c.drawImage(other, 10, 20)", 14, 21), kNothing);
    EXPECT_EQ(drawnPixel("c.drawImage(other, 10, 20)", 13, 22), kNothing);
    // The font's picture: 33 grey glyphs of one column, each followed by a gap, then 'A' from
    // column 66.
    EXPECT_EQ(drawnPixel("c.drawImage(f, -60, 0)", 4, 0), (Rgba{90, 90, 90, 255}));
    EXPECT_EQ(drawnPixel("c.drawImage(f, -60, 0)", 5, 0), kNothing);
    EXPECT_EQ(drawnPixel("c.drawImage(f, -60, 0)", 6, 0), kRedPixel);
}

// A font made while flat rectangles wait in the batch leaves them flat: they are drawn blue,
// not through the font's texels.
TEST_F(CanvasImagesTest, AFontMadeMidFrameLeavesFlatRectanglesFlat) {
    // The font is made between two fills while the first fill still waits in the batch.
    run("c.fillStyle = 'blue'; c.fillRect(0, 0, 8, 8); var late = new _native.Font('font.png'); c.fillRect(8, 0, 8, 8)");
    const CanvasPixels pixels = readCanvasPixels(*canvas);
    EXPECT_EQ(pixels.at(4, 4), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(pixels.at(12, 4), (Rgba{0, 0, 255, 255}));
}

TEST_F(CanvasImagesTest, DrawnScriptImagesAreMarkedUsed) {
    auto* image = native<JS_Texture>("img.data");
    // Each of the four draw members must record the texture's key in drawnTextures.
    for (const char* call : {"c.drawImage(img, 0, 0)", "c.drawImageTile(img, 0, 0, 1)",
                             "c.drawImageTile2(img, 0, 0, 1, 0, 0, 0)", "c.drawRotatedImage2(img, 0, 0, 0, 0, 0, 0)"}) {
        SCOPED_TRACE(call);
        // Cleared before every call, so a mark left by one member cannot pass for another's.
        canvas->drawnTextures.clear();
        run(call);
        EXPECT_EQ(canvas->drawnTextures.count(image->key()), 1u);
    }
}

TEST_F(CanvasImagesTest, ImageDataHoldsTheCanvasRowsTopFirstWithBlackMadeTransparent) {
    // Black (0, 0, 0, 255) reads back as all zero, while rgb(1, 0, 0) keeps its alpha. Only pure
    // black is made transparent.
    run("c.clear();"
        "c.fillStyle = 'red'; c.fillRect(0, 0, 2, 1);"
        "c.fillStyle = 'rgb(1, 0, 0)'; c.fillRect(0, 1, 1, 1);"
        "c.fillStyle = 'black'; c.fillRect(1, 1, 1, 1);"
        "var d = c.getImageData(0, 0, 2, 2);");
    EXPECT_EQ(run("[d.width, d.height, d.data.length].join()"), "2,2,16");
    EXPECT_EQ(run("d.data.join()"), "255,0,0,255,255,0,0,255,1,0,0,255,0,0,0,0");
    // The data member is the same array on every access, so writes to it last.
    EXPECT_EQ(run("d.data === d.data"), "true");
    auto* data = native<JS_ImageData>("d");
    // The native image data has the requested size, not the size of the canvas.
    EXPECT_EQ(data->imageData().width(), 2u);
    EXPECT_EQ(data->imageData().height(), 2u);
}

TEST_F(CanvasImagesTest, ImageDataKeepsItsArrayThroughCollection) {
    // The write has to survive a collection. The array is 4 × 4 × 4 = 64 bytes.
    run("var kept = c.getImageData(0, 0, 4, 4); kept.data[0] = 77;");
    JSGarbageCollect(host->ctx());
    EXPECT_EQ(run("kept.data[0] + ',' + kept.data.length"), "77,64");
}

TEST_F(CanvasImagesTest, ImageDataReadsItsOwnCanvasWhicheverIsCurrent) {
    run("c.clear(); c.fillStyle = 'red'; c.fillRect(0, 0, 64, 64);"
        "other.clear(); other.fillStyle = 'lime'; other.fillRect(0, 0, 16, 16);");
    // Drawing on other makes it the current canvas, yet c.getImageData still reads c.
    ASSERT_EQ(JS_Canvas::CanvasCurrentInstance(), native<JS_Canvas>("other"));
    EXPECT_EQ(run("c.getImageData(5, 5, 1, 1).data.join()"), "255,0,0,255");
    EXPECT_EQ(run("other.getImageData(5, 5, 1, 1).data.join()"), "0,255,0,255");

    // A path filled while another canvas is current is part of what its canvas shows.
    gl::api().enable(gl::kBlend);
    // The path on c is filled while other is current, and it must still show on c: blue at (1, 1)
    // inside the path, and c's own red left outside it at (5, 5).
    run("other.fillRect(0, 0, 1, 1); c.fillStyle = 'blue'; c.beginPath(); c.rect(0, 0, 4, 4); c.fill()");
    EXPECT_EQ(run("c.getImageData(1, 1, 1, 1).data.join()"), "0,0,255,255");
    EXPECT_EQ(run("c.getImageData(5, 5, 1, 1).data.join()"), "255,0,0,255");
    gl::api().disable(gl::kBlend);
}

TEST_F(CanvasImagesTest, ImageDataOutsideTheCanvasReadsZeroAndBadSizesGiveUndefined) {
    run("c.clear(); c.fillStyle = 'red'; c.fillRect(0, 0, 64, 64);");
    // Pixels outside the canvas read as zeros, and the ones inside read the canvas. Here the first
    // pixel is at x -1 and the second at x 0.
    EXPECT_EQ(run("c.getImageData(-1, 0, 2, 1).data.join()"), "0,0,0,0,255,0,0,255");
    EXPECT_EQ(run("c.getImageData(63, 63, 2, 2).data.join()"), "255,0,0,255,0,0,0,0,0,0,0,0,0,0,0,0");
    EXPECT_EQ(run("c.getImageData(100, 100, 2, 1).data.join()"), "0,0,0,0,0,0,0,0");
    // Fractional corners and sizes truncate: (0.9, 0.9) of 1.9 x 1.9 reads the single pixel at (0,
    // 0).
    EXPECT_EQ(run("c.getImageData(0.9, 0.9, 1.9, 1.9).data.join()"), "255,0,0,255");
    // Corners that are no numbers count as 0 or as far away, never as an undefined conversion.
    EXPECT_EQ(run("c.getImageData(NaN, 0, 1, 1).data.join()"), "255,0,0,255");
    EXPECT_EQ(run("c.getImageData(0, -Infinity, 1, 1).data.join()"), "0,0,0,0");
    // Sizes that are zero, negative, NaN, infinite or too large give undefined, and so do three or
    // five arguments.
    for (const char* call : {"c.getImageData(0, 0, 0, 1)", "c.getImageData(0, 0, 1, -1)", "c.getImageData(0, 0, NaN, 1)",
                             "c.getImageData(0, 0, 1, Infinity)", "c.getImageData(0, 0, 1e9, 1e9)",
                             "c.getImageData(0, 0, 1e9, 1)", "c.getImageData(0, 0, 1)",
                             "c.getImageData(0, 0, 1, 1, 1)"}) {
        SCOPED_TRACE(call);
        EXPECT_EQ(run(call), "undefined");
    }
}

// Image data is a script array of one number per byte: up to 8 MiB of it is answered, a row
// more is refused with a log line.
TEST_F(CanvasImagesTest, ImageDataIsAnsweredUpToItsBoundAndRefusedJustPastIt) {
    testkit::LogCapture log;
    // 1024 × 2048 × 4 = 8,388,608 bytes, exactly 8 MiB.
    EXPECT_EQ(run("c.getImageData(0, 0, 1024, 2048).data.length"), "8388608");
    EXPECT_TRUE(log.lines().empty());
    // One more row goes past the bound, so the call gives undefined and logs the size it refused.
    EXPECT_EQ(run("typeof c.getImageData(0, 0, 1024, 2049)"), "undefined");
    EXPECT_TRUE(log.contains("getImageData of 1024 x 2049 pixels refused"));
}

TEST_F(CanvasImagesTest, ImageDataOfTheScreenCanvasHasItsTopRowFirst) {
    run("var screen = new _native.ScreenCanvas(); screen.clear();"
        "screen.fillStyle = 'red'; screen.fillRect(0, 0, 3, 1); screen.fillStyle = 'lime'; screen.fillRect(0, 1, 3, 1);");
    // The screen canvas is stored inverted, yet its image data still lists the top row first.
    ASSERT_TRUE(native<JS_ScreenCanvas>("screen")->inverted);
    // A column at x 1 of rows 0 to 2 reads red, then lime, then empty.
    EXPECT_EQ(run("screen.getImageData(1, 0, 1, 3).data.join()"), "255,0,0,255,0,255,0,255,0,0,0,0");
    // Of the 2 x 2 block at (-1, -1), only the last pixel, (0, 0), lies on the canvas, and it
    // reads red.
    EXPECT_EQ(run("screen.getImageData(-1, -1, 2, 2).data.join()"), "0,0,0,0,0,0,0,0,0,0,0,0,255,0,0,255");
    // The screen canvas switches blending on for every canvas.
    gl::api().disable(gl::kBlend);
}

TEST_F(CanvasImagesTest, RepetitionTextsGiveTheirRepeatStylesWhateverTheirCase) {
    struct Case {
        const char* repetition;
        int style;
    };
    // Styles are 0 repeat, 1 repeat-x, 2 repeat-y and 3 no-repeat, matched without regard to case.
    // An unknown text or a number falls back to 0.
    for (const Case c : {Case{"'repeat'", 0}, Case{"'repeat-x'", 1}, Case{"'REPEAT-Y'", 2}, Case{"'No-Repeat'", 3},
                         Case{"'sideways'", 0}, Case{"7", 0}}) {
        SCOPED_TRACE(c.repetition);
        auto* pattern = native<JS_CanvasPattern>(std::string("c.createPattern(tile, ") + c.repetition + ")");
        ASSERT_TRUE(pattern);
        EXPECT_EQ(pattern->repstyle(), c.style);
        ASSERT_TRUE(pattern->texture());
        // Whatever the style, the pattern holds the picture's own 64-pixel-wide texture.
        EXPECT_EQ(pattern->texture()->width(), 64);
    }
    // A call with no repetition, or with no image, gives undefined. A pattern constructed directly
    // has no texture and style 0.
    EXPECT_EQ(run("c.createPattern(tile)"), "undefined");
    EXPECT_EQ(run("c.createPattern(5, 'repeat')"), "undefined");
    auto* direct = native<JS_CanvasPattern>("new _native.CanvasPattern()");
    EXPECT_FALSE(direct->texture());
    EXPECT_EQ(direct->repstyle(), 0);
}

TEST_F(CanvasImagesTest, PatternFillsTileTheRectangleByTheirRepeatStyleCuttingTheLastTiles) {
    struct Case {
        const char* repetition;
        const char* rectangle;
        std::vector<Quad> tiles;
    };
    // Tiles start at the rectangle's corner and run column by column, and the last ones are cut to
    // fit. For (10, 5) of 70 x 70 the columns are at 10 and 74, so the second is 80 − 74 = 6 wide,
    // and the rows are at 5 and 69, so the second is 6 high. repeat-x keeps one row no taller than
    // the picture, fractional sizes truncate, and an infinite width draws nothing.
    const Case cases[] = {
        {"repeat", "0, 0, 100, 50", {{0, 0, 64, 50}, {64, 0, 36, 50}}},
        {"repeat", "10, 5, 70, 70", {{10, 5, 64, 64}, {10, 69, 64, 6}, {74, 5, 6, 64}, {74, 69, 6, 6}}},
        {"repeat-x", "0, 0, 100, 150", {{0, 0, 64, 64}, {64, 0, 36, 64}}},
        {"repeat-y", "0, 0, 100, 150", {{0, 0, 64, 64}, {0, 64, 64, 64}, {0, 128, 64, 22}}},
        {"no-repeat", "3, 4, 30, 100", {{3, 4, 30, 64}}},
        {"repeat", "0, 0, 10.7, 10.2", {{0, 0, 10, 10}}},
        {"repeat", "0, 0, Infinity, 10", {}},
    };
    // A canvas that shows every tile.
    JS_Canvas& big = makeCanvas("big", 256, 256);
    // The flush at the end of each case empties the batch, so pendingQuads sees only the next
    // fill.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.repetition) + " over " + c.rectangle);
        run(std::string("big.fillStyle = big.createPattern(tile, '") + c.repetition + "'); big.fillRect(" +
            c.rectangle + ")");
        EXPECT_EQ(pendingQuads(big), c.tiles);
        if (!c.tiles.empty()) {
            // Patterns draw with a white fade, so the texels pass through unchanged.
            EXPECT_EQ(lastQuadColour(big), (Rgba{255, 255, 255, 255}));
        }
        big.flushBuffers(true);
    }
}

// However large the rectangle, only the tiles the 64 x 64 canvas shows under the transform are
// drawn, and they cover it.
TEST_F(CanvasImagesTest, PatternFillsDrawOnlyTheTilesThatReachTheCanvas) {
    const struct {
        const char* fill;
        std::vector<Quad> tiles;
    } cases[] = {
        {"c.fillRect(0, 0, 1e9, 1e9)", {{0, 0, 64, 64}}},
        {"c.fillRect(-1e9, -1e9, 2e9, 2e9)", {{0, 0, 64, 64}}},
        {"c.fillRect(-100, 0, 1e9, 1e9)", {{-36, 0, 64, 64}, {28, 0, 64, 64}}},
        {"c.translate(-640, 0); c.fillRect(0, 0, 1e9, 64)", {{640, 0, 64, 64}}},
        {"c.scale(0.5, 0.5); c.fillRect(0, 0, 1e9, 1e9)", {{0, 0, 64, 64}, {0, 64, 64, 64}, {64, 0, 64, 64}, {64, 64, 64, 64}}},
        {"c.scale(0, 1); c.fillRect(0, 0, 1e9, 1e9)", {}},
        {"c.translate(1e9, 0); c.fillRect(0, 0, 1e9, 1e9)", {}},
    };
    run("c.fillStyle = c.createPattern(tile, 'repeat')");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fill);
        canvas->clear();
        // save and restore keep each case's transform from carrying into the next case.
        run(std::string("c.save(); ") + c.fill);
        EXPECT_EQ(pendingQuads(*canvas), c.tiles);
        if (!c.tiles.empty()) {
            const CanvasPixels pixels = readCanvasPixels(*canvas);
            EXPECT_EQ(pixels.at(0, 0), kRedPixel);
            EXPECT_EQ(pixels.at(63, 63), kRedPixel);
        }
        run("c.restore()");
    }
}

// Each tile is a quad: a fill of a 1 x 1 picture over the 64 x 64 canvas scaled down 16 times
// draws its 1024 x 1024 tiles, the most a fill draws; one column more is refused with a log line.
TEST_F(CanvasImagesTest, APatternFillPastTheTileBoundIsRefused) {
    ASSERT_TRUE(testkit::writePngPicture(appDirectory / "dot.png", 1, 1, [](int, int) { return kRedPixel; }));
    run("c.fillStyle = c.createPattern({ data: new _native.Texture('dot.png') }, 'repeat')");
    const struct {
        const char* scale;
        int quads;
    } cases[] = {{"c.scale(1 / 16, 1 / 16)", 1024 * 1024}, {"c.scale(64 / 1025, 1 / 16)", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        testkit::LogCapture log;
        gl::RecordingApi recorder;
        gl::ApiOverride override(recorder);
        run(std::string("c.save(); ") + c.scale + "; c.fillRect(0, 0, 1e9, 1e9); c.restore()");
        canvas->flushBuffers(true);
        EXPECT_EQ(drawnQuads(recorder), c.quads);
        EXPECT_EQ(log.contains("tiles refused"), c.quads == 0);
    }
}

TEST_F(CanvasImagesTest, APatternFillShowsThePictureTiledAndFillCoversTheWholeCanvasIgnoringThePath) {
    // The stripe picture is 4 x 2, red in columns 0 and 1 and blue in columns 2 and 3.
    ASSERT_TRUE(testkit::writePngPicture(appDirectory / "stripe.png", 4, 2,
                                         [](int x, int) { return x < 2 ? kRedPixel : Rgba{0, 0, 255, 255}; }));
    run("var stripe = { data: new _native.Texture('stripe.png') }");
    const CanvasPixels rect = [&] {
        canvas->clear();
        run("c.fillStyle = c.createPattern(stripe, 'repeat'); c.fillRect(1, 1, 7, 3)");
        return readCanvasPixels(*canvas);
    }();
    // Tiles start at x 1, so red falls on 1, 2, 5 and 6. Row 3 is the rectangle's third row, where
    // the picture's rows wrap back to the first. Row 4 lies below the rectangle.
    EXPECT_EQ(rect.columnsOf(1, kRedPixel), (std::vector<int>{1, 2, 5, 6}));
    EXPECT_EQ(rect.columnsOf(3, {0, 0, 255, 255}), (std::vector<int>{3, 4, 7}));
    EXPECT_EQ(rect.columnsOf(4, kNothing).size(), 64u);

    canvas->clear();
    // A pattern fill of a path covers the whole canvas whatever the path. Afterwards the path is
    // not marked as modified.
    run("c.beginPath(); c.rect(0, 0, 2, 2); c.fill()");
    EXPECT_FALSE(canvas->pathIsModified);
    const CanvasPixels whole = readCanvasPixels(*canvas);
    // Half of each four-column stripe is red, so 32 of the 64 columns in a row. Column 63 is 63
    // mod 4 = 3, which is blue.
    EXPECT_EQ(whole.columnsOf(63, kRedPixel).size(), 32u);
    EXPECT_EQ(whole.at(63, 63), (Rgba{0, 0, 255, 255}));
}

TEST_F(CanvasImagesTest, PatternsWithoutATextureDrawNothingAndOtherObjectsLeaveTheFillStyle) {
    // These are a freed pattern, a pattern made without an image, and a pattern of a picture that
    // cannot be read. None of them has a texture.
    for (const char* style : {"(function () { var p = c.createPattern(tile, 'repeat'); p.free(); return p; })()",
                              "new _native.CanvasPattern()",
                              "c.createPattern({ data: new _native.Texture('missing.png') }, 'repeat')"}) {
        SCOPED_TRACE(style);
        run(std::string("c.fillStyle = ") + style + "; c.fillRect(0, 0, 10, 10); c.fill()");
        // The fill style stays a pattern, but with no texture neither fillRect nor fill adds a
        // quad.
        EXPECT_TRUE(canvas->fillStyleIsPattern);
        EXPECT_EQ(canvas->quadIndex, 0);
    }
    // Assigning an object that is neither a pattern nor a colour keeps the previous style. Red
    // stays red, and a pattern stays a pattern when a canvas is assigned.
    run("c.fillStyle = 'red'; c.fillStyle = {}; c.fillRect(0, 0, 10, 10)");
    EXPECT_FALSE(canvas->fillStyleIsPattern);
    EXPECT_EQ(lastQuadColour(*canvas), kRedPixel);
    run("c.fillStyle = c.createPattern(tile, 'repeat'); c.fillStyle = new _native.Canvas()");
    EXPECT_TRUE(canvas->fillStyleIsPattern);
    run("c.fillStyle = 'lime'");
    EXPECT_FALSE(canvas->fillStyleIsPattern);
}

// Images and patterns of one file draw from one decode and one texture: a pattern with nearest
// filtering whatever the sampling mode, an image with the filter it was loaded with.
TEST_F(CanvasImagesTest, APatternDrawsFromTheImagesOwnTextureWithNearestFiltering) {
    // Smooth sampling would give the image linear filtering, which the pattern must not take on.
    run("c.samplingMode = 'smooth'");
    const long decodesBefore = platform::ui::Image::decodeCount();
    run("c.drawImage(img, 0, 0); var p = c.createPattern(img, 'repeat'); c.fillStyle = p; c.fillRect(0, 0, 8, 8);"
        "var q = c.createPattern(img, 'repeat-x'); c.fillStyle = q; c.fillRect(0, 0, 8, 8); c.drawImage(img, 0, 0)");
    EXPECT_EQ(platform::ui::Image::decodeCount() - decodesBefore, 1);
    run("c.samplingMode = 'sharp'");
    auto* image = native<JS_Texture>("img.data");
    auto* pattern = native<JS_CanvasPattern>("p");
    const unsigned shared = image->texture()->textureId();
    ASSERT_TRUE(pattern->texture());
    EXPECT_EQ(pattern->texture()->textureId(), shared);
    const auto record = Texture::cachedTextures().find(image->texture()->fullPath());
    ASSERT_NE(record, Texture::cachedTextures().end());
    // The cache's retain count is 3: one for the image and one for each of the two patterns.
    EXPECT_EQ(record->second.retainCount, 3);

    // Binds, then asks GL for the minifying filter, so it reads whatever filter that bind left in
    // place.
    const auto filterOf = [](const Texture& texture) {
        texture.bind();
        return gl::api().getTexParameteri(gl::kTexture2D, gl::kTextureMinFilter);
    };
    EXPECT_EQ(filterOf(*pattern->texture()), gl::Int(gl::kNearest));
    EXPECT_EQ(filterOf(*image->texture()), gl::Int(gl::kLinear));
    // The pattern is read again after the image, so it must set its own filter at each bind and
    // not keep the one from the last bind.
    EXPECT_EQ(filterOf(*pattern->texture()), gl::Int(gl::kNearest));

    run("p.free(); q.free()");
    EXPECT_FALSE(pattern->texture());
    EXPECT_TRUE(gl::api().isTexture(shared));
    // Freeing both patterns leaves the image's hold on the texture, so the GL texture still
    // exists.
    EXPECT_EQ(record->second.retainCount, 1);
}

// The script engine collects patterns when it will and knows nothing of the pictures they hold:
// however many patterns a game makes of one image, a hundred at once or one a frame, the image
// is decoded once. Its texture goes with the last pattern that holds it.
TEST_F(CanvasImagesTest, PatternsOfOneImageShareOneDecodedPicture) {
    gl::RecordingApi recorder;
    gl::ApiOverride override(recorder);
    // 700 patterns of one image, 600 of them each used in a fill.
    run("for (var i = 0; i < 100; ++i) c.createPattern(img, 'repeat');"
        "for (var i = 0; i < 600; ++i) { c.fillStyle = c.createPattern(img, 'repeat'); c.fillRect(0, 0, 64, 64); }");
    // The sheet's 256 x 64 upload, matched with the arguments exactly as the recorder stores them.
    const gl::RecordedCall sheetUpload{"texImage2D", {gl::kTexture2D, 256, 64, 1}};
    const auto sheetUploads = [&] {
        const auto uploads = recorder.callsNamed("texImage2D");
        return std::count(uploads.begin(), uploads.end(), sheetUpload);
    };
    EXPECT_EQ(sheetUploads(), 1);

    auto* first = native<JS_CanvasPattern>("var first = c.createPattern(tile, 'repeat'); first");
    auto* second = native<JS_CanvasPattern>("var second = c.createPattern(tile, 'no-repeat'); second");
    const unsigned picture = first->texture()->textureId();
    EXPECT_EQ(second->texture()->textureId(), picture);
    EXPECT_EQ(second->repstyle(), JS_CanvasPattern::kNoRepeat);
    run("first.free()");
    // The second pattern still holds the picture, so freeing the first keeps the texture.
    EXPECT_TRUE(gl::api().isTexture(picture));
    run("second.free()");
    // The last holder is gone, so the GL texture is deleted, and the next pattern has to load the
    // picture again.
    EXPECT_FALSE(gl::api().isTexture(picture));
    auto* again = native<JS_CanvasPattern>("c.createPattern(tile, 'repeat')");
    EXPECT_EQ(again->texture()->width(), 64);
}

TEST_F(CanvasImagesTest, HelpersFollowTheAlphaAndTileRules) {
    struct Alpha {
        double alpha;
        std::uint8_t byte;
    };
    // The byte is alpha × 255, truncated and clamped: 0.5 gives 127, and 0.004 gives 1.02, which
    // truncates to 1.
    for (const Alpha a : {Alpha{0.5, 127}, Alpha{1.01, 255}, Alpha{1, 255}, Alpha{0, 0}, Alpha{-2, 0}, Alpha{0.004, 1}}) {
        EXPECT_EQ(alphaByte(a.alpha), a.byte) << a.alpha;
    }
    // A sheet width of 0 holds no frames, so there is no origin.
    EXPECT_FALSE(tileOrigin(3, 16, 16, 0));
    // 256 / 64 = 4 frames per row, so frame 5 is row 1, column 1, at (64, 32).
    const auto origin = tileOrigin(5, 64, 32, 256);
    ASSERT_TRUE(origin);
    EXPECT_EQ(origin->x, 64);
    EXPECT_EQ(origin->y, 32);
}

using ShippedImageTest = ShippedScriptsCanvasTest;

TEST_F(ShippedImageTest, AScriptImageReadsItsSizeKeepsItsTextureAndCallsOnloadOnALaterTurn) {
    ASSERT_TRUE(testkit::writePngPicture(appDirectory / "sheet.png", 24, 8, sheetColour));
    // The size is known as soon as src is set, but onload has not run yet, so loaded is still
    // empty.
    EXPECT_EQ(run("var loaded = []; var image = new Image();"
                  "image.onload = function () { loaded.push([this === image, image.width, image.height].join()); };"
                  "image.src = 'sheet.png'; [image.src, image.width, image.height, loaded.length].join()"),
              "sheet.png,24,8,0");
    // Advancing the run loop gives onload its later turn, where this is the image itself.
    platform::RunLoop::advance(0.1);
    EXPECT_EQ(run("loaded.join(';')"), "true,24,8");
    JSStringRef data = makeScriptString("image.data");
    // Evaluates image.data to reach the native texture, which keeps the path just as the script
    // gave it.
    auto* texture = nativeObject<JS_Texture>(canvas->ctx(), JSEvaluateScript(canvas->ctx(), data, nullptr, nullptr, 0, nullptr));
    JSStringRelease(data);
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->path(), "sheet.png");

    // A picture that cannot be read has no size and never loads.
    EXPECT_EQ(run("var missing = new Image(); missing.onload = function () { loaded.push('missing'); };"
                  "missing.src = 'nothing.png'; [missing.width, missing.height].join()"),
              "0,0");
    // The missing picture reports 0 x 0, and even after the run loop advances its onload never
    // runs, so the count stays 1.
    platform::RunLoop::advance(0.1);
    EXPECT_EQ(run("loaded.length"), "1");
}

// A long bitmap-font text costs what it shows: only the glyphs that reach the 64-pixel canvas
// become quads, wherever the text starts and however it is aligned.
TEST_F(CanvasImagesTest, DrawFontLaysOutOnlyTheGlyphsThatReachTheCanvas) {
    // Joining 200,001 empty entries gives a string of 200,000 A's.
    run("var many = new Array(200001).join('A');");  // glyphs 5 wide, 6 apart
    const struct {
        const char* call;
        long quads;
    } cases[] = {
        {"c.drawFont(f, many, 0, 0, 0)", 11},       // pens 0, 6, ..., 60
        {"c.drawFont(f, many, -600, 0, 0)", 11},    // the glyph at -6 ends before 0
        {"c.drawFont(f, many, 32, 0, 2)", 12},      // centred: pens -4, 2, ..., 62
        {"c.drawFont(f, many, 0, 64.5, 0)", 0},     // below the canvas
        {"c.drawFont(f, many, 0, -10, 0)", 0},      // above it
        {"c.translate(-600, 0); c.drawFont(f, many, 0, 0, 0); c.translate(600, 0)", 11},
        // Shrunk towards nothing, all of it is in view: it stops at its bound.
        {"c.save(); c.scale(1e-6, 1); c.drawFont(f, many, 0, 0, 0); c.restore()", JS_Canvas::kMaxFontGlyphs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        // Flushing before the override keeps quads pending from earlier cases out of the recorder.
        canvas->flushBuffers(true);
        gl::RecordingApi recorder;
        gl::ApiOverride override(recorder);
        run(c.call);
        canvas->flushBuffers(true);
        long vertices = 0;
        // A long text can span several draw calls, so the vertex counts are summed over all of
        // them.
        for (const auto& call : recorder.callsNamed("drawArrays")) vertices += long(call.arguments[2]);
        EXPECT_EQ(vertices, c.quads * 6);
    }
    canvas->clear();
    run("c.drawFont(f, many, -600, 10, 0)");
    const CanvasPixels pixels = readCanvasPixels(*canvas);
    // The pen at 0 draws red, the one-column gap at 5 is empty, and the next glyph starts at 6:
    // glyphs 5 wide, 6 apart. Row 11 lies inside glyphs drawn at y 10.
    EXPECT_EQ(pixels.at(0, 11), kRedPixel);
    EXPECT_EQ(pixels.at(5, 11), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(pixels.at(6, 11), kRedPixel);
}
