#include "tests/canvas/Canvas/CanvasDrawingFixture.h"
#include "tests/canvas/Canvas/CanvasPixels.h"

#include "canvas/Canvas/CanvasStorage.h"
#include "canvas/Graphics/Texture.h"
#include "platform/gl/RecordingApi.h"
#include "platform/ui/Text.h"

#include <algorithm>
#include <string>
#include <vector>

namespace gl = platform::gl;
using testkit::Rgba;

// Canvas text on the real text layer (fontconfig, Pango, the DejaVu fonts) and real GL.
namespace {

class CanvasTextTest : public BlendingCanvasTest {
protected:
    // The destination rectangle of quad n in the batch: x, y, width, height.
    std::array<float, 4> quadRect(int quad) const {
        const float* v = canvas->quadVertices.data() + quad * 12;
        return {v[0], v[1], v[2] - v[0], v[5] - v[1]};
    }
    int uploads(const gl::RecordingApi& recorder) const { return int(recorder.callsNamed("texImage2D").size()); }
    int textWidth(const std::string& text) { return canvas->getTextureFromCache(text, "fill")->width(); }
};

}  // namespace

TEST_F(CanvasTextTest, MeasureTextGivesTheRenderedWidthAndZeroForEveryOtherMetric) {
    run("c.font = '20px DejaVu Sans'");
    const int score = std::stoi(run("c.measureText('Score').width"));
    const int longer = std::stoi(run("c.measureText('Score 42').width"));
    EXPECT_GT(score, 0);
    EXPECT_GT(longer, score);
    EXPECT_EQ(longer, textWidth("Score 42"));
    EXPECT_EQ(run("var m = c.measureText('Score'); "
                  "[m.actualBoundingBoxLeft, m.actualBoundingBoxRight, m.fontBoundingBoxAscent, "
                  "m.fontBoundingBoxDescent, m.actualBoundingBoxAscent, m.actualBoundingBoxDescent, m.emHeightAscent, "
                  "m.emHeightDescent, m.hangingBaseline, m.alphabeticBaseline, m.ideographicBaseline].join()"),
              "0,0,0,0,0,0,0,0,0,0,0");
    // Only the width can be set.
    EXPECT_EQ(run("m.width = 7; m.emHeightAscent = 7; [m.width, m.emHeightAscent].join()"), "7,0");
}

TEST_F(CanvasTextTest, FillTextPutsTheBaselineAtYAndTheLabelTopAnAscenderAbove) {
    run("c.font = 'bold 24px DejaVu Sans'; c.fillText('Hg', 10, 50)");
    const double ascender = platform::ui::Text::ascender(platform::ui::Text::font("DejaVuSans-Bold", 24));
    ASSERT_EQ(canvas->quadIndex, 1);
    const auto [x, y, w, h] = quadRect(0);
    EXPECT_FLOAT_EQ(x, 10);
    EXPECT_FLOAT_EQ(y, float(50 - ascender));
    EXPECT_EQ(w, float(textWidth("Hg")));
    EXPECT_EQ(h, float(canvas->getTextureFromCache("Hg", "fill")->height()));
}

TEST_F(CanvasTextTest, AlignmentPlacesTheLabelByItsWidthAndIgnoresUnknownTexts) {
    run("c.font = '17px DejaVu Sans'");
    // A text of odd width shows the halving rounds towards zero.
    std::string text = "i";
    while (textWidth(text) % 2 == 0) text += "i";
    const int w = textWidth(text);
    const struct {
        const char* align;
        float left;
    } cases[] = {
        {"center", float(100 - w / 2)}, {"end", float(100 - w)},   {"right", float(100 - w)},
        {"start", 100},                 {"left", 100},             {"middle", 100},  // ignored: still "left"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.align);
        run(std::string("c.textAlign = '") + c.align + "'; c.fillText('" + text + "', 100, 40)");
        EXPECT_EQ(quadRect(canvas->quadIndex - 1)[0], c.left);
    }
    EXPECT_EQ(run("c.textAlign = 'end'; c.textAlign = 'middle'; c.textAlign"), "end");
}

TEST_F(CanvasTextTest, TheFontReadsBackAsSetAndIsParsedOncePerText) {
    EXPECT_EQ(run("c.font"), "10px sans-serif");
    EXPECT_EQ(run("c.font = '12px Шрифт ✓'; c.font"), "12px Шрифт ✓");
    int lookups = 0;
    const FontCatalog system = canvas->fontCatalog;
    canvas->fontCatalog.fontNames = [&](const std::string& family) {
        ++lookups;
        return system.fontNames(family);
    };
    run("c.font = '14px DejaVu Serif'");
    EXPECT_EQ(lookups, 1);
    run("c.font = '14px DejaVu Serif'");
    EXPECT_EQ(lookups, 1) << "the same text again";
    run("c.font = '15px DejaVu Serif'; c.font = '14px DejaVu Serif'");
    EXPECT_EQ(lookups, 2) << "the font of a text seen before comes from the cache";
    EXPECT_EQ(canvas->currentFont().font.family, "DejaVu Serif");
    EXPECT_EQ(canvas->currentFont().font.pixelSize, 14);
}

// Scripts that make up font texts (a counter in them, a mebibyte of family) keep at most
// kFontCacheSize parsed fonts, none of a text longer than kMaxFontText; the font most
// recently used stays.
TEST_F(CanvasTextTest, TheFontCacheKeepsTheMostRecentlyUsedOfItsBoundedNumberOfShortTexts) {
    int lookups = 0;
    std::size_t longestFamily = 0;
    const FontCatalog system = canvas->fontCatalog;
    canvas->fontCatalog.fontNames = [&](const std::string& family) {
        ++lookups;
        longestFamily = std::max(longestFamily, family.size());
        return system.fontNames(family);
    };
    run("c.font = '14px DejaVu Serif';"
        "for (var i = 0; i < 600; ++i) { c.font = '10px F' + i; if (i % 200 == 0) c.font = '14px DejaVu Serif'; }");
    EXPECT_EQ(canvas->fontCache.size(), JS_Canvas::kFontCacheSize);
    lookups = 0;
    run("c.font = '14px DejaVu Serif'; c.font = '10px F599'");
    EXPECT_EQ(lookups, 0) << "fonts used lately";
    run("c.font = '10px F0'");
    EXPECT_EQ(lookups, 1) << "a font not used for long";

    run("var longFamily = new Array(" + std::to_string(JS_Canvas::kMaxFontText) + ").join('x');"
        "for (var i = 0; i < 600; ++i) { c.font = '11px ' + i + longFamily; }");
    lookups = 0;
    run("c.font = '14px DejaVu Serif'");
    EXPECT_EQ(lookups, 0) << "long font texts took no place in the cache";
    run("c.font = '12px ' + 599 + longFamily + longFamily");
    EXPECT_EQ(lookups, 1);
    EXPECT_EQ(canvas->currentFont().font.pixelSize, 12);
    EXPECT_EQ(run("c.font.length"), std::to_string(4 + 3 + 2 * (JS_Canvas::kMaxFontText - 1) + 1));
    EXPECT_LE(longestFamily, JS_Canvas::kMaxFontText) << "a long text is parsed by its beginning";
}

TEST_F(CanvasTextTest, TextIsRenderedOncePerStyleTextFontAndColour) {
    // The first colour style makes the path bitmap, an upload of its own.
    run("c.fillStyle = 'black'");
    gl::RecordingApi recorder;
    gl::ApiOverride override(recorder);
    run("c.fillStyle = 'red'; c.fillText('A', 0, 20); c.fillText('A', 30, 20)");
    EXPECT_EQ(uploads(recorder), 1) << "the same text twice";
    run("c.fillStyle = 'blue'; c.fillText('A', 0, 20)");
    EXPECT_EQ(uploads(recorder), 2) << "a new fill colour";
    run("c.strokeStyle = 'red'; c.lineWidth = 1; c.strokeText('A', 0, 20); c.lineWidth = 4; c.strokeText('A', 0, 20)");
    EXPECT_EQ(uploads(recorder), 3) << "a new line width alone keeps the stroked texture";
    run("c.font = '10px C'; c.fillText('A_B', 0, 20); c.font = '10px B_C'; c.fillText('A', 0, 20)");
    EXPECT_EQ(uploads(recorder), 5) << "texts and fonts that would join into one key";
    run("var same = new Array(5000).join('L'); c.fillText(same + 'a', 0, 20); c.fillText(same + 'b', 0, 20)");
    EXPECT_EQ(uploads(recorder), 6) << "texts alike in all a label shows";
}

TEST_F(CanvasTextTest, PastItsBoundTheCacheReleasesTheLeastRecentlyUsedTexture) {
    const unsigned oldest = canvas->getTextureFromCache("0", "fill")->textureId();
    const unsigned kept = canvas->getTextureFromCache("1", "fill")->textureId();
    for (std::size_t i = 2; i < JS_Canvas::kTextCacheSize; ++i) canvas->getTextureFromCache(std::to_string(i), "fill");
    canvas->getTextureFromCache("1", "fill");  // used again: now the most recent
    EXPECT_TRUE(gl::api().isTexture(oldest));
    canvas->getTextureFromCache("one more", "fill");
    EXPECT_EQ(canvas->textCache->size(), JS_Canvas::kTextCacheSize);
    EXPECT_FALSE(gl::api().isTexture(oldest));
    EXPECT_TRUE(gl::api().isTexture(kept));
}

// Whatever size a script asks for, each cached label holds no more than the 64 x 32 canvas
// shows (rounded up to the storage's powers of two), and the text layer is never asked for a
// font larger than the largest texture, which its own units could not hold.
// Every glyph is rasterised whole however little of it shows: fonts are drawn at most
// kMaxFontSize high.
TEST_F(CanvasTextTest, LabelsOfHugeFontsAreDrawnAtTheLargestSizeAndStoredAtTheCanvasSize) {
    const double largest = JS_Canvas::kMaxFontSize;
    const struct {
        const char* font;
        double pixelSize;
    } cases[] = {{"1000px DejaVu Sans", 1000}, {"20000px DejaVu Sans", largest}, {"2147483647px DejaVu Sans", largest}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.font);
        run(std::string("c.font = '") + c.font + "'; c.fillText('Score', 0, 30)");
        EXPECT_EQ(canvas->currentFont().font.pixelSize, c.pixelSize);
        const auto texture = canvas->getTextureFromCache("Score", "fill");
        EXPECT_LE(texture->realWidth(), 64);
        EXPECT_LE(texture->realHeight(), 32);
    }
}

// Laying text out costs time for every character: a text is kept to its first
// TextLabel::kMaxCharacters, more than any texture shows at a legible size.
TEST_F(CanvasTextTest, ATextIsLaidOutToItsBoundAndNoFurther) {
    run("c.font = '10px DejaVu Sans'; var t = 'Wi'; while (t.length < 1048576) t += t;");
    const std::string cut = std::to_string(platform::ui::TextLabel::kMaxCharacters);
    EXPECT_EQ(run("c.measureText(t).width === c.measureText(t.substring(0, " + cut + ")).width"), "true");
    EXPECT_EQ(run("c.measureText(t.substring(0, " + cut + ")).width > c.measureText(t.substring(0, 100)).width"),
              "true");
    run("c.fillText(t, 0, 20); c.strokeText(t, 0, 20)");
}

TEST_F(CanvasTextTest, TextTexturesAreSmoothedWhateverTheSamplingMode) {
    gl::RecordingApi recorder;
    gl::ApiOverride override(recorder);
    run("c.samplingMode = 'sharp'; c.fillText('A', 0, 20)");
    EXPECT_EQ(recorder.callsNamed("texParameteri").front(),
              (gl::RecordedCall{"texParameteri", {gl::kTexture2D, gl::kTextureMinFilter, gl::kLinear}}));
}

TEST_F(CanvasTextTest, FillTextAfterAStrokedRectangleDrawsTriangles) {
    run("c.fillRect(0, 0, 1, 1)");
    canvas->flushBuffers(true);
    gl::RecordingApi recorder;
    gl::ApiOverride override(recorder);
    run("c.strokeRect(2, 2, 10, 10); c.fillText('A', 20, 20)");
    canvas->flushBuffers(true);
    EXPECT_EQ(recorder.callsNamed("drawArrays"), (std::vector<gl::RecordedCall>{
                                                     {"drawArrays", {gl::kLineStrip, 0, 5}},
                                                     {"drawArrays", {gl::kTriangles, 0, 6}},
                                                 }));
}

TEST_F(CanvasTextTest, FilledTextCoversItsBoxInTheFillColourAndStrokedTextOnlyItsEdges) {
    // A solid square glyph, 28 pixels high: filled, its middle is covered; stroked, only the
    // outline is, and in the stroke colour.
    run("c.font = '28px DejaVu Sans'; c.fillStyle = '#00ff00'; c.strokeStyle = '#ff0000'; c.lineWidth = 2");
    run("c.fillText('\u25A0', 2, 26)");
    const auto filled = quadRect(canvas->quadIndex - 1);
    run("c.strokeText('\u25A0', 34, 26)");
    const auto stroked = quadRect(canvas->quadIndex - 1);
    const CanvasPixels pixels = readCanvasPixels(*canvas);
    int outside = 0;
    int fillColoured = 0;
    int strokeColoured = 0;
    for (int y = 0; y < pixels.height; ++y) {
        for (int x = 0; x < pixels.width; ++x) {
            const Rgba p = pixels.at(x, y);
            if (p[3] == 0) continue;
            const bool inFill = x >= filled[0] && x < filled[0] + filled[2] && y >= filled[1] && y < filled[1] + filled[3];
            const bool inStroke =
                x >= stroked[0] && x < stroked[0] + stroked[2] && y >= stroked[1] && y < stroked[1] + stroked[3];
            outside += !inFill && !inStroke;
            fillColoured += inFill && p[0] == 0 && p[2] == 0;
            strokeColoured += inStroke && p[1] == 0 && p[2] == 0;
        }
    }
    EXPECT_EQ(outside, 0);
    EXPECT_GT(fillColoured, 0);
    EXPECT_GT(strokeColoured, 0);
    const int middleY = int(filled[1] + canvas->currentFont().ascender * 0.6);
    EXPECT_EQ(pixels.at(int(filled[0] + filled[2] / 2), middleY), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(pixels.at(int(stroked[0] + stroked[2] / 2), middleY), (Rgba{0, 0, 0, 0}));
}

// Texts that change every frame at a large font: the cache keeps what its bytes allow, fewer
// texts than its count would.
TEST_F(CanvasTextTest, ManyLargeTextsKeepTheCacheWithinItsBytes) {
    const std::size_t heldBefore = CanvasStorage::heldBytes();
    run("var big = new _native.Canvas(); big.width = 2048; big.height = 2048; big.font = '200px sans-serif';"
        "for (var i = 0; i < 1000; ++i) big.measureText('text ' + i);");
    auto* big = native<JS_Canvas>("big");
    ASSERT_TRUE(big);
    ASSERT_TRUE(big->textCache);
    EXPECT_LE(big->textCache->bytes(), JS_Canvas::kTextCacheBytes);
    EXPECT_GT(big->textCache->bytes(), JS_Canvas::kTextCacheBytes / 2);
    EXPECT_LT(big->textCache->size(), JS_Canvas::kTextCacheSize);
    // What the texts hold counts in the storage the collector is run for.
    EXPECT_GE(CanvasStorage::heldBytes() - heldBefore, big->textCache->bytes());
}
