/*
 * Drives a screen canvas made through script on a host view, checking how a requested size is
 * fitted, how its backing size is capped, the landscape rotation, the frame timer and rate
 * reports, presenting and detaching. Each test makes the canvas with makeScreenCanvas, steps the
 * virtual clock with RunLoop::advance, and reads both script properties and the native object's
 * public fields. The rate tests read what the canvas reported from the reports array that the
 * fixture's Vantoro.updateFPS fills. The landscape flag, the texture size override and the static
 * rotation are process-wide, so tests set them before use or put them back afterwards.
 */
#include "tests/canvas/Canvas/CanvasPixels.h"
#include "tests/canvas/CanvasFixture.h"

#include "canvas/Canvas/CanvasSize.h"
#include "canvas/Canvas/JS_ScreenCanvas.h"
#include "canvas/Graphics/JS_Texture.h"
#include "platform/gl/Context.h"
#include "platform/gl/RecordingApi.h"
#include "platform/ui/ViewController.h"
#include "testkit/LogCapture.h"

namespace gl = platform::gl;
using platform::RunLoop;
using platform::ui::Rect;
using testkit::Rgba;

namespace {

using testkit::kRedPixel;
using testkit::kGreenPixel;

// The host view on a 320 x 480 portrait screen (application frame 320 x 460), with a script
// function that records the frame rates reported to the canvas.
class ScreenCanvasTest : public CanvasTest {
protected:
    void SetUp() override {
        CanvasTest::SetUp();
        host = freshCanvas();
        ASSERT_TRUE(host);
        // The canvas reports its measured rate through Vantoro.updateFPS, and each call is
        // appended to reports so tests can count and read the reports.
        run("var reports = []; var Vantoro = { updateFPS: function (fps) { reports.push(fps); } };");
    }
    void TearDown() override {
        // The landscape flag is process-wide, so it is cleared here before the next test's
        // canvases read it.
        VividCanvas::setLandscapeMode(false);
        host.reset();
        CanvasTest::TearDown();
    }

    std::string run(const std::string& expression) { return evaluate(*host, expression); }

    // Creates the canvas as the script global `name` and returns the native object behind that
    // value, so later run() calls can reach the same canvas by that name.
    JS_ScreenCanvas& makeScreenCanvas(const std::string& name = "screen") {
        JSStringRef script = makeScriptString("var " + name + " = new _native.ScreenCanvas(); " + name);
        const JSValueRef value = JSEvaluateScript(host->ctx(), script, nullptr, nullptr, 0, nullptr);
        JSStringRelease(script);
        auto* canvas = nativeObject<JS_ScreenCanvas>(host->ctx(), value);
        EXPECT_TRUE(canvas);
        return *canvas;
    }

    std::shared_ptr<VividCanvas> host;
};

}  // namespace

TEST_F(ScreenCanvasTest, TheFitScalesTheRequestedSizeIntoTheApplicationFrame) {
    struct Case {
        int orientation;
        const char* request;
        int width;
        int height;
        double calculatedScale;
        Rect view;
    };
    using namespace platform::ui;
    // The portrait frame is 320 x 460. The scale is the smaller frame/request ratio of the two
    // sides, and the other side is widened to fill the frame. Width 640 gives 320/640 = 0.5, so
    // the height is 460/0.5 = 920. A 160 x 160 request gives min(2, 2.875) = 2, so the height is
    // 460/2 = 230.
    const Case cases[] = {
        {InterfaceOrientationPortrait, "", 320, 460, 1, {0, 0, 320, 460}},
        {InterfaceOrientationPortrait, "screen.width = 640", 640, 920, 0.5, {0, 0, 320, 460}},
        {InterfaceOrientationPortrait, "screen.width = 640; screen.height = 480", 640, 920, 0.5, {0, 0, 320, 460}},
        {InterfaceOrientationPortrait, "screen.width = 320; screen.height = 920", 640, 920, 0.5, {0, 0, 320, 460}},
        {InterfaceOrientationPortrait, "screen.width = 160; screen.height = 160", 160, 230, 2, {0, 0, 320, 460}},
        {InterfaceOrientationLandscapeRight, "", 460, 320, 1, {0, 0, 460, 320}},
        {InterfaceOrientationLandscapeLeft, "screen.width = 920", 920, 640, 0.5, {0, 0, 460, 320}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.orientation) + ": " + c.request);
        JS_ScreenCanvas& screen = makeScreenCanvas();
        // The rotation comes after creation, so the canvas must follow later host rotations;
        // landscape swaps the frame to 460 x 320.
        host->deviceDidRotate(c.orientation);
        run(c.request);
        EXPECT_EQ(run("[screen.width, screen.height].join()"), std::to_string(c.width) + "," + std::to_string(c.height));
        EXPECT_DOUBLE_EQ(screen.calculatedScale, c.calculatedScale);
        ASSERT_TRUE(screen.glview);
        EXPECT_EQ(screen.glview->frame(), c.view);
        EXPECT_EQ(screen.glview->superview().get(), host.get());
        // The framebuffer size checked here is the fitted canvas size, not the view's size.
        screen.glview->setFramebuffer();
        EXPECT_EQ(screen.glview->framebufferWidth(), c.width);
        EXPECT_EQ(screen.glview->framebufferHeight(), c.height);
    }
}

// A script may ask for any size: the fit never overflows an int (run under
// UndefinedBehaviorSanitizer too) and the target stays within what GL holds.
TEST_F(ScreenCanvasTest, RequestedSizesBeyondWhatGLHoldsAreCutToIt) {
    // With a 1024 limit, one huge side also stretches the other side through the fit, so both
    // sides end at 1024.
    gl::Context::setMaxTextureSizeOverride(1024);
    for (const char* request : {"screen.width = 1e10", "screen.height = 1e10", "screen.width = 1e10; screen.height = 1e10"}) {
        SCOPED_TRACE(request);
        JS_ScreenCanvas& screen = makeScreenCanvas();
        run(request);
        EXPECT_EQ(run("[screen.width, screen.height].join()"), "1024,1024");
        screen.glview->setFramebuffer();
        EXPECT_EQ(screen.glview->framebufferWidth(), 1024);
        EXPECT_EQ(screen.glview->framebufferHeight(), 1024);
    }
    // Zero restores the real limit for later tests.
    gl::Context::setMaxTextureSizeOverride(0);
}

// Its layer and every frame read from it stay within the largest canvas whatever size is asked.
TEST_F(ScreenCanvasTest, AScreenCanvasAskedAnySizeIsCutToTheLargestCanvas) {
    JS_ScreenCanvas& screen = makeScreenCanvas();
    // Without an override, 1e9 x 1e9 is cut to 2048 x 2048, and a red fill still reads back from
    // the presented frame.
    run("screen.width = 1e9; screen.height = 1e9; screen.fillStyle = 'red'; screen.fillRect(0, 0, 4, 4); "
        "screen.present()");
    EXPECT_EQ(run("[screen.width, screen.height].join()"), "2048,2048");
    ASSERT_TRUE(screen.glview);
    EXPECT_LE(std::int64_t(screen.glview->framebufferWidth()) * screen.glview->framebufferHeight(), kMaxCanvasPixels);
    EXPECT_EQ(run("screen.getImageData(1, 1, 1, 1).data.join()"), "255,0,0,255");
}

TEST_F(ScreenCanvasTest, GlobalScaleIsKeptApartFromTheFitAndRetainedBackingIsAFlag) {
    makeScreenCanvas();
    run("screen.width = 640");
    // globalScale is stored apart from calculatedScale, so setting it leaves the fitted 640 x 920
    // unchanged. HTML5CompatibilityMode reads back as a boolean, with 1 becoming true.
    EXPECT_EQ(run("screen.globalScale = 2; [screen.globalScale, screen.width, screen.height].join()"), "2,640,920");
    EXPECT_EQ(run("screen.HTML5CompatibilityMode"), "false");
    EXPECT_EQ(run("screen.HTML5CompatibilityMode = 1; screen.HTML5CompatibilityMode"), "true");
}

TEST_F(ScreenCanvasTest, ALandscapeScreenCanvasIsRotatedOncePerProcess) {
    // currentRotation is static. Starting it at 0 makes the first landscape canvas apply the 90
    // degree turn; the second canvas finds 90 already set and records no rotatef.
    JS_ScreenCanvas::currentRotation = 0;
    VividCanvas::setLandscapeMode(true);
    gl::RecordingApi recorder;
    gl::ApiOverride override(recorder);
    makeScreenCanvas("first");
    makeScreenCanvas("second");
    EXPECT_EQ(recorder.callsNamed("rotatef"), (std::vector<gl::RecordedCall>{{"rotatef", {90, 0, 0, 1}}}));
    EXPECT_EQ(JS_ScreenCanvas::currentRotation, 90);
}

TEST_F(ScreenCanvasTest, TheFrameTimerTicksAtTheIntegerRateAndIsReplacedOnlyByAValidRate) {
    testkit::LogCapture log;
    JS_ScreenCanvas& screen = makeScreenCanvas();
    // A non-number rate and a missing rate both start no timer.
    run("screen.setFPS('x'); screen.setFPS()");
    RunLoop::advance(0);
    EXPECT_EQ(screen.timer, 0u);

    // 30.7 is truncated to 30 frames a second. There is no tick by 0.033 s, and there is one at
    // exactly start + 1/30 once 0.034 s have passed.
    run("screen.setFPS(30.7)");
    RunLoop::advance(0);
    const auto first = screen.timer;
    ASSERT_NE(first, 0u);
    const double start = RunLoop::now();
    RunLoop::advance(0.033);
    EXPECT_LE(screen.lastFrameTime, start);
    RunLoop::advance(0.001);
    EXPECT_NEAR(screen.lastFrameTime, start + 1.0 / 30, 1e-9);

    // Zero, negative, below-one, NaN and infinite rates are refused and keep the existing timer. A
    // tick after a further full 1/30 s shows that timer still runs.
    for (const char* refused : {"screen.setFPS(0)", "screen.setFPS(-5)", "screen.setFPS(0.5)", "screen.setFPS(NaN)",
                                "screen.setFPS(Infinity)"}) {
        run(refused);
        RunLoop::advance(0);
        EXPECT_EQ(screen.timer, first) << refused;
    }
    EXPECT_TRUE(log.contains("setFPS(0) refused"));
    const double beforeTick = RunLoop::now();
    RunLoop::advance(1.0 / 30);
    EXPECT_GE(screen.lastFrameTime, beforeTick);

    // A valid new rate replaces the timer. At 10 a second the first tick lands at replaced + 0.1,
    // not by 0.09.
    run("screen.setFPS(10)");
    RunLoop::advance(0);
    EXPECT_NE(screen.timer, first);
    const double replaced = RunLoop::now();
    RunLoop::advance(0.09);
    EXPECT_LE(screen.lastFrameTime, replaced);
    RunLoop::advance(0.02);
    EXPECT_NEAR(screen.lastFrameTime, replaced + 0.1, 1e-9);
}

TEST_F(ScreenCanvasTest, TheMeasuredRateIsReportedAboutOnceASecondFirstAsZero) {
    makeScreenCanvas();
    // At 30 a second, 2.5 s bring three reports: the first is 0, and the later ones lie between 29
    // and 31.
    run("screen.setFPS(30)");
    RunLoop::advance(2.5);
    EXPECT_EQ(run("reports.length"), "3");
    EXPECT_EQ(run("reports[0]"), "0");
    EXPECT_EQ(run("reports.slice(1).every(function (fps) { return fps >= 29 && fps <= 31; })"), "true");
}

TEST_F(ScreenCanvasTest, APresentUnderWayMakesTheNextAnswerNoAndTheSkippedFramesAreNotCounted) {
    JS_ScreenCanvas& screen = makeScreenCanvas();
    // Holding the lock stands in for a present already under way. present then answers false, and
    // two seconds of ticks add no report.
    ASSERT_TRUE(screen.lock.tryLock());
    EXPECT_FALSE(screen.present());
    run("screen.setFPS(30)");
    RunLoop::advance(2);
    EXPECT_EQ(run("reports.length"), "0");

    screen.lock.unlock();
    // Once the lock is released, present succeeds, and the following half second yields only the
    // first 0 report.
    EXPECT_TRUE(screen.present());
    RunLoop::advance(0.5);
    EXPECT_EQ(run("reports.join()"), "0");
}

TEST_F(ScreenCanvasTest, PresentedGlyphsAppearInTheKeptFrameWithCanvasRowZeroAtTheTop) {
    // Glyph A is 5 red columns and B is 3 green columns, both 4 rows tall. Drawn at (10, 5), A
    // covers x 10 to 14, x 15 stays black and B starts at 16, over rows 5 to 8; rows 4 and 9 stay
    // black.
    ASSERT_TRUE(writeAbFont(appDirectory / "font.png", {5, kRedPixel}, {3, kGreenPixel}, 4));
    JS_ScreenCanvas& screen = makeScreenCanvas();
    run("var f = new _native.Font('font.png'); screen.clear(); screen.drawFont(f, 'AB', 10, 5, 0); screen.present()");

    const platform::ui::RgbImage& frame = screen.glview->image();
    ASSERT_EQ(frame.width, 320);
    ASSERT_EQ(frame.height, 460);
    const auto rgbAt = [&](int x, int y) {
        // The kept frame is packed RGB, three bytes a pixel, with row 0 at the top like canvas row
        // 0.
        const std::uint8_t* pixel = frame.pixels.data() + (std::size_t(y) * frame.width + x) * 3;
        return std::array<std::uint8_t, 3>{pixel[0], pixel[1], pixel[2]};
    };
    using Rgb = std::array<std::uint8_t, 3>;
    for (const int row : {5, 8}) {
        EXPECT_EQ(rgbAt(10, row), (Rgb{255, 0, 0}));
        EXPECT_EQ(rgbAt(14, row), (Rgb{255, 0, 0}));
        EXPECT_EQ(rgbAt(16, row), (Rgb{0, 255, 0}));
    }
    EXPECT_EQ(rgbAt(10, 4), (Rgb{0, 0, 0}));
    EXPECT_EQ(rgbAt(10, 9), (Rgb{0, 0, 0}));
    EXPECT_EQ(rgbAt(15, 5), (Rgb{0, 0, 0}));

    // Once detached, presents flush and answer yes, but nothing is shown any more.
    const auto shown = screen.glview;
    run("screen.detach()");
    EXPECT_EQ(shown->superview(), nullptr);
    run("screen.clear(); screen.drawFont(f, 'BA', 10, 5, 0)");
    // quadIndex back at 0 shows the queued quads were flushed. Point (10, 5) still holds A's red
    // even though 'BA' would put B's green there.
    EXPECT_TRUE(screen.present());
    EXPECT_EQ(screen.quadIndex, 0);
    EXPECT_EQ(rgbAt(10, 5), (Rgb{255, 0, 0}));
    EXPECT_EQ(run("screen.HTML5CompatibilityMode"), "false");
}

TEST_F(ScreenCanvasTest, DetachStopsTheTimerAndTheCanvasLetsItsViewGoOnce) {
    // The canvas is made directly rather than through script, so the test holds the only
    // shared_ptr and can destroy it.
    auto screen = std::make_shared<JS_ScreenCanvas>();
    screen->initWithContext(host->ctx(), nullptr, 0, nullptr);
    screen->setFPS(30);
    ASSERT_NE(screen->timer, 0u);
    const std::weak_ptr<EAGLView> view = screen->glview;
    screen->detach();
    EXPECT_EQ(screen->timer, 0u);
    // The expired weak_ptr shows the canvas held the last reference to its view.
    EXPECT_TRUE(view.expired());
    screen.reset();
    // Advancing the clock after the canvas is gone would run any timer still scheduled for it.
    RunLoop::advance(1);
}

TEST_F(ScreenCanvasTest, TheHostViewPassesRotationsOnAndFreesTheTexturesWhenItGoes) {
    JS_ScreenCanvas& screen = makeScreenCanvas();
    // The host forwards its rotation to the canvas, which refits to the 460 x 320 landscape frame.
    host->deviceDidRotate(platform::ui::InterfaceOrientationLandscapeLeft);
    EXPECT_EQ(screen.orientation, platform::ui::InterfaceOrientationLandscapeLeft);
    EXPECT_EQ(run("[screen.width, screen.height].join()"), "460,320");

    ASSERT_TRUE(testkit::writePngPicture(appDirectory / "pic.png", 4, 4, [](int, int) { return Rgba{0, 0, 255, 255}; }));
    JSStringRef script = makeScriptString("new _native.Texture('pic.png')");
    auto* image = nativeObject<JS_Texture>(host->ctx(), JSEvaluateScript(host->ctx(), script, nullptr, nullptr, 0, nullptr));
    JSStringRelease(script);
    ASSERT_TRUE(image);
    screen.markTextureUsed(image->shared_from_this());
    // The canvas is kept through the host's weak screenCanvas so it outlives the host. Resetting
    // the controller must then empty drawnTextures, releasing the texture marked as used.
    const auto retained = host->screenCanvas.lock();
    host.reset();
    controller->resetVividCanvas();
    EXPECT_TRUE(retained->drawnTextures.empty());
}
