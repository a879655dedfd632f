/*
 * Tests VividCanvas, the native view that hosts a script context, by calling it directly through
 * freshCanvas rather than through the bridge. The tests cover script errors and logging,
 * callbacks, which bundle scripts run when a canvas is made, the show and hide hooks, resource
 * path resolution, remote loading, the accelerometer command, touch forwarding, and the view's
 * placement and rotation. JS_Probe is a native class added in SetUp, so scripts can ask whether
 * the canvas that owns their context is visible. TearDown clears any screen-scale override and
 * restores the main bundle before the base teardown, because several tests change both.
 */
#include "CanvasFixture.h"

#include "canvas/Canvas/JS_ScreenCanvas.h"
#include "core/bridge/CommandRegistry.h"
#include "platform/device/DeviceFacts.h"
#include "platform/io/Bundle.h"
#include "testkit/BuildPaths.h"
#include "testkit/LogCapture.h"
#include "testkit/LoopbackServer.h"
#include "testkit/RefusedAddress.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace fs = std::filesystem;

namespace {

// Whether the host view of the context is visible, asked from a script.
class JS_Probe : public JS_BaseClass {
public:
    JSValueRef _get_canvasVisible(JSContextRef ctx) {
        // Finds the canvas that owns ctx, so the answer is about the canvas the calling script
        // runs in.
        return JSValueMakeBoolean(ctx, !VividCanvas::forContext(ctx)->isHidden());
    }
    static const JSNativeClass nativeClass;
};
const JSNativeClass JS_Probe::nativeClass{
    "JS_Probe", make<JS_Probe>, {}, {jsGetter<&JS_Probe::_get_canvasVisible>("canvasVisible")}};

class VividCanvasTest : public CanvasTest {
protected:
    void SetUp() override {
        CanvasTest::SetUp();
        // Added before any test makes a canvas.
        JSNativeClasses::add(JS_Probe::nativeClass);
    }
    void TearDown() override {
        platform::device::DeviceFacts::resetScreenScale();
        platform::Bundle::setMainResources(testBundle);
        CanvasTest::TearDown();
    }

    const fs::path testBundle = platform::Bundle::main().resourcesPath();
};

TEST_F(VividCanvasTest, AScriptThatThrowsIsLoggedAndTheNextOneRuns) {
    const auto canvas = freshCanvas();
    testkit::LogCapture log;
    // The throw ends this script after `before` is set; the error goes to the log rather than to
    // the caller.
    canvas->injectJSFromString("var before = 1; throw new Error('out of lives');");
    EXPECT_TRUE(log.contains("out of lives"));
    writeAppFile("game.js", "var level = 2;\nundefinedFunction();");
    canvas->load("game.js");
    EXPECT_TRUE(log.contains("ReferenceError"));
    // The logged location gives the file name as it was loaded and the line of the failing call.
    EXPECT_TRUE(log.contains("sourceURL: game.js line: 2"));
    canvas->injectJSFromString("var after = before + level;");
    // Globals set before each failure persist: before + level = 1 + 2 = 3.
    EXPECT_EQ(evaluate(*canvas, "after"), "3");
}

TEST_F(VividCanvasTest, CallbacksRunInTheContextAndTheirExceptionsAreLogged) {
    const auto canvas = freshCanvas();
    canvas->injectJSFromString("var total = 0;"
                               "function add(n) { total += n; return total; }"
                               "function fail() { throw new Error('callback failed'); }");
    // Reads a global by name and converts it to an object; nothing checks that it is a function.
    const auto function = [&](const char* name) {
        JSStringRef key = makeScriptString(name);
        const JSValueRef value = JSObjectGetProperty(canvas->ctx(), JSContextGetGlobalObject(canvas->ctx()), key, nullptr);
        JSStringRelease(key);
        return JSValueToObject(canvas->ctx(), value, nullptr);
    };
    const JSValueRef five = JSValueMakeNumber(canvas->ctx(), 5);
    // No this object and one argument: add(5) returns the running total, 5.
    const JSValueRef result = canvas->invokeCallback(function("add"), nullptr, 1, &five);
    EXPECT_EQ(JSValueToNumberFast(canvas->ctx(), result), 5);
    testkit::LogCapture log;
    // A throwing callback gives null and logs its message.
    EXPECT_EQ(canvas->invokeCallback(function("fail"), nullptr, 0, nullptr), nullptr);
    EXPECT_TRUE(log.contains("callback failed"));
    // total is still 5 after the failed call, so add(1) gives 6.
    EXPECT_EQ(evaluate(*canvas, "add(1)"), "6");
}

TEST_F(VividCanvasTest, TheCanvasScriptRunsBeforeThePhysicsScriptWhereTheScreenHasAScale) {
    const fs::path bundle = documents.documents() / "bundle";
    fs::create_directories(bundle);
    ASSERT_TRUE(platform::Files::writeAtomic(bundle / "canvas.js", "var order = (this.order || '') + 'canvas ';"));
    ASSERT_TRUE(platform::Files::writeAtomic(bundle / "box2D.js", "var order = (this.order || '') + 'box2D';"));
    platform::Bundle::setMainResources(bundle);
    // With a screen scale set, canvas.js runs and then box2D.js; each script appends to order.
    platform::device::DeviceFacts::overrideScreenScale(2.0);
    EXPECT_EQ(evaluate(*freshCanvas(), "order"), "canvas box2D");
    platform::device::DeviceFacts::overrideScreenScale(std::nullopt);
    // With no scale, box2D.js runs alone.
    EXPECT_EQ(evaluate(*freshCanvas(), "order"), "box2D");
}

TEST_F(VividCanvasTest, TheShippedScriptsBuildTheNamesTheContainerCalls) {
    platform::Bundle::setMainResources(testkit::paths::builtBundle());
    // The built bundle with a scale, so both shipped scripts run before the names are checked.
    platform::device::DeviceFacts::overrideScreenScale(1.0);
    const auto canvas = freshCanvas();
    testkit::LogCapture log;
    canvas->show();
    canvas->injectJSFromString(
        "Vantoro.updateFPS(30); Vantoro.canvas.context.setFPS(60); Vantoro._accel = new Vantoro.Acceleration(1,2,3,false);");
    // detach is expected to release the screen canvas's view.
    canvas->injectJSFromString("Vantoro.context.cancelAllTimers();Vantoro.canvas.context.detach();");
    EXPECT_EQ(evaluate(*canvas, "[Vantoro.shown, Vantoro.fps, Vantoro._accel.z, "
                                "Vantoro.canvas.context === Vantoro.canvas].join()"),
              "true,30,3,true");
    // The screen canvas let its view go.
    ASSERT_TRUE(canvas->screenCanvas.lock());
    EXPECT_EQ(canvas->screenCanvas.lock()->glview, nullptr);
    canvas->hide();
    EXPECT_EQ(evaluate(*canvas, "Vantoro.shown"), "false");
    // gtest evaluates the streamed message only when the check fails, so front() is read only when
    // the log has lines, and it shows the first of them.
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();
}

TEST_F(VividCanvasTest, ShowAndHideRunTheirScriptsWhileTheViewIsVisible) {
    const auto canvas = freshCanvas();
    ASSERT_TRUE(canvas->isHidden());
    // Beneath every other view of the root view.
    EXPECT_EQ(controller->view()->subviews().front(), canvas);
    canvas->injectJSFromString(
        "var seen = [], Vantoro = {};"
        "Vantoro.wasShown = function () { seen.push('shown ' + new _native.Probe().canvasVisible); };"
        "Vantoro.willBeHidden = function () { seen.push('hiding ' + new _native.Probe().canvasVisible); };");
    canvas->show();
    EXPECT_FALSE(canvas->isHidden());
    canvas->hide();
    EXPECT_TRUE(canvas->isHidden());
    // Both hooks see the canvas as visible: wasShown runs after the view becomes visible, and
    // willBeHidden runs before it is hidden.
    EXPECT_EQ(evaluate(*canvas, "seen.join()"), "shown true,hiding true");
}

TEST_F(VividCanvasTest, ResourcePathsStayInsideTheApplicationFolder) {
    writeAppFile("game.js", "");
    writeAppFile("levels/one.json", "");
    // A symlink inside the application folder that leads out of it.
    fs::create_directory_symlink("/etc", appDirectory / "outside");
    const auto canvas = freshCanvas();
    const std::string app = appDirectory.string();
    const testkit::RefusedAddress refused;
    // A remote root at an address that refuses connections, so only path resolution is checked and
    // no fetch succeeds.
    const std::string remoteRoot = refused.url("/r");
    struct Case {
        std::string path;
        std::optional<std::string> local;   // without a remote root
        std::optional<std::string> remote;  // with the remote root
    };
    // Existing files resolve to the application folder in both modes. A missing file resolves
    // locally with no remote root and under the root with one. Parent steps, absolute paths, the
    // symlink that leads out and the empty path are refused in both modes, including
    // levels/../game.js, which would land inside.
    const std::vector<Case> cases = {
        {"game.js", app + "/game.js", app + "/game.js"},
        {"levels/one.json", app + "/levels/one.json", app + "/levels/one.json"},
        {"missing.js", app + "/missing.js", remoteRoot + "/missing.js"},
        {"../x", std::nullopt, std::nullopt},
        {"/etc/passwd", std::nullopt, std::nullopt},
        {"a/../../x", std::nullopt, std::nullopt},
        {"levels/../game.js", std::nullopt, std::nullopt},
        {"outside/passwd", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(VividCanvas::pathForResource(c.path), c.local) << c.path;
    testkit::LogCapture log;
    // load2 records the remote root that pathForResource uses afterwards.
    canvas->load2("missing.js", remoteRoot);
    for (const auto& c : cases) EXPECT_EQ(VividCanvas::pathForResource(c.path), c.remote) << c.path;
    // Without an application there is no folder to find anything in.
    controller->getWebView()->setConfig(nullptr);
    EXPECT_EQ(VividCanvas::pathForResource("game.js"), std::nullopt);
}

TEST_F(VividCanvasTest, RemoteScriptsRunFromTheirAddressAndFailuresRunNothing) {
    testkit::LoopbackServer server;
    server.reply("/r/game.js", testkit::CannedReply(200, "var remote = 'fetched';\nthrow new Error('late');"));
    server.reply("/r/gone.js", testkit::CannedReply(404, "var remote = 'error page';"));
    server.reply("/r/stall.js", testkit::CannedReply(200, "var remote = 'stalled';").stallingAfter(5));
    // canvasScriptTimeout is lowered so the stalling reply is given up on.
    platform::Settings::shared().replace({{"canvasScriptTimeout", 1}});
    const std::string root = server.url("/r");
    writeAppFile("local.js", "var local = 'here';");
    const auto canvas = freshCanvas();
    testkit::LogCapture log;

    canvas->load2("gone.js", root);
    canvas->loadScriptAtPath("stall.js");
    canvas->loadScriptAtPath("../r/game.js");
    EXPECT_EQ(evaluate(*canvas, "typeof remote"), "undefined");
    // A 404 body does not run, the stalled script does not run, and "../r/game.js" is refused
    // before any request, so only two requests reach the server.
    EXPECT_EQ(server.requests().size(), 2u);

    // A file of the application comes from its folder even with a remote root.
    canvas->loadScriptAtPath("local.js");
    EXPECT_EQ(evaluate(*canvas, "local"), "here");
    canvas->loadScriptAtPath("game.js");
    EXPECT_EQ(evaluate(*canvas, "remote"), "fetched");
    // The script runs from its remote address, so its line-2 error is logged under the full remote
    // URL.
    EXPECT_TRUE(log.contains("sourceURL: " + root + "/game.js line: 2"));
}

TEST_F(VividCanvasTest, TheAccelerometerCommandOfTheActiveWebViewSamplesForTheCanvas) {
    // A stand-in for the device command, which lives in another subsystem.
    struct Recorder : VantoroCommand {
        void start(const Arguments& arguments, const Options& options) { calls.push_back({"start", arguments, options}); }
        void stop(const Arguments& arguments, const Options& options) { calls.push_back({"stop", arguments, options}); }
        struct Call {
            std::string method;
            Arguments arguments;
            Options options;
        };
        std::vector<Call> calls;
    };
    // Registered under the device command's name, so the web view's instance of that command is a
    // Recorder.
    CommandRegistry::registerClass<Recorder>("VantoroAccelerometer",
                                             {{"start", &Recorder::start}, {"stop", &Recorder::stop}});
    const auto canvas = freshCanvas();
    // startAccel passes the frequency string both as the single argument and as the "frequency"
    // option.
    canvas->startAccel("50");
    // stopAccel passes no arguments and an empty options object.
    canvas->stopAccel();
    const auto recorder =
        std::dynamic_pointer_cast<Recorder>(controller->getWebView()->getCommandInstance("VantoroAccelerometer"));
    ASSERT_TRUE(recorder);
    ASSERT_EQ(recorder->calls.size(), 2u);
    EXPECT_EQ(recorder->calls[0].arguments.values(), std::vector<std::string>{"50"});
    EXPECT_EQ(recorder->calls[0].options.values(), (nlohmann::json{{"frequency", "50"}}));
    EXPECT_EQ(recorder->calls[1].method, "stop");
    EXPECT_TRUE(recorder->calls[1].arguments.empty());
    EXPECT_EQ(recorder->calls[1].options.values(), nlohmann::json::object());
}

TEST_F(VividCanvasTest, TouchesReachTheTouchDelegateAndNothingElse) {
    struct Delegate : TouchDelegate {
        void touchesBegan(const std::vector<Touch>& touches) override { seen += "began " + std::to_string(touches.size()); }
        void touchesEnded(const std::vector<Touch>&) override { seen += " ended"; }
        void touchesMoved(const std::vector<Touch>& touches) override { seen += " moved " + std::to_string(touches[0].x); }
        std::string seen;
    };
    const auto canvas = freshCanvas();
    canvas->touchesBegan({{1, 2}});  // no delegate: dropped
    const auto delegate = std::make_shared<Delegate>();
    canvas->touchDelegate = delegate;
    canvas->touchesBegan({{1, 2}});
    canvas->touchesMoved({{3, 4}});
    canvas->touchesEnded({{3, 4}});
    // std::to_string prints a float with six decimals, so x = 3 shows as "3.000000".
    EXPECT_EQ(delegate->seen, "began 1 moved 3.000000 ended");
}

TEST_F(VividCanvasTest, ANewHostViewReplacesTheOldBeneathTheWebViewAndFollowsRotation) {
    const auto first = freshCanvas();
    // The second canvas becomes the instance, the first leaves its superview, and the second takes
    // the bottom place among the root view's subviews.
    const auto second = freshCanvas();
    EXPECT_EQ(VividCanvas::instance(), second);
    EXPECT_EQ(first->superview(), nullptr);
    EXPECT_EQ(controller->view()->subviews().front(), second);
    EXPECT_FALSE(VividCanvas::landscapeMode());
    EXPECT_EQ(second->frame().width, platform::ui::mainApplicationFrame().width);
    window->setDeviceOrientation(platform::ui::InterfaceOrientationLandscapeLeft);
    ASSERT_EQ(window->interfaceOrientation(), platform::ui::InterfaceOrientationLandscapeLeft);
    EXPECT_EQ(second->interfaceOrientation(), platform::ui::InterfaceOrientationLandscapeLeft);
    // After rotating to landscape, the canvas's width follows the application frame's height.
    EXPECT_EQ(second->frame().width, platform::ui::mainApplicationFrame().height);
    const auto landscape = freshCanvas();
    // A canvas made while the device is in landscape reports landscape mode, starts hidden and
    // takes the current orientation.
    EXPECT_TRUE(VividCanvas::landscapeMode());
    EXPECT_TRUE(landscape->isHidden());
    EXPECT_EQ(landscape->interfaceOrientation(), platform::ui::InterfaceOrientationLandscapeLeft);
}

}  // namespace
