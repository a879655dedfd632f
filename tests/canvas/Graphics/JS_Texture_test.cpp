/*
 * Tests for the script-facing _native.Texture and _native.Font constructors, run in a fresh
 * canvas. SetUp writes a 100 x 30 blue picture and a 17 x 4 font picture into the app directory,
 * and defines a script callback `note` that pushes each reported width and height into `seen`.
 * Each test evaluates script, reads `seen` to learn what the callback was told and in what order,
 * and then uses `native<Class>` to reach the native object behind a script variable. Some tests
 * also install a RecordingApi to check which GL uploads took place, or count image decodes.
 */
#include "tests/canvas/CanvasFixture.h"

#include "canvas/Graphics/JS_Font.h"
#include "canvas/Graphics/JS_Texture.h"
#include "canvas/Graphics/Texture.h"
#include "platform/gl/RecordingApi.h"
#include "platform/ui/Image.h"
#include "testkit/LargePicture.h"
#include "testkit/LogCapture.h"
#include "testkit/LoopbackServer.h"
#include "testkit/PngPicture.h"

#include <fstream>
#include <iterator>

namespace gl = platform::gl;
using testkit::Rgba;

namespace {

class ScriptImageTest : public CanvasTest {
protected:
    void SetUp() override {
        CanvasTest::SetUp();
        // An ASSERT inside SetUp stops the test before its body runs, so every test body can
        // assume a live canvas.
        canvas = freshCanvas();
        ASSERT_TRUE(canvas);
        picture = appDirectory / "img" / "pic.png";
        std::filesystem::create_directories(picture.parent_path());
        // Every pixel is opaque blue. Tests load this file as 'img/pic.png' and expect the size
        // 100,30.
        ASSERT_TRUE(testkit::writePngPicture(picture, 100, 30, [](int, int) { return Rgba{0, 0, 255, 255}; }));
        // A font of glyphs 5, 3 and 7 wide over 3 rows, and its marker row.
        ASSERT_TRUE(testkit::writePngPicture(appDirectory / "font.png", 17, 4, [](int x, int y) {
            // Transparent columns 5 and 9 split the 17 columns into runs 0-4, 6-8 and 10-16. Those
            // runs are the glyphs, 5, 3 and 7 wide.
            const bool gap = x == 5 || x == 9;
            // Only the last row (y == 3) is fully opaque, so it is the marker row and the glyphs
            // are 3 rows tall.
            return gap ? Rgba{0, 0, 0, 0} : Rgba{255, 255, 255, std::uint8_t(y == 3 ? 255 : 200)};
        }));
        // Because `note` only appends, `seen.join()` shows every callback and any 'made' pushed
        // after a constructor in the order they happened.
        evaluate(*canvas, "var seen = []; function note(w, h) { seen.push(w, h); }");
    }
    void TearDown() override {
        // The canvas is released before the base fixture tears down.
        canvas.reset();
        CanvasTest::TearDown();
    }

    template <class Class>
    Class* native(const std::string& expression) {
        // Evaluates the expression in the canvas's context and releases the script string before
        // converting the result. Callers ASSERT the returned pointer before using it.
        JSStringRef script = makeScriptString(expression);
        const JSValueRef value = JSEvaluateScript(canvas->ctx(), script, nullptr, nullptr, 0, nullptr);
        JSStringRelease(script);
        return nativeObject<Class>(canvas->ctx(), value);
    }

    std::string bytesOf(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    std::shared_ptr<VividCanvas> canvas;
    std::filesystem::path picture;
};

}  // namespace

TEST_F(ScriptImageTest, AFileImageReportsItsSizeBeforeTheConstructorReturnsAndLoadsWhenHinted) {
    gl::RecordingApi recorder;
    gl::ApiOverride override(recorder);
    // "100,30" appears ahead of "made", so the size callback runs before the constructor returns,
    // even though nothing has been uploaded yet.
    EXPECT_EQ(evaluate(*canvas, "var t = new _native.Texture('img/pic.png', note); seen.push('made'); seen.join()"),
              "100,30,made");
    auto* texture = native<JS_Texture>("t");
    ASSERT_TRUE(texture);
    EXPECT_FALSE(texture->isLoaded());
    // Creating the texture reads only the size. No upload happens until hintLoad.
    EXPECT_TRUE(recorder.callsNamed("texImage2D").empty());
    EXPECT_EQ(texture->path(), "img/pic.png");
    EXPECT_TRUE(texture->key().starts_with("0x"));

    evaluate(*canvas, "t.hintLoad()");
    ASSERT_TRUE(texture->isLoaded());
    EXPECT_EQ(texture->texture()->width(), 100);
    // The 100 x 30 picture goes up in storage rounded to powers of two: 128 x 32.
    EXPECT_EQ(recorder.callsNamed("texImage2D"),
              (std::vector<gl::RecordedCall>{{"texImage2D", {gl::kTexture2D, 128, 32, 1}}}));
}

// An image's size comes from its file's header. Past what one texture holds (its sides rounded
// up to powers of two), the image is refused with a log line, and loading it uploads no picture.
TEST_F(ScriptImageTest, AFileImageTakesItsSizeFromItsHeaderAndOneLargerThanATextureHoldsIsRefused) {
    // Each case is refused by the storage bound, not by the device's largest texture size. For
    // example, 8192 x 8193 is stored as 8192 x 16384, which is 512 MiB against the 256 MiB bound,
    // even though both sides fit within 16384.
    ASSERT_GE(gl::api().maxTextureSize(), 16384);
    ASSERT_EQ(Texture::kMaxStorageBytes, 8192 * 8192 * 4);
    const struct {
        const char* name;
        int width, height;
        const char* reported;
    } cases[] = {
        {"wide.png", 3000, 2000, "3000,2000"},
        {"bound.png", 8192, 8192, "8192,8192"},
        {"over.png", 8192, 8193, "0,0"},  // stored as 8192 x 16384
        {"huge.png", 16384, 16384, "0,0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(testkit::writeUndecodablePng(appDirectory / c.name, c.width, c.height));
        testkit::LogCapture log;
        const std::string made = std::string("seen = []; var t = new _native.Texture('") + c.name + "', note);";
        EXPECT_EQ(evaluate(*canvas, made + "seen.join()"), c.reported);
        // Only refused cases go on to check the log line and what loading does.
        if (std::string(c.reported) != "0,0") continue;
        EXPECT_TRUE(log.contains(c.name));
        EXPECT_TRUE(log.contains("more than a texture takes"));
        gl::RecordingApi recorder;
        gl::ApiOverride override(recorder);
        evaluate(*canvas, "t.hintLoad()");
        EXPECT_EQ(native<JS_Texture>("t")->texture()->width(), 0);
        // Loading a refused image still makes one texImage2D call, but with zero sizes, so no
        // picture data goes up.
        EXPECT_EQ(recorder.callsNamed("texImage2D"),
                  (std::vector<gl::RecordedCall>{{"texImage2D", {gl::kTexture2D, 0, 0, 0}}}));
    }
}

TEST_F(ScriptImageTest, AnImageUnderTheRemoteRootLoadsAtOnce) {
    testkit::LoopbackServer server;
    server.reply("/r/remote.png", testkit::CannedReply(200, bytesOf(picture), "image/png"));
    // This makes the server's /r the root, so 'remote.png' resolves to /r/remote.png. Images under
    // that root are loaded inside the constructor, with no hint needed.
    canvas->load2("absent.js", server.url("/r"));
    EXPECT_EQ(evaluate(*canvas, "var t = new _native.Texture('remote.png', note); seen.push('made'); seen.join()"),
              "100,30,made");
    auto* texture = native<JS_Texture>("t");
    ASSERT_TRUE(texture);
    EXPECT_TRUE(texture->isLoaded());

    testkit::LogCapture log;
    // A 404 reply reports 0,0 and logs the status.
    EXPECT_EQ(evaluate(*canvas, "seen = []; new _native.Texture('gone.png', note); seen.join()"), "0,0");
    EXPECT_TRUE(log.contains("status 404"));
}

TEST_F(ScriptImageTest, FrameSizeNeedsTwoArguments) {
    // A single argument changes nothing: the frame size stays 0 x 0.
    evaluate(*canvas, "var t = new _native.Texture('img/pic.png'); t.SetFrameSize(5)");
    auto* texture = native<JS_Texture>("t");
    ASSERT_TRUE(texture);
    EXPECT_EQ((std::array{texture->framewidth(), texture->frameheight()}), (std::array{0, 0}));
    // Both arguments are converted to whole numbers: 12.7 becomes 12, and the string '8' becomes
    // 8.
    evaluate(*canvas, "t.SetFrameSize(12.7, '8')");
    EXPECT_EQ((std::array{texture->framewidth(), texture->frameheight()}), (std::array{12, 8}));
    // A later one-argument call also leaves the earlier size in place.
    evaluate(*canvas, "t.SetFrameSize(4)");
    EXPECT_EQ((std::array{texture->framewidth(), texture->frameheight()}), (std::array{12, 8}));
}

TEST_F(ScriptImageTest, UnloadingOneScriptImageKeepsTheGlTextureOthersUse) {
    evaluate(*canvas, "var a = new _native.Texture('img/pic.png'); var b = new _native.Texture('img/pic.png');"
                      "a.hintLoad(); b.hintLoad()");
    auto* a = native<JS_Texture>("a");
    auto* b = native<JS_Texture>("b");
    ASSERT_TRUE(a && b);
    const unsigned name = a->texture()->textureId();
    // Both textures come from the same path, so they share one GL texture name.
    EXPECT_EQ(b->texture()->textureId(), name);
    evaluate(*canvas, "a.hintUnload()");
    EXPECT_FALSE(a->isLoaded());
    // Unloading a releases only its own hold. The name survives while b still uses it.
    EXPECT_TRUE(gl::api().isTexture(name));
    evaluate(*canvas, "b.free()");
    // Once b is freed, no holder is left and the GL texture is deleted.
    EXPECT_FALSE(gl::api().isTexture(name));
    // Drawn again, it loads again.
    EXPECT_EQ(a->texture()->width(), 100);
}

TEST_F(ScriptImageTest, UnreadableImagesReportNothingButZeroes) {
    std::ofstream(appDirectory / "text.png") << "not a picture";
    // The three paths are a file that is not a picture, a file that does not exist, and a path
    // that climbs out of the app directory. Each one reports 0,0 and writes at least one log line.
    for (const char* path : {"text.png", "absent.png", "../outside.png"}) {
        SCOPED_TRACE(path);
        testkit::LogCapture log;
        EXPECT_EQ(evaluate(*canvas, std::string("seen = []; new _native.Texture('") + path + "', note); seen.join()"),
                  "0,0");
        EXPECT_FALSE(log.lines().empty());
    }
    // A second argument that is not a function is not called.
    EXPECT_EQ(evaluate(*canvas, "new _native.Texture('img/pic.png', 7); 'made'"), "made");
}

TEST_F(ScriptImageTest, FontsReportImageWidthAndGlyphHeight) {
    // The reported width is the image width (17). The reported height is the glyph height (3),
    // that is the 4 rows minus the marker row.
    EXPECT_EQ(evaluate(*canvas, "var f = new _native.Font('font.png', note); seen.push('made'); seen.join()"),
              "17,3,made");
    auto* font = native<JS_Font>("f");
    ASSERT_TRUE(font);
    // '"' is the third code from 32, so it maps to the 7-wide glyph.
    EXPECT_EQ(font->font()->widthForChar(u'"'), 7);
    // The script font's texture is the same GL texture that the font itself uses.
    EXPECT_EQ(font->texture()->textureId(), font->font()->textureId());

    EXPECT_EQ(evaluate(*canvas, "seen = []; new _native.Font('absent.png', note); seen.join()"), "0,0");
    EXPECT_EQ(evaluate(*canvas, "new _native.Font('font.png'); 'made'"), "made");
}

// A file image learns its size from the header alone; its first drawing decodes it, and its
// patterns draw from that one decode.
TEST_F(ScriptImageTest, AFileImageIsDecodedOnceForItsSizeItsDrawingsAndItsPatterns) {
    const long before = platform::ui::Image::decodeCount();
    // The texture is wrapped in an object, and the canvas calls below are given that wrapper
    // through its `data` field.
    EXPECT_EQ(evaluate(*canvas, "seen = []; var t = { data: new _native.Texture('img/pic.png', note) }; seen.join()"),
              "100,30");
    EXPECT_EQ(platform::ui::Image::decodeCount(), before) << "the size was read by decoding the picture";
    evaluate(*canvas, "var c = new _native.Canvas(); c.drawImage(t, 0, 0); c.fillStyle = c.createPattern(t, 'repeat');"
                      "c.fillRect(0, 0, 50, 50); c.fillStyle = c.createPattern(t, 'no-repeat'); c.fillRect(0, 0, 9, 9);"
                      "c.drawImage(t, 5, 5); c.getImageData(0, 0, 1, 1)");
    // Two drawImage calls and two patterns add up to exactly one decode.
    EXPECT_EQ(platform::ui::Image::decodeCount() - before, 1);
}

// However many fonts a script makes of one file, one frame after another, they share one decode
// and one GL texture.
TEST_F(ScriptImageTest, FontsOfOneFileShareOneDecodedTexture) {
    const long before = platform::ui::Image::decodeCount();
    // All hundred fonts are made in one evaluation, and the count rises by one decode only.
    evaluate(*canvas, "var fonts = []; for (var i = 0; i < 100; ++i) fonts.push(new _native.Font('font.png', note));");
    EXPECT_EQ(platform::ui::Image::decodeCount() - before, 1);
    const unsigned texture = native<JS_Font>("fonts[0]")->font()->textureId();
    EXPECT_NE(texture, 0u);
    EXPECT_EQ(native<JS_Font>("fonts[99]")->font()->textureId(), texture);
    // The last font still reports the full size, even though it reused the first one's decode.
    EXPECT_EQ(evaluate(*canvas, "seen.slice(-2).join()"), "17,3");
}

// A font picture may be wider than a texture (it is folded), but its storage is held to what a
// texture of an image holds: past it, the font is refused from its header, never decoded.
TEST_F(ScriptImageTest, AFontPicturePastTheStorageBoundIsRefusedWithoutADecode) {
    // 131072 x 1024 x 4 bytes is 512 MiB, over the 256 MiB storage bound. Its 134,217,728 pixels
    // stay under 16384 squared, so only the byte bound refuses it.
    ASSERT_GE(gl::api().maxTextureSize(), 16384);
    // 131,072 x 1,024 pixels: 512 MiB of storage, within 16,384 x 16,384 pixels in all.
    ASSERT_TRUE(testkit::writeUndecodablePng(appDirectory / "wide-font.png", 131072, 1024));
    testkit::LogCapture log;
    const long before = platform::ui::Image::decodeCount();
    evaluate(*canvas, "seen = []; var wide = new _native.Font('wide-font.png', note);");
    // An unchanged count shows the refusal came from the header alone.
    EXPECT_EQ(platform::ui::Image::decodeCount(), before);
    EXPECT_TRUE(log.contains("wide-font.png"));
    EXPECT_TRUE(log.contains("more than a texture takes"));
    EXPECT_EQ(native<JS_Font>("wide")->font()->width(), 0);
}
