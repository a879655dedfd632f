/*
 * Tests how a canvas turns script-set styles into stored colours, an alpha byte, GL blend
 * functions and a sampling mode, and how its batched quads come out as pixels. Each test runs
 * script against the canvas `c` with `run`. It then checks canvas fields, the GL calls caught by a
 * RecordingApi while an ApiOverride is in scope, or pixels from readCanvasPixels. Tests that
 * record calls draw once first, so the recording covers only the step under test. Pixel
 * expectations are premultiplied and compared within one per channel, since blending rounds.
 */
#include "tests/canvas/Canvas/CanvasDrawingFixture.h"
#include "tests/canvas/Canvas/CanvasPixels.h"

#include "canvas/Graphics/Texture.h"
#include "platform/gl/RecordingApi.h"

#include <string>
#include <vector>

namespace gl = platform::gl;
using testkit::Rgba;

namespace {

// The expected result of every colour text that matches no rule, and of non-string values such as
// 12.
constexpr tag_gl_color kOpaqueWhite{255, 255, 255, 255};

// The quad colour the batch holds for quad n.
tag_gl_color quadColor(const JS_Canvas& canvas, int quad) {
    const std::uint8_t* bytes = canvas.vertexColors.data() + quad * 24;
    return {bytes[0], bytes[1], bytes[2], bytes[3]};
}

using CanvasStyleTest = BlendingCanvasTest;

}  // namespace

// Worked numbers: each digit of '#f80' is doubled, so f gives 255 and 8 gives 136. rgb(300,0,0)
// gives 44, which is 300 wrapped into a byte. An rgba alpha of at most 1 is scaled and truncated
// (0.5 gives 127), a larger one is taken as the byte itself (128), and a negative one gives 0.
// Colour names are case-sensitive.
TEST_F(CanvasStyleTest, ColourTextsFollowTheirDigitWiseRulesAndAnythingElseIsOpaqueWhite) {
    struct Case {
        const char* value;  // a script expression
        tag_gl_color expected;
    };
    const std::vector<Case> cases{
        {"'#f80'", {255, 136, 0, 255}},
        {"'#ff8800'", {255, 136, 0, 255}},
        {"'#12'", kOpaqueWhite},
        {"'#abcd'", kOpaqueWhite},
        // Digits assembled blue, green, red ("33gg11") and read up to the first g.
        {"'#1g3'", {51, 0, 0, 255}},
        // A "0x" in the digits is no hexadecimal prefix: the reading stops at the x.
        {"'#12340x'", {0, 0, 0, 255}},
        // Each unit is read by its low byte: U+0123 stands for "#".
        {"'\\u0123f80'", {255, 136, 0, 255}},
        {"'rgb(300,0,0)'", {44, 0, 0, 255}},
        {"'rgb(50%,0,0)'", {50, 0, 0, 255}},
        {"'rgb(1.5,2,3)'", {15, 2, 3, 255}},
        {"'rgba(255,0,0,0.5)'", {255, 0, 0, 127}},
        {"'rgba(255,0,0,1)'", {255, 0, 0, 255}},
        {"'rgba(0,0,0,128)'", {0, 0, 0, 128}},
        {"'rgba(0, 0, 255, 0.25)'", {0, 0, 255, 63}},
        {"'rgba(0,0,0,-0.5)'", {0, 0, 0, 0}},
        {"'rgba(10,20'", {10, 20, 0, 255}},
        {"'Red'", kOpaqueWhite},
        {"'red'", {255, 0, 0, 255}},
        {"'navy'", {0, 0, 128, 255}},
        {"12", kOpaqueWhite},
        // An object fills with its pattern; one without leaves the style as it was.
        {"({})", {0, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Each case starts from black, so the ({}) case can show that the style was left
        // unchanged.
        run(std::string("c.fillStyle = 'black'; c.fillStyle = ") + c.value);
        EXPECT_EQ(canvas->fillColor, c.expected);
    }
}

// The clear colour is kept as floats in 0..1, so alpha byte 127 becomes 127/255. Reading any of
// the three styles back gives 0, not the colour.
TEST_F(CanvasStyleTest, StrokeAndClearStylesTakeColoursTooAndTheStylesReadAsZero) {
    run("c.strokeStyle = '#f80'; c.clearStyle = 'rgba(255,0,0,0.5)'");
    EXPECT_EQ(canvas->strokeColor, (tag_gl_color{255, 136, 0, 255}));
    EXPECT_EQ(canvas->clearColor, (std::array<float, 4>{1, 0, 0, 127 / 255.0f}));
    EXPECT_EQ(run("[c.fillStyle, c.strokeStyle, c.clearStyle].join()"), "0,0,0");
    EXPECT_EQ(run("c.lineWidth = 2.5; c.lineWidth"), "2.5");
}

// The value is clamped into 0..255 and truncated (0.5 gives 127), NaN gives 0, and a numeric
// string converts. Reading it back yields byte/255, so 0.5 reads back as 127/255.
TEST_F(CanvasStyleTest, GlobalAlphaIsStoredAsAByteAndReadBackAsItsFraction) {
    struct Case {
        const char* value;
        int byte;
    };
    for (const Case c : {Case{"1.5", 255}, Case{"-1", 0}, Case{"0.5", 127}, Case{"NaN", 0}, Case{"'0.25'", 63}}) {
        SCOPED_TRACE(c.value);
        run(std::string("c.globalAlpha = ") + c.value);
        EXPECT_EQ(canvas->globalAlpha, c.byte);
        EXPECT_DOUBLE_EQ(std::stod(run("c.globalAlpha")), c.byte / 255.0);
    }
}

// Matching ignores case, but the text is stored as written. An unknown name or a non-string keeps
// 'source-over', and re-setting the current blend issues no blendFunc.
TEST_F(CanvasStyleTest, CompositeNamesSelectTheirBlendCaseInsensitivelyAndUnknownOnesChangeNothing) {
    struct Case {
        const char* value;
        std::vector<gl::RecordedCall> blends;
        const char* stored;
    };
    const std::vector<Case> cases{
        {"'COPY'", {{"blendFunc", {gl::kOne, gl::kZero}}}, "COPY"},
        {"'lighter'", {{"blendFunc", {gl::kSrcAlpha, gl::kOne}}}, "lighter"},
        {"'darker'", {{"blendFunc", {gl::kZero, gl::kSrcColor}}}, "darker"},
        {"'Destination-Out'", {{"blendFunc", {gl::kZero, gl::kOneMinusSrcAlpha}}}, "Destination-Out"},
        {"'destination-atop'", {{"blendFunc", {gl::kOneMinusDstAlpha, gl::kSrcAlpha}}}, "destination-atop"},
        {"'xor'", {{"blendFunc", {gl::kOneMinusDstAlpha, gl::kOneMinusSrcAlpha}}}, "xor"},
        {"'multiply'", {}, "source-over"},
        {"42", {}, "source-over"},
        {"'source-over'", {}, "source-over"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // This drawing makes `c` current with the source-over blend before recording starts, so
        // only the assignment's own blendFunc is counted.
        run("c.globalCompositeOperation = 'source-over'; c.fillRect(0, 0, 1, 1)");
        gl::RecordingApi recorder;
        gl::ApiOverride override(recorder);
        run(std::string("c.globalCompositeOperation = ") + c.value);
        EXPECT_EQ(recorder.callsNamed("blendFunc"), c.blends);
        EXPECT_EQ(run("c.globalCompositeOperation"), c.stored);
    }
}

// A canvas keeps its own composite operation and issues its blend only when drawing makes it
// current. Here 'copy' (one, zero) comes from other, and then source-over (one,
// one-minus-src-alpha) comes from c.
TEST_F(CanvasStyleTest, ACanvasThatIsNotCurrentSetsItsBlendOnlyWhenItBecomesCurrent) {
    makeCanvas("other", 16, 16);
    run("c.fillRect(0, 0, 1, 1)");
    gl::RecordingApi recorder;
    gl::ApiOverride override(recorder);
    run("other.globalCompositeOperation = 'copy'");
    EXPECT_EQ(recorder.callsNamed("blendFunc"), std::vector<gl::RecordedCall>{});
    EXPECT_EQ(run("other.globalCompositeOperation"), "copy");

    run("other.fillRect(0, 0, 1, 1); c.fillRect(0, 0, 1, 1)");
    EXPECT_EQ(recorder.callsNamed("blendFunc"), (std::vector<gl::RecordedCall>{
                                                    {"blendFunc", {gl::kOne, gl::kZero}},
                                                    {"blendFunc", {gl::kOne, gl::kOneMinusSrcAlpha}},
                                                }));
}

// Blue covers columns 0..31, and the red rectangle spans 0..63. Pixel (10,10) therefore lies over
// blue and (50,10) over the cleared target. For source-over, the blue 255 × (1 − 127/255) gives
// 128. For lighter, 127 × 127/255 gives 63, and blue adds to it with alpha clamped at 255.
TEST_F(CanvasStyleTest, CompositeOperationsBlendHalfRedOverBlueAndOverNothing) {
    struct Case {
        const char* operation;
        Rgba overBlue;
        Rgba overNothing;
    };
    // Half-transparent red is (127, 0, 0, 127) premultiplied.
    const std::vector<Case> cases{
        {"source-over", {127, 0, 128, 255}, {127, 0, 0, 127}},
        {"copy", {127, 0, 0, 127}, {127, 0, 0, 127}},
        {"destination-out", {0, 0, 128, 128}, {0, 0, 0, 0}},
        {"lighter", {63, 0, 255, 255}, {63, 0, 0, 63}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        // Resetting to source-over and clearing first keeps each case independent of the previous
        // one.
        run(std::string("c.globalCompositeOperation = 'source-over'; c.clear(); c.fillStyle = 'blue'; "
                        "c.fillRect(0, 0, 32, 32); c.globalCompositeOperation = '") +
            c.operation + "'; c.fillStyle = 'rgba(255,0,0,0.5)'; c.fillRect(0, 0, 64, 32)");
        const CanvasPixels pixels = readCanvasPixels(*canvas);
        EXPECT_PRED2(nearColour, pixels.at(10, 10), c.overBlue);
        EXPECT_PRED2(nearColour, pixels.at(50, 10), c.overNothing);
    }
}

// 0.502 × 255 gives alpha byte 128, and red premultiplied by it gives 128. The second run's two
// rectangles fill quads 0 and 1, while fillColor keeps the unpremultiplied style.
TEST_F(CanvasStyleTest, FlatRectanglesArePremultipliedByStyleAndGlobalAlphaAndKeepTheStyle) {
    run("c.globalAlpha = 0.502; c.fillStyle = 'red'; c.fillRect(0, 0, 4, 4)");
    EXPECT_EQ(quadColor(*canvas, 0), (tag_gl_color{128, 0, 0, 128}));

    run("c.globalAlpha = 1; c.fillStyle = 'rgba(0,255,0,0.5)'; c.fillRect(0, 0, 4, 4); c.fillRect(8, 0, 4, 4)");
    ASSERT_EQ(canvas->quadIndex, 2);
    EXPECT_EQ(quadColor(*canvas, 0), (tag_gl_color{0, 127, 0, 127}));
    EXPECT_EQ(quadColor(*canvas, 1), (tag_gl_color{0, 127, 0, 127}));
    EXPECT_EQ(canvas->fillColor, (tag_gl_color{0, 255, 0, 127}));
}

// The first drawArrays is the earlier fillRect, which is still batched and gets flushed when the
// outline starts. The outline is a five-vertex line strip, which closes the four corners.
TEST_F(CanvasStyleTest, AnOutlineThenAFilledRectangleAreTwoFlushesLinesAtTheLineWidthThenTriangles) {
    run("c.lineWidth = 3; c.fillRect(0, 0, 1, 1)");
    gl::RecordingApi recorder;
    gl::ApiOverride override(recorder);
    run("c.strokeRect(2, 2, 10, 10); c.fillRect(20, 2, 10, 10)");
    // The last rectangle stays in the batch until this flush.
    canvas->flushBuffers(true);
    std::vector<gl::RecordedCall> drawing;
    // Only draws and line widths are kept, so other state calls don't affect the comparison.
    for (const auto& call : recorder.calls()) {
        if (call.name == "drawArrays" || call.name == "lineWidth") drawing.push_back(call);
    }
    EXPECT_EQ(drawing, (std::vector<gl::RecordedCall>{
                           {"drawArrays", {gl::kTriangles, 0, 6}},
                           {"lineWidth", {3}},
                           {"drawArrays", {gl::kLineStrip, 0, 5}},
                           {"drawArrays", {gl::kTriangles, 0, 6}},
                       }));
}

// clearRect writes the clear colour as stored, without premultiplying or blending. The half green
// then blends over it: 255 × 128/255 gives 128 red, and 127 + 127 × 128/255 gives alpha 191.
TEST_F(CanvasStyleTest, ClearRectReplacesWithTheClearColourAndTheNextFillBlendsAgain) {
    run("c.fillStyle = 'blue'; c.fillRect(0, 0, 64, 32); c.clearStyle = 'rgba(255,0,0,0.5)'; "
        "c.clearRect(0, 0, 8, 8)");
    EXPECT_EQ(readCanvasPixels(*canvas).at(2, 2), (Rgba{255, 0, 0, 127}));

    run("c.fillStyle = 'rgba(0,255,0,0.5)'; c.fillRect(0, 0, 16, 16)");
    const CanvasPixels pixels = readCanvasPixels(*canvas);
    EXPECT_PRED2(nearColour, pixels.at(2, 2), (Rgba{128, 127, 0, 191}));
    EXPECT_PRED2(nearColour, pixels.at(12, 12), (Rgba{0, 127, 128, 255}));
}

// A fill still waiting in the batch is drawn blended before the clear. The cleared area takes the
// default clear colour, which reads as all zero.
TEST_F(CanvasStyleTest, RectanglesWaitingInTheBatchBlendAsUsualWhenAClearRectFollows) {
    run("c.fillStyle = 'blue'; c.fillRect(0, 0, 64, 32)");
    // This read flushes the blue, so only the green rectangle is pending when clearRect runs.
    readCanvasPixels(*canvas);
    run("c.fillStyle = 'rgba(0,255,0,0.5)'; c.fillRect(0, 0, 8, 8); c.clearRect(32, 0, 8, 8)");
    const CanvasPixels pixels = readCanvasPixels(*canvas);
    EXPECT_PRED2(nearColour, pixels.at(2, 2), (Rgba{0, 127, 128, 255}));
    EXPECT_EQ(pixels.at(34, 2), (Rgba{0, 0, 0, 0}));
}

// The default is sharp, and any other text keeps the current mode. Texture::samplingMode follows
// the mode: linear for smooth, nearest for sharp.
TEST_F(CanvasStyleTest, SamplingModeIsSmoothOrSharpWhateverTheCaseAndIgnoresOtherTexts) {
    EXPECT_EQ(run("c.samplingMode"), "sharp");
    EXPECT_EQ(run("c.samplingMode = 'SMOOTH'; c.samplingMode"), "smooth");
    EXPECT_EQ(Texture::samplingMode(), gl::kLinear);
    EXPECT_EQ(run("c.samplingMode = 'blurry'; c.samplingMode"), "smooth");
    EXPECT_EQ(run("c.samplingMode = 'Sharp'; c.samplingMode"), "sharp");
    EXPECT_EQ(Texture::samplingMode(), gl::kNearest);
}
