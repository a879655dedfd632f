/*
 * Unit tests for the master view controller on a headless web engine. Most tests call the
 * fixture's start() and then reach the root view's subviews by index through layer(i), and the web
 * overlays through webLayer(i). ScriptLog records which named web view received which script, so
 * most checks compare lists of those names. The tests cover the twelve-layer container screen, the
 * bundle spinner's animation, the orientation policy table, the order of script injection across
 * overlays, track publishing, redirects, the camera background, and rebuilding the tree after an
 * unload.
 */
#include "MasterViewFixture.h"

#include "core/app/VantoroDelegate.h"
#include "core/bridge/VantoroWebView.h"
#include "core/views/VantoroViewController.h"
#include "platform/device/CameraSource.h"
#include "platform/io/Bundle.h"
#include "platform/runtime/Settings.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Threads.h"
#include "platform/script/ScriptText.h"
#include "platform/ui/Window.h"
#include "platform/web/HeadlessWebEngine.h"
#include "testkit/BuildPaths.h"
#include "testkit/BundleOrientation.h"
#include "testkit/LogCapture.h"
#include "testkit/ScriptHarness.h"
#include "testkit/SolidPicture.h"
#include "testkit/TempDocuments.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

using platform::RunLoop;
using namespace platform::ui;

namespace {

using testkit::useBundleOrientation;

TEST_F(MasterViewTest, BuildsTheContainerScreenWithEveryOverlayHidden) {
    start();
    EXPECT_EQ(VantoroViewController::masterViewController(), controller);
    // The root sits 20 below the top and is 460 high: the 480-high screen less the status strip.
    EXPECT_EQ(root()->frame(), (Rect{0, 20, 320, 460}));
    // The layers keep a fixed order and the indices below name them, so inserting a layer shifts
    // every later check.
    ASSERT_EQ(root()->subviews().size(), 12u);
    EXPECT_EQ(layer(0), controller->getWebView());
    EXPECT_EQ(controller->getWebView()->frame(), (Rect{0, 0, 320, 460}));
    EXPECT_FALSE(controller->getWebView()->isHidden());
    // At start only the main web view at layer 0 is visible; layers 1 to 11 are all hidden.
    for (std::size_t index = 1; index < 12; ++index) EXPECT_TRUE(layer(index)->isHidden()) << "layer " << index;
    // Layers 1 to 3 are web views, the overlays that the injection test names ad, rich and remote.
    for (std::size_t index : {1, 2, 3}) ASSERT_NE(webLayer(index), nullptr) << "layer " << index;

    // Layer 4 is an opaque black backdrop drawn at 0.66 alpha.
    EXPECT_DOUBLE_EQ(layer(4)->alpha(), 0.66);
    EXPECT_EQ(layer(4)->backgroundColor(), (Color{0, 0, 0, 1}));
    auto message = std::dynamic_pointer_cast<Label>(layer(5));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), "HTML5 Manifest Caching\nPlease wait while your webapp is (re)cached.");
    EXPECT_EQ(message->frame(), (Rect{0, 50, 320, 100}));
    // The spinner is centred across the width: (320 - 86) / 2 = 117.
    EXPECT_EQ(layer(6)->frame(), (Rect{117, 156, 86, 84}));
    EXPECT_NE(std::dynamic_pointer_cast<Button>(layer(7)), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<ActivityIndicator>(layer(9)), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<Button>(layer(11)), nullptr);

    const auto push = controller->getPushView();
    ASSERT_NE(push, nullptr);
    // The push web view is 1 by 1 and has no superview, so it is kept out of the hierarchy
    // altogether.
    EXPECT_EQ(push->frame(), (Rect{0, 0, 1, 1}));
    EXPECT_EQ(push->superview(), nullptr) << "the push web view is never on screen";
    EXPECT_TRUE(push->bIsOrvinePush());
    // At start the active web view is the main one, not the push view.
    EXPECT_EQ(controller->getActiveWebView(), controller->getWebView());
}

TEST_F(MasterViewTest, TheUpdateSpinnerCyclesTheEightBundleFrames) {
    const auto bundle = documents.root() / "bundle";
    std::filesystem::create_directories(bundle);
    // Writes eight blank 2-by-2 PNGs named updating_spinner_01 to _08 into a bundle folder;
    // single-digit indices give the two-digit names.
    for (int index = 1; index <= 8; ++index) {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 2, 2);
        const std::string name = "updating_spinner_0" + std::to_string(index) + ".png";
        cairo_surface_write_to_png(surface, (bundle / name).c_str());
        cairo_surface_destroy(surface);
    }
    // Set before start() so the controller builds its spinner from this folder.
    platform::Bundle::setMainResources(bundle);
    start();
    auto spinner = std::dynamic_pointer_cast<ImageView>(layer(6));
    ASSERT_NE(spinner, nullptr);
    ASSERT_EQ(spinner->animationImages().size(), 8u);
    EXPECT_EQ(spinner->animationImages().front(), (bundle / "updating_spinner_01.png").string());
    EXPECT_EQ(spinner->animationImages().back(), (bundle / "updating_spinner_08.png").string());
    // 0.72 s is eight frames at 0.09 s each; a repeat count of 0 cycles without end, as the next
    // test observes.
    EXPECT_DOUBLE_EQ(spinner->animationDuration(), 0.72);
    EXPECT_EQ(spinner->animationRepeatCount(), 0);
}

// The spinner's bytes as drawn now, at its size.
std::string drawnPixels(const ImageView& spinner) {
    // 86 by 84 is the spinner's frame size; a new image surface starts cleared, so the bytes hold
    // only what draw painted.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 86, 84);
    cairo_t* cr = cairo_create(surface);
    spinner.draw(cr);
    cairo_destroy(cr);
    // Flushes before reading the data so that all drawing has reached the buffer.
    cairo_surface_flush(surface);
    const auto* data = reinterpret_cast<const char*>(cairo_image_surface_get_data(surface));
    // Stride times 84 bytes takes every row, padding included, so two drawings compare byte for
    // byte.
    std::string pixels(data, cairo_image_surface_get_stride(surface) * 84);
    cairo_surface_destroy(surface);
    return pixels;
}

// The bundle the build assembles carries the eight frames, and the blocker's spinner shows
// them in turn, forever: every 0.09 s the next frame is drawn.
TEST_F(MasterViewTest, TheBlockerSpinnerAnimatesTheEightFramesOfTheShippedBundle) {
    platform::Bundle::setMainResources(testkit::paths::builtBundle());
    start();
    auto spinner = std::dynamic_pointer_cast<ImageView>(layer(6));
    ASSERT_NE(spinner, nullptr);
    const auto frames = spinner->animationImages();
    ASSERT_EQ(frames.size(), 8u);
    // Each shipped frame must decode as a PNG at the spinner's 86 by 84.
    for (const auto& frame : frames) {
        cairo_surface_t* image = cairo_image_surface_create_from_png(frame.c_str());
        EXPECT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS) << frame;
        EXPECT_EQ(cairo_image_surface_get_width(image), 86) << frame;
        EXPECT_EQ(cairo_image_surface_get_height(image), 84) << frame;
        cairo_surface_destroy(image);
    }

    spinner->startAnimating();
    // Starting half a frame in puts each sample mid-frame: step 9 samples at 0.045 + 9 × 0.09 =
    // 0.855 s, which is 0.135 s into the second cycle, inside frame index 1, matching frames[9 %
    // 8].
    RunLoop::advance(0.045);  // samples in the middle of each frame's time
    std::vector<std::string> shown;
    std::vector<std::string> drawings;
    for (int step = 0; step < 16; ++step) {
        shown.push_back(spinner->displayedImage());
        drawings.push_back(drawnPixels(*spinner));
        RunLoop::advance(0.09);
    }
    for (int step = 0; step < 16; ++step) {
        EXPECT_EQ(shown[step], frames[step % 8]) << "step " << step;
        // The second cycle must draw the same bytes as the first.
        EXPECT_EQ(drawings[step], drawings[step % 8]) << "step " << step;
        // Neighbouring frames differ, including step 15 against step 0, where the cycle wraps from
        // the eighth frame back to the first.
        EXPECT_NE(drawings[step], drawings[(step + 1) % 16]) << "step " << step << " looks like the next one";
    }
    // Guards against every frame drawing nothing, which would still pass the equality checks
    // above.
    EXPECT_NE(drawings[0], std::string(drawings[0].size(), '\0')) << "the frames draw something";
}

TEST_F(MasterViewTest, OrientationPolicy) {
    struct Case {
        const char* what;
        bool startup;
        bool testContainer;
        const char* bundleOrientation;
        const char* fixed;  // given to setRotateOrientation, or nullptr
        bool autoRotate;
        int expectedMask;
        std::vector<int> allowed;
    };
    // A capitalised 'Portrait' keeps the mask of 'any' while fixedOrientation still reads it as
    // given; at start-up the bundle's key decides over the fixed orientation, no key counts as
    // portrait, and for a test container the fixed orientation holds.
    const Case cases[] = {
        {"created: any orientation", false, false, "", nullptr, true, 30, {1, 2, 3, 4}},
        {"no autorotation: none", false, false, "", nullptr, false, 30, {}},
        {"fixed portrait wins over autorotation", false, false, "", "portrait", true, 2, {1, 2}},
        {"fixed landscape wins over no autorotation", false, false, "", "landscape", false, 24, {3, 4}},
        {"any again", false, false, "", "any", true, 30, {1, 2, 3, 4}},
        {"another case keeps the mask and follows autorotation", false, false, "", "Portrait", true, 30,
         {1, 2, 3, 4}},
        {"another case without autorotation", false, false, "", "Portrait", false, 30, {}},
        {"start-up: a landscape bundle", true, false, "UIInterfaceOrientationLandscapeLeft", "portrait", true, 24,
         {3, 4}},
        {"start-up: a portrait bundle", true, false, "UIInterfaceOrientationPortrait", "landscape", true, 2, {1, 2}},
        {"start-up: no key is portrait", true, false, "", nullptr, true, 2, {1, 2}},
        {"start-up for the login screen: the policy", true, true, "UIInterfaceOrientationLandscapeLeft", "portrait",
         true, 2, {1, 2}},
    };
    for (const auto& c : cases) {
        // Each case writes its bundle orientation under a folder named after the case, so the
        // cases do not share one.
        useBundleOrientation(documents.root() / c.what, c.bundleOrientation);
        auto subject = std::make_shared<VantoroViewController>();
        // The delegate flags are set before setRotateOrientation and setAutoRotate, and both
        // queries come after all of them.
        delegate.bStartup = c.startup;
        delegate.isTestContainer = c.testContainer;
        if (c.fixed) subject->setRotateOrientation(c.fixed);
        subject->setAutoRotate(c.autoRotate);
        EXPECT_EQ(subject->supportedInterfaceOrientations(), c.expectedMask) << c.what;
        std::vector<int> allowed;
        // Probes orientations 1 to 4 and collects those the controller would rotate to; with
        // autorotation off the list is empty even when the mask is full.
        for (int orientation = 1; orientation <= 4; ++orientation) {
            if (subject->shouldAutorotateToInterfaceOrientation(orientation)) allowed.push_back(orientation);
        }
        EXPECT_EQ(allowed, c.allowed) << c.what;
        // fixedOrientation holds the given string as it was, letter case included, or any when
        // none was given.
        EXPECT_EQ(subject->fixedOrientation, c.fixed ? c.fixed : "any") << c.what;
    }
}

TEST_F(MasterViewTest, RotationsAreReportedToThePageWithSixDecimals) {
    start();
    ScriptLog log;
    log.watch(controller->getWebView(), "main");
    struct Step {
        int device;
        const char* script;
    };
    const Step steps[] = {
        {InterfaceOrientationLandscapeLeft, "Vantoro.device.setOrientation(90.000000);"},
        {InterfaceOrientationLandscapeRight, "Vantoro.device.setOrientation(-90.000000);"},
        {InterfaceOrientationPortraitUpsideDown, "Vantoro.device.setOrientation(180.000000);"},
        {InterfaceOrientationPortrait, "Vantoro.device.setOrientation(0.000000);"},
    };
    // Each device rotation must send exactly one script to the main view, with the angle printed
    // to six decimals: landscape left 90, landscape right -90, upside down 180, portrait 0.
    for (const auto& step : steps) {
        window->setDeviceOrientation(step.device);
        EXPECT_EQ(window->interfaceOrientation(), step.device);
        EXPECT_EQ(log.viewsThatGot(step.script), (std::vector<std::string>{"main"})) << step.script;
    }
    // The total confirms that no rotation sent a second report.
    EXPECT_EQ(log.entries.size(), 4u) << "one report per rotation";
}

TEST_F(MasterViewTest, AFixedOrientationTurnsTheScreenBackAtOnce) {
    start();
    window->setDeviceOrientation(InterfaceOrientationLandscapeLeft);
    ASSERT_EQ(window->interfaceOrientation(), InterfaceOrientationLandscapeLeft);
    // In landscape the main web view is 480 wide and 300 high: 320 less the 20-point strip.
    EXPECT_EQ(controller->getWebView()->frame(), (Rect{0, 0, 480, 300})) << "the main web view follows the screen";

    ScriptLog log;
    log.watch(controller->getWebView(), "main");
    controller->setRotateOrientation("portrait");
    // A fixed portrait turns the interface at once, with no new device rotation, and reports 0 to
    // the page a single time.
    EXPECT_EQ(window->interfaceOrientation(), InterfaceOrientationPortrait);
    EXPECT_EQ(log.viewsThatGot("Vantoro.device.setOrientation(0.000000);").size(), 1u);
    EXPECT_EQ(controller->getWebView()->frame(), (Rect{0, 0, 320, 460}));

    // Releasing the lock with any returns the interface to the orientation the device last
    // reported.
    controller->setRotateOrientation("any");
    EXPECT_EQ(window->interfaceOrientation(), InterfaceOrientationLandscapeLeft) << "back to the device's";
}

TEST_F(MasterViewTest, InjectionReachesVisibleOverlaysFirstThenAlwaysTheMainPage) {
    start();
    ScriptLog log;
    log.watch(webLayer(0), "main");
    log.watch(webLayer(1), "ad");
    log.watch(webLayer(2), "rich");
    log.watch(webLayer(3), "remote");
    const std::string script = "var ev = document.createEvent('Events');ev.initEvent('vantoro.device.remote.close',"
                               "true,true);document.dispatchEvent(ev);";

    // With every overlay hidden, the event reaches only the main page.
    controller->fireEvent("vantoro.device.remote.close");
    EXPECT_EQ(log.viewsThatGot(script), (std::vector<std::string>{"main"}));

    webLayer(2)->setHidden(false);
    controller->fireEvent("vantoro.device.remote.close");
    // The log accumulates across calls: the second event reaches the visible rich overlay first,
    // then the main page.
    EXPECT_EQ(log.viewsThatGot(script), (std::vector<std::string>{"main", "rich", "main"}));

    webLayer(3)->setHidden(false);
    webLayer(1)->setHidden(false);
    // After popWebView, with ad and remote also shown, injection reaches rich and remote but not
    // ad, and reaches the main page last.
    controller->popWebView();
    controller->internalInjectJS("x = 1;");
    EXPECT_EQ(log.viewsThatGot("x = 1;"), (std::vector<std::string>{"rich", "remote", "main"}))
        << "the ad page hears nothing; the main page hears even when hidden";
}

TEST_F(MasterViewTest, FireEventFromAWorkerThreadRunsOnTheMainThread) {
    start();
    ScriptLog log;
    log.watch(controller->getWebView(), "main");
    // The script the log must see for an event that carries no fields.
    const std::string script = platform::EventScript::fieldless("vantoro.player.stop");
    // fireEvent runs on a detached worker thread, and the test waits in real time for the script
    // to reach the main view.
    platform::Threads::detach([] { VantoroViewController::masterViewController()->fireEvent("vantoro.player.stop"); },
                              "player");
    ASSERT_TRUE(RunLoop::pumpUntilRealTime([&] { return !log.viewsThatGot(script).empty(); }, 60));
    // Entries are read under the log's own mutex.
    std::lock_guard lock(log.mutex);
    ASSERT_EQ(log.entries.size(), 1u);
    // The script was delivered on the main thread even though fireEvent was called from the
    // worker.
    EXPECT_TRUE(log.entries.front().onMainThread);
}

TEST_F(MasterViewTest, PlayingTrackScriptCarriesHostileTitlesIntact) {
    start();
    ScriptLog log;
    log.watch(controller->getWebView(), "main");
    // The values carry quotes, backslashes, line breaks, a closing script tag, U+2028 and U+2029,
    // and text shaped to end a string literal and call alert.
    const PlayingTrack tracks[] = {
        {"1", "AC/DC", "It's \"Live\"", "Back\\slash", "http://x/a.jpg?b='c'"},
        {"2", "Line\nbreak\r", "\"};alert(1);var z={a:\"", "</script><script>alert(2)</script>", "\u2028\u2029"},
        {"3", "Ünïcødé ✓", "", "", ""},
    };
    for (const auto& track : tracks) {
        controller->updateTrackInfo(&track);
        // A fresh script harness for each track, holding an empty Vantoro object for the published
        // script to fill.
        testkit::ScriptHarness page;
        page.evaluate("var Vantoro = {};");
        const auto result = page.evaluate(controller->getTrackInfo());
        ASSERT_FALSE(result.threw) << result.text;
        const auto published = page.global("Vantoro")["playingtrack"];
        EXPECT_EQ(published["artist"], track.artist);
        EXPECT_EQ(published["title"], track.title);
        EXPECT_EQ(published["album"], track.album);
        EXPECT_EQ(published["imageurl"], track.imageurl);
        // Each published track fires exactly one track change event.
        ASSERT_EQ(page.events().size(), 1u);
        EXPECT_EQ(page.events().front().name, "vantoro.player.track.change");
        EXPECT_TRUE(page.logs().empty()) << "no script of the title ran";
    }
    // One script per track reached the main web view.
    EXPECT_EQ(log.entries.size(), 3u);
}

TEST_F(MasterViewTest, TheSameTrackIsPublishedOnceShoutcastEveryTime) {
    start();
    ScriptLog log;
    log.watch(controller->getWebView(), "main");
    // Nothing is published before the first track arrives.
    EXPECT_EQ(controller->getTrackInfo(), "");
    const PlayingTrack first{"guid-1", "A", "One", "", ""};
    const PlayingTrack second{"guid-2", "B", "Two", "", ""};
    const PlayingTrack noId{"", "C", "Three", "", ""};

    controller->updateTrackInfo(nullptr);
    controller->updateTrackInfo(&noId);
    controller->updateTrackInfo(&first);
    controller->updateTrackInfo(&first);
    // Of the four calls above only the first one with first publishes: a null track and an empty
    // identifier publish nothing, and a repeated identifier is skipped.
    EXPECT_EQ(log.entries.size(), 1u);
    controller->updateTrackInfo(&second);
    EXPECT_EQ(log.entries.size(), 2u);
    // getTrackInfo returns the script most recently published.
    EXPECT_EQ(controller->getTrackInfo(), log.entries.back().script);
    // An empty album is published as an empty string rather than left out.
    EXPECT_NE(controller->getTrackInfo().find("album:\"\""), std::string::npos);

    controller->updateShoutcastInfo(second);
    controller->updateShoutcastInfo(second);
    // Shoutcast updates publish every time, even for a track just seen, so two calls add two
    // entries.
    EXPECT_EQ(log.entries.size(), 4u);
}

TEST_F(MasterViewTest, RedirectLoadsTheAddressInTheMainWebViewOnly) {
    testkit::LogCapture log;
    start();
    webLayer(2)->setHidden(false);
    // The address keeps its query and fragment as given; only the main web view loads it, even
    // with the rich overlay visible, and the address is logged.
    controller->redirect("http://localhost:58888/app/1.0/other.html?x=1#top");
    EXPECT_EQ(controller->getWebView()->headless()->loadedURLs(),
              std::vector<std::string>{"http://localhost:58888/app/1.0/other.html?x=1#top"});
    for (std::size_t index : {1, 2, 3}) EXPECT_TRUE(webLayer(index)->headless()->loadedURLs().empty()) << index;
    EXPECT_TRUE(log.contains("http://localhost:58888/app/1.0/other.html?x=1#top"));

    controller->unloadView();
    // unloadView has dropped the main web view; the test passes as long as this call returns.
    controller->redirect("http://localhost:58888/app/1.0/late.html");  // no main web view: nothing to load
}

TEST_F(MasterViewTest, TheCameraBackgroundMovesTheMainPageOnce) {
    start();
    const Rect before = controller->getWebView()->frame();
    controller->showCamera();
    controller->showCamera();
    // The frame rises 20 to cover the status strip and grows to the full 480; the second
    // showCamera leaves it there rather than moving it again.
    EXPECT_EQ(controller->getWebView()->frame(), (Rect{0, -20, 320, 480}));
    controller->hideCamera();
    controller->hideCamera();
    // Two hides bring back the original frame, not a frame moved twice.
    EXPECT_EQ(controller->getWebView()->frame(), before);
}

TEST_F(MasterViewTest, TheCameraPictureLiesBelowThePageWhileShown) {
    // A camera that sees one grey picture.
    const auto picture = documents.root() / "grey.png";
    // A 2 by 1 picture of mid grey: 0.5 is stored as 128 per channel, which gives six bytes for
    // two RGB pixels.
    ASSERT_TRUE(testkit::writeSolidPicture(picture, 0.5, 0.5, 0.5, 2, 1));
    platform::Settings::shared().replace({{"device.camera.images", {picture.string()}}});

    start();
    const auto root = controller->view();
    const std::size_t views = root->subviews().size();
    controller->showCamera();
    ASSERT_EQ(root->subviews().size(), views + 1);
    // The camera view goes in at the front of the subviews, so it is drawn beneath every other
    // view.
    const auto camera = std::dynamic_pointer_cast<FrameView>(root->subviews().front());
    ASSERT_NE(camera, nullptr) << "the picture lies below every other view";
    EXPECT_EQ(camera->frame(), (Rect{0, -20, 320, 480})) << "the whole screen, status bar included";
    EXPECT_DOUBLE_EQ(camera->scaleY(), 1.24824);
    EXPECT_EQ(camera->image(), (RgbImage{2, 1, {128, 128, 128, 128, 128, 128}}));

    controller->hideCamera();
    EXPECT_EQ(root->subviews().size(), views);
    EXPECT_EQ(camera->superview(), nullptr);
    // Hiding the camera also stops the shared camera source.
    EXPECT_FALSE(platform::device::CameraSource::shared().isRunning());
    // Clears the camera setting so later tests see no pictures.
    platform::Settings::shared().replace(nlohmann::json::object());
}

TEST_F(MasterViewTest, AnUnloadedTreeIsRebuiltAsItWas) {
    start();
    controller->getWebView()->loadURL("http://localhost:58888/app/1.0/index.html");
    webLayer(2)->setHidden(false);
    // The delegate's webView follows its viewController, so it tracks the controller's main web
    // view through the unload.
    delegate.viewController = controller;
    EXPECT_EQ(delegate.webView(), controller->getWebView());

    controller->unloadView();
    EXPECT_EQ(controller->getWebView(), nullptr);
    EXPECT_EQ(delegate.webView(), nullptr) << "the delegate's main web view is the controller's";
    // Setting the controller as root again rebuilds the unloaded tree.
    window->setRootViewController(controller);
    EXPECT_NE(delegate.webView(), nullptr);
    EXPECT_EQ(delegate.webView(), controller->getWebView()) << "the rebuilt one";
    EXPECT_FALSE(webLayer(2)->isHidden()) << "the rich overlay was visible";
    EXPECT_TRUE(webLayer(3)->isHidden());
    const auto& loaded = controller->getWebView()->headless()->loadedURLs();
    // The rebuilt main web view loads the address the old one had, and loads it once.
    EXPECT_EQ(loaded, (std::vector<std::string>{"http://localhost:58888/app/1.0/index.html"}));
    controller->didReceiveMemoryWarning();
    EXPECT_TRUE(controller->isViewLoaded()) << "memory warnings are ignored";
}

}  // namespace
