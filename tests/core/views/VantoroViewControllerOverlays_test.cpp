/*
 * Drives the master view controller's overlay layers on a headless window. These are the
 * rich-notification page with its splash, spinner, message and close button, the remote-site page,
 * the update and manifest-caching blockers, the full-screen ad, and the barcode reader. The
 * fixture writes 2×2 placeholder pictures into a bundle folder and makes it the main resources. It
 * then builds an AppConfig whose app directory lives under the test documents, starts the
 * controller and hands the config to its main web view. Overlays are reached by layer index, and
 * results that reach the page are read back as script strings captured by ScriptLog.
 */
#include "MasterViewFixture.h"

#include "core/bridge/LocalAddress.h"
#include "core/bridge/VTSNotification.h"
#include "core/config/AppConfig.h"
#include "platform/device/Barcode.h"
#include "platform/io/Bundle.h"
#include "platform/runtime/Threads.h"
#include "platform/script/ScriptText.h"
#include "platform/device/CameraSource.h"
#include "platform/runtime/Settings.h"
#include "testkit/BarcodePicture.h"
#include "testkit/ScriptHarness.h"
#include "testkit/SolidPicture.h"

#include <filesystem>
#include <fstream>

using platform::RunLoop;
using namespace platform::ui;

namespace {

// Every show call gets both rectangles; the tests expect kClosePort in portrait and kCloseLand
// once the window turns to landscape.
const Rect kClosePort{270, 10, 40, 40};
const Rect kCloseLand{430, 10, 40, 40};

class OverlaysTest : public MasterViewTest {
protected:
    // The bundle pictures and the app directory, with its _vantoro subfolder, are created before
    // start(), and the config is passed to the main web view only after it.
    void SetUp() override {
        MasterViewTest::SetUp();
        bundle = documents.root() / "bundle";
        std::filesystem::create_directories(bundle);
        for (const char* name : {"remote_close", "rich_close", "rich_splash_port", "rich_splash_ls"}) {
            testkit::writeSolidPicture(bundle / (std::string(name) + ".png"), 0, 0, 0, 2, 2);
        }
        platform::Bundle::setMainResources(bundle);
        config = std::make_shared<AppConfig>();
        config->appName = "A";
        config->relName = "R";
        config->appDirectory = (documents.documents() / "A" / "R").string();
        // _vantoro is the folder showRemote searches for a named close image; see
        // TheRemoteCloseImage.
        std::filesystem::create_directories(std::filesystem::path(config->appDirectory) / "_vantoro");
        start();
        controller->getWebView()->setConfig(config);
    }

    // Layer indices used throughout: 7 remote close button, 8 rich splash, 9 rich spinner, 10 rich
    // message label, 11 rich close button. Web layers: 1 full-screen ad, 2 rich page, 3 remote
    // page.
    std::shared_ptr<Button> remoteClose() { return std::dynamic_pointer_cast<Button>(layer(7)); }
    std::shared_ptr<Button> richClose() { return std::dynamic_pointer_cast<Button>(layer(11)); }
    std::shared_ptr<ImageView> richSplash() { return std::dynamic_pointer_cast<ImageView>(layer(8)); }
    std::shared_ptr<VantoroWebView> richView() { return webLayer(2); }
    std::shared_ptr<VantoroWebView> remoteView() { return webLayer(3); }

    // The message is fixed at "Hello", which the rectangle test reads back from layer 10. A
    // non-empty url makes the page load that address rather than the richhtml.
    void openRich(std::int64_t id = 7, const std::string& url = "http://example.org/rich") {
        VTSNotification note;
        note.ident = id;
        note.message = "Hello";
        note.richurl = url;
        note.richhtml = "<p>rich</p>";
        controller->showRich(note, config, kClosePort, kCloseLand);
    }
    // Makes the headless page report a finished load, the event the rich splash timing reacts to.
    void pageLoaded(const std::shared_ptr<VantoroWebView>& page) { page->headless()->simulateLoadFinished(); }

    std::filesystem::path bundle;
    std::shared_ptr<AppConfig> config;
};

// Three timings. A page loaded at 0.5 s still leaves the splash up until 2 s. A page loaded at 3 s
// hides it at once. A page that never loads hides it at 25 s.
TEST_F(OverlaysTest, RichSplashTiming) {
    struct Case {
        const char* name;
        double loadAt;  // < 0: the page never loads
        double hiddenAt;
    };
    for (const Case& c : {Case{"page at 0.5 s", 0.5, 2}, Case{"page at 3 s", 3, 3}, Case{"no page", -1, 25}}) {
        SCOPED_TRACE(c.name);
        // opened is re-read on each pass, so time spent in earlier cases is not counted.
        const double opened = RunLoop::now();
        openRich();
        ASSERT_FALSE(richSplash()->isHidden());
        if (c.loadAt >= 0) {
            RunLoop::advance(c.loadAt);
            pageLoaded(richView());
        }
        // Time left until the expected hiding, less 10 ms. For "page at 0.5 s": 2 − 0.5 − 0.01 =
        // 1.49, so the splash must still be up at 1.99 s and gone at 2.01 s. For "page at 3 s": 3
        // − 3 − 0.01 < 0, so nothing is advanced; the splash must still be up right after the load
        // and gone 0.01 s later.
        const double early = c.hiddenAt - (RunLoop::now() - opened) - 0.01;
        if (early > 0) RunLoop::advance(early);
        EXPECT_FALSE(richSplash()->isHidden());
        RunLoop::advance(early > 0 ? 0.02 : 0.01);
        EXPECT_TRUE(richSplash()->isHidden());
        EXPECT_FALSE(richView()->isHidden()) << "the page and its close button stay";
        EXPECT_FALSE(richClose()->isHidden());
        // Closing clears the overlay so the next case opens it fresh.
        controller->onRichClose();
    }
}

TEST_F(OverlaysTest, ARichSplashHearsOnlyTheTimersOfItsOwnOpening) {
    openRich(1);
    RunLoop::advance(1);
    controller->onRichClose();
    openRich(2);  // opened at 1 s; the first opening's 25 s timer would fire at 25 s
    RunLoop::advance(24.5);
    EXPECT_FALSE(richSplash()->isHidden());
    RunLoop::advance(1);
    EXPECT_TRUE(richSplash()->isHidden());
}

// Each row gives the expected frames of splash, spinner and message, first in portrait and then
// after a turn to landscape left. tabletLayout is set before opening so the opening uses that
// row's layout.
TEST_F(OverlaysTest, RichRectanglesOfPhoneAndTabletAndTheirRotation) {
    struct Row {
        bool tablet;
        Rect splash, spinner, message;
        Rect splashLand, spinnerLand, messageLand;
    };
    const Row rows[] = {
        {false, {0, 0, 320, 544}, {142, 212, 36, 36}, {14, 71, 292, 100},
         {-44, 0, 544, 300}, {222, 132, 36, 36}, {49, 22, 384, 80}},
        {true, {0, 0, 768, 1004}, {360, 478, 48, 48}, {116, 208, 536, 124},
         {0, 0, 1024, 748}, {488, 350, 48, 48}, {245, 128, 533, 122}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.tablet ? "tablet" : "phone");
        controller->tabletLayout = row.tablet;
        // The previous row ended in landscape, so each row starts by returning to portrait.
        window->setDeviceOrientation(InterfaceOrientationPortrait);
        openRich();
        EXPECT_EQ(layer(8)->frame(), row.splash);
        EXPECT_EQ(layer(9)->frame(), row.spinner);
        EXPECT_EQ(layer(10)->frame(), row.message);
        EXPECT_EQ(richClose()->frame(), kClosePort);
        EXPECT_EQ(std::dynamic_pointer_cast<Label>(layer(10))->text(), "Hello");

        window->setDeviceOrientation(InterfaceOrientationLandscapeLeft);
        EXPECT_EQ(layer(8)->frame(), row.splashLand);
        EXPECT_EQ(layer(9)->frame(), row.spinnerLand);
        EXPECT_EQ(layer(10)->frame(), row.messageLand);
        EXPECT_EQ(richClose()->frame(), kCloseLand);
        // After the turn, the phone's splash switches to the landscape picture rich_splash_ls.png.
        if (!row.tablet) {
            EXPECT_EQ(richSplash()->image(), (bundle / "rich_splash_ls.png").string());
        }
        controller->onRichClose();
    }
}

// With no rich URL, the html is written to rich_message_index.html in the app directory. It is
// served at localRoot() + "/A/R/…", taken from the config's app and release names. Closing deletes
// the file, clears bRichShowing and sends the close event with success=true and the id as a quoted
// string to the main view only.
TEST_F(OverlaysTest, RichHtmlIsServedFromTheLocalServerAndItsFileGoesOnClose) {
    ScriptLog log;
    log.watch(controller->getWebView(), "main");
    // The empty url is what makes the controller fall back to richhtml.
    openRich(42, "");
    const auto file = std::filesystem::path(config->appDirectory) / "rich_message_index.html";
    ASSERT_EQ(richView()->headless()->loadedURLs().back(), localRoot() + "/A/R/rich_message_index.html");
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "<p>rich</p>");

    controller->onRichClose();
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(controller->bRichShowing);
    EXPECT_EQ(log.viewsThatGot("var e = document.createEvent('Events');e.initEvent('vantoro.notification.push.rich.close',"
                               "true,true);e.success=true;e.id='42';document.dispatchEvent(e);"),
              (std::vector<std::string>{"main"}));

    // A default-constructed notification still writes the file, with zero bytes.
    VTSNotification empty;
    controller->showRich(empty, config, kClosePort, kCloseLand);
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
}

TEST_F(OverlaysTest, OnlyWebAddressesOpenInTheOverlays) {
    // A javascript:, a file: and a custom-scheme address. None of them opens either overlay, and
    // bRichShowing stays false.
    for (const char* address : {"javascript:alert(1)", "file:///etc/passwd", "vantoro://VantoroDevice.x"}) {
        controller->showRemote(address, config, kClosePort, kCloseLand, "close.png");
        EXPECT_TRUE(remoteView()->isHidden()) << address;
        openRich(1, address);
        EXPECT_TRUE(richView()->isHidden()) << address;
        EXPECT_FALSE(controller->bRichShowing);
    }
}

// A name is looked up under _vantoro. A missing file falls back to the bundle's remote_close.png.
// So does "../outside.png", even though that file exists one folder up, because the name climbs
// out of _vantoro.
TEST_F(OverlaysTest, TheRemoteCloseImage) {
    const auto own = std::filesystem::path(config->appDirectory) / "_vantoro" / "mine.png";
    testkit::writeSolidPicture(own, 1, 1, 1, 2, 2);
    testkit::writeSolidPicture(std::filesystem::path(config->appDirectory) / "outside.png", 1, 1, 1, 2, 2);
    const std::pair<const char*, std::string> cases[] = {
        {"mine.png", own.string()},
        {"missing.png", (bundle / "remote_close.png").string()},
        {"../outside.png", (bundle / "remote_close.png").string()},
    };
    // showRemote is called again without hiding, so each pass checks the image set by the latest
    // call.
    for (const auto& [name, image] : cases) {
        controller->showRemote("http://example.org/", config, kClosePort, kCloseLand, name);
        EXPECT_EQ(remoteClose()->currentImage(), image) << name;
    }
    EXPECT_EQ(remoteView()->config(), config);
    EXPECT_EQ(remoteClose()->frame(), kClosePort);
}

TEST_F(OverlaysTest, HidingTheRemoteSite) {
    ScriptLog log;
    log.watch(controller->getWebView(), "main");
    const std::string closed = platform::EventScript::fieldless("vantoro.device.remote.close");

    // With nothing open, hideRemote sends no close event; pump(0) first runs any queued work, so
    // an event would have shown up in the log.
    controller->hideRemote();
    RunLoop::pump(0);
    EXPECT_TRUE(log.viewsThatGot(closed).empty()) << "nothing was open";

    controller->showRemote("http://example.org/", config, kClosePort, kCloseLand, "x.png");
    // hideRemote is called from a detached worker thread. The test waits up to 60 s of real time
    // for the close event, then expects both parts hidden and the page replaced by HTML based at
    // about:blank.
    platform::Threads::detach([] { VantoroViewController::masterViewController()->hideRemote(); }, "worker");
    ASSERT_TRUE(RunLoop::pumpUntilRealTime([&] { return !log.viewsThatGot(closed).empty(); }, 60));
    EXPECT_TRUE(remoteView()->isHidden());
    EXPECT_TRUE(remoteClose()->isHidden());
    EXPECT_EQ(remoteView()->headless()->loadedHTML().back().baseURL, "about:blank");
    // The entries are read under the log's mutex; each script is expected to have run on the main
    // thread even though the call came from the worker.
    std::lock_guard lock(log.mutex);
    for (const auto& entry : log.entries) EXPECT_TRUE(entry.onMainThread);
}

TEST_F(OverlaysTest, TheCloseButtonsCloseTheirOverlays) {
    controller->showRemote("http://example.org/", config, kClosePort, kCloseLand, "x.png");
    openRich();
    ASSERT_TRUE(remoteClose()->tap());
    EXPECT_TRUE(remoteView()->isHidden());
    EXPECT_TRUE(remoteClose()->isHidden());
    ASSERT_TRUE(richClose()->tap());
    EXPECT_TRUE(richView()->isHidden());
    EXPECT_FALSE(controller->bRichShowing);
}

// The remote load is still running at 19.9 s and stopped at 20.1 s. The overlay stays open after
// the stop.
TEST_F(OverlaysTest, ARemotePageThatNeverLoadsIsStoppedAfterTwentySeconds) {
    controller->showRemote("http://example.org/", config, kClosePort, kCloseLand, "x.png");
    remoteView()->headless()->simulateLoadStarted();
    RunLoop::advance(19.9);
    EXPECT_TRUE(remoteView()->headless()->isLoading());
    RunLoop::advance(0.2);
    EXPECT_FALSE(remoteView()->headless()->isLoading());
    EXPECT_FALSE(remoteView()->isHidden()) << "a failed page leaves the overlay open";
}

// An update shows layers 4 and 6 and keeps message layer 5 hidden. Manifest caching shows layer 5,
// and in landscape its width equals the application frame's height. endManifestCaching hides all
// three layers.
TEST_F(OverlaysTest, UpdateBlockerAndManifestCaching) {
    controller->showUpdate();
    EXPECT_FALSE(layer(4)->isHidden());
    EXPECT_FALSE(layer(6)->isHidden());
    EXPECT_TRUE(layer(5)->isHidden()) << "no message while updating";
    controller->hideUpdate();
    EXPECT_TRUE(layer(4)->isHidden());
    EXPECT_TRUE(layer(6)->isHidden());

    window->setDeviceOrientation(InterfaceOrientationLandscapeLeft);
    controller->startManifestCaching();
    EXPECT_FALSE(layer(5)->isHidden());
    EXPECT_EQ(layer(5)->frame().width, mainApplicationFrame().height);
    controller->endManifestCaching();
    for (std::size_t index : {4, 5, 6}) EXPECT_TRUE(layer(index)->isHidden()) << index;
}

TEST_F(OverlaysTest, TheFullScreenAdShowsOnlyFilesUnderTheDocumentsFolder) {
    const auto ad = documents.documents() / "ads" / "ad.html";
    std::filesystem::create_directories(ad.parent_path());
    std::ofstream(ad) << "<p>ad</p>";
    std::ofstream(documents.root() / "elsewhere.html") << "x";
    // One path lies outside the documents folder, and the next reaches the same file by climbing
    // out with "..". The ad stays hidden for both.
    controller->showAdFull((documents.root() / "elsewhere.html").string());
    controller->showAdFull((documents.documents() / "ads" / ".." / ".." / "elsewhere.html").string());
    EXPECT_TRUE(webLayer(1)->isHidden());
    controller->showAdFull(ad.string());
    EXPECT_FALSE(webLayer(1)->isHidden());
    EXPECT_EQ(webLayer(1)->headless()->loadedURLs().back(), "file://" + std::filesystem::canonical(ad).string());
    controller->hideAdFull();
    EXPECT_TRUE(webLayer(1)->isHidden());
}

TEST_F(OverlaysTest, ScannedCodesReachThePageIntact) {
    ScriptLog log;
    log.watch(controller->getWebView(), "main");
    // Holds single and double quotes, backslashes, a newline, U+2028 and a closing "')" sequence,
    // so the script's string quoting is exercised.
    const std::string hostile = "it's \\' \"odd\"\n\u2028');alert(1);//";
    controller->imagePickerController({"QR-Code", hostile});
    // Cancelling sends the same event with success false and empty code type and data.
    controller->imagePickerControllerDidCancel();

    testkit::ScriptHarness page;
    std::lock_guard lock(log.mutex);
    ASSERT_EQ(log.entries.size(), 2u);
    // Every logged script must run in ScriptHarness without throwing, and together they must raise
    // exactly the two events, the first carrying the data unchanged.
    for (const auto& entry : log.entries) ASSERT_FALSE(page.evaluate(entry.script).threw) << entry.script;
    ASSERT_EQ(page.events().size(), 2u);
    EXPECT_EQ(page.events()[0].name, "vantoro.device.barcode.scan");
    EXPECT_EQ(page.events()[0].fields["success"], true);
    EXPECT_EQ(page.events()[0].fields["codetype"], "QR-Code");
    EXPECT_EQ(page.events()[0].fields["codedata"], hostile);
    EXPECT_EQ(page.events()[1].fields, (nlohmann::json{{"success", false}, {"codetype", ""}, {"codedata", ""}}));
}

}  // namespace

namespace {

class ReaderTest : public OverlaysTest {
protected:
    // Settings are replaced with an empty object so camera overrides set by a test do not reach
    // later tests.
    void TearDown() override { platform::Settings::shared().replace(nlohmann::json::object()); }

    // The reader screen on top, with its notice (if any) and its Cancel button.
    std::shared_ptr<ViewController> reader() { return controller->modalViewController(); }
    // Both helpers search only the reader's direct subviews. cancelButton returns the first Button
    // or null; notice returns the first Label's text, or "" when there is none.
    std::shared_ptr<Button> cancelButton() {
        for (const auto& view : reader()->view()->subviews()) {
            if (auto button = std::dynamic_pointer_cast<Button>(view)) return button;
        }
        return nullptr;
    }
    std::string notice() {
        for (const auto& view : reader()->view()->subviews()) {
            if (auto label = std::dynamic_pointer_cast<Label>(view)) return label->text();
        }
        return {};
    }
};

TEST_F(ReaderTest, TheFirstCodeSeenGoesToThePageAndTheReaderLeavesShortlyAfter) {
    const auto blank = documents.root() / "blank.png";
    const auto code = documents.root() / "code.png";
    testkit::writeSolidPicture(blank, 1, 1, 1, 64, 48);
    ASSERT_TRUE(testkit::writeBarcodePicture(code, "QRCODE", "it's here"));
    // The camera setting lists a blank picture and then the coded one, so the code turns up only
    // on the second image.
    platform::Settings::shared().replace({{"device.camera.images", {blank.string(), code.string()}}});
    ScriptLog log;
    log.watch(controller->getWebView(), "main");
    // EventScript builds the same text the controller sends, so viewsThatGot can match the script
    // exactly.
    const std::string found = platform::EventScript("vantoro.device.barcode.scan")
                                  .field("success", true)
                                  .field("codetype", "QR-Code")
                                  .field("codedata", "it's here");

    controller->scanBarcode();
    ASSERT_NE(reader(), nullptr);
    EXPECT_EQ(reader()->view()->frame().width, controller->getWebView()->frame().width);
    EXPECT_EQ(reader()->view()->frame().height, controller->getWebView()->frame().height);
    EXPECT_EQ(notice(), "");
    ASSERT_TRUE(RunLoop::pumpUntil([&] { return !log.viewsThatGot(found).empty(); }, 30));
    // Later frames of the same code must not send a second event.
    EXPECT_EQ(log.viewsThatGot(found).size(), 1u) << "one code, one event";
    EXPECT_NE(reader(), nullptr);
    // The reader is still up right after the event and gone 1.6 s later, with the camera stopped.
    RunLoop::advance(1.6);
    EXPECT_EQ(reader(), nullptr);
    EXPECT_FALSE(platform::device::CameraSource::shared().isRunning());
}

TEST_F(ReaderTest, WithoutACameraOnlyCancelWorks) {
    // The camera device points at a path that is never created under the temp root.
    platform::Settings::shared().replace({{"device.camera.device", (documents.root() / "no-video").string()}});
    ScriptLog log;
    log.watch(controller->getWebView(), "main");
    controller->scanBarcode();
    ASSERT_NE(reader(), nullptr);
    EXPECT_EQ(notice(), "No camera");
    ASSERT_NE(cancelButton(), nullptr);
    // Cancel closes the reader and sends the failure event, with empty strings, to the main view
    // only.
    EXPECT_TRUE(cancelButton()->tap());
    EXPECT_EQ(reader(), nullptr);
    EXPECT_EQ(log.viewsThatGot("var e = document.createEvent('Events');e.initEvent('vantoro.device.barcode.scan',"
                               "true,true);e.success=false;e.codetype='';e.codedata='';document.dispatchEvent(e);"),
              (std::vector<std::string>{"main"}));
}

}  // namespace
