#include "services/ServiceCommands.h"
#include "services/media/VantoroCamera.h"

#include "core/app/VantoroDelegate.h"
#include "core/bridge/VantoroWebView.h"
#include "core/views/VantoroViewController.h"
#include "platform/device/CameraSource.h"
#include "platform/io/Files.h"
#include "platform/io/UserDefaults.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Settings.h"
#include "platform/ui/Image.h"
#include "platform/ui/Window.h"
#include "platform/web/HeadlessWebEngine.h"
#include "testkit/BridgeAddress.h"
#include "testkit/HarnessWebView.h"
#include "testkit/ScriptHarness.h"
#include "testkit/TempDocuments.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <functional>

using json = nlohmann::json;
using platform::RunLoop;
using platform::device::ImagePicker;
using platform::ui::Button;

namespace {

// A picture with detail, so that the JPEG quality shows in the bytes.
void writeGradient(const std::filesystem::path& file, int width, int height) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, width, height);
    cairo_pattern_add_color_stop_rgb(gradient, 0, 1, 0.2, 0);
    cairo_pattern_add_color_stop_rgb(gradient, 0.5, 0.1, 0.9, 0.3);
    cairo_pattern_add_color_stop_rgb(gradient, 1, 0, 0.1, 1);
    cairo_set_source(cr, gradient);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_arc(cr, width / 2.0, height / 2.0, height / 4.0, 0, 6.3);
    cairo_fill(cr);
    cairo_pattern_destroy(gradient);
    cairo_destroy(cr);
    cairo_surface_write_to_png(surface, file.c_str());
    cairo_surface_destroy(surface);
}

// The camera command in a headless web view whose page is a script harness, with a master
// view controller to show the camera screen; the camera sees a fixture picture.
class VantoroCameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerServiceCommands();
        RunLoop::useVirtualClock(true);
        writeGradient(frameFile, 64, 48);
        useSources({{"device.camera.images", {frameFile.string()}}});
        window = std::make_unique<platform::ui::Window>("tolbin", 320, 480);
        master = VantoroViewController::create();
        window->setRootViewController(master);
        window->show();
        page.evaluate("var Vantoro = { queue: {}, picturelist: [] };");
        webView = testkit::harnessWebView(testkit::harnessConfig(appDirectory), page);
        std::filesystem::create_directories(appDirectory / "_vantoro");
    }
    void TearDown() override {
        webView.reset();
        master.reset();
        window.reset();
        documents.finishWork();
        platform::Settings::shared().replace(json::object());
    }

    void useSources(json settings) {
        settings[ImagePicker::kAlbumSetting] = album.string();
        platform::Settings::shared().replace(settings);
    }

    VantoroCamera& command() { return dynamic_cast<VantoroCamera&>(*webView->getCommandInstance("VantoroCamera")); }

    void call(const std::string& method, const std::vector<std::string>& arguments = {}) {
        EXPECT_FALSE(webView->headless()->simulateNavigation(testkit::bridgeAddress("VantoroCamera", method, arguments)));
        RunLoop::advance(0);
    }

    // The camera screen once it has come back and shows a frame.
    std::shared_ptr<ImagePicker> cameraScreen() {
        RunLoop::advance(0.3);
        return std::dynamic_pointer_cast<ImagePicker>(master->modalViewController());
    }
    std::shared_ptr<Button> button(const std::string& title) {
        const auto screen = master->modalViewController();
        if (!screen) return nullptr;
        for (const auto& view : screen->view()->subviews()) {
            auto found = std::dynamic_pointer_cast<Button>(view);
            if (found && found->currentTitle() == title) return found;
        }
        return nullptr;
    }
    // Opens the camera with these arguments and presses "Take Picture".
    void takePicture(const std::vector<std::string>& arguments, const std::string& method = "takePicture") {
        call(method, arguments);
        ASSERT_NE(cameraScreen(), nullptr);
        const auto take = button(ImagePicker::kTakePicture);
        ASSERT_NE(take, nullptr);
        EXPECT_TRUE(take->tap());
        RunLoop::advance(0);
    }

    std::vector<json> events(const std::string& name) {
        std::vector<json> found;
        for (const auto& event : page.events())
            if (event.name == name) found.push_back(event.fields);
        return found;
    }
    json last(const std::string& name) {
        const auto found = events(name);
        return found.empty() ? json() : found.back();
    }
    json list() { return json::parse(page.evaluate("JSON.stringify(Vantoro.picturelist)").text); }
    std::string stored(const std::string& name) { return platform::Files::readFile(pictures / name).value_or(""); }
    platform::ui::RgbImage frame() { return *platform::device::readRgbImage(frameFile); }

    testkit::TempDocuments documents;
    VantoroDelegate delegate;
    testkit::ScriptHarness page;
    std::filesystem::path frameFile = documents.root() / "frame.png";
    std::filesystem::path album = documents.root() / "album";
    std::filesystem::path appDirectory = documents.documents() / "app" / "1.0";
    std::filesystem::path pictures = appDirectory / "_pictures";
    std::unique_ptr<platform::ui::Window> window;
    std::shared_ptr<VantoroViewController> master;
    std::shared_ptr<VantoroWebView> webView;
};

TEST_F(VantoroCameraTest, QualityOutOfRangeIsSeventyAndPngKeepsTheGivenCase) {
    struct Case {
        std::vector<std::string> arguments;
        std::string file;
        int quality;  // 0: PNG
    };
    const Case cases[] = {
        {{"0", "0", "jpg"}, "picture_001.jpg", 70},
        {{"101", "0", "gif"}, "picture_002.jpg", 70},
        {{"80", "0"}, "picture_003.jpg", 80},
        {{"50", "0", "PNG"}, "picture_001.PNG", 0},  // the first number free with that extension
        {{"50", "0"}, "picture_002.PNG", 0},         // the type stays from the call before
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        takePicture(c.arguments);
        EXPECT_EQ(last("vantoro.camera.picture.add"), json({{"success", true}, {"filename", c.file}}));
        const std::string bytes = stored(c.file);
        if (c.quality > 0) {
            EXPECT_TRUE(bytes == platform::ui::Image::fromRgb(frame()).encodeJpeg(c.quality));
            EXPECT_FALSE(bytes == platform::ui::Image::fromRgb(frame()).encodeJpeg(c.quality == 70 ? 80 : 70));
        } else {
            EXPECT_TRUE(bytes.starts_with("\x89PNG\r\n\x1a\n"));
            EXPECT_EQ(platform::device::readRgbImage(pictures / c.file), frame());
        }
    }
    EXPECT_EQ(list(), json({"picture_001.jpg", "picture_002.jpg", "picture_003.jpg", "picture_001.PNG", "picture_002.PNG"}));
    EXPECT_FALSE(platform::device::CameraSource::shared().isRunning()) << "the camera stops with its screen";
    EXPECT_EQ(master->modalViewController(), nullptr);
}

TEST_F(VantoroCameraTest, TheDefaultQualityIsSeventyEvenForAnEarlyImport) {
    call("importPicture");
    ASSERT_TRUE(command().imagePickerController()->isLibraryShown());
    EXPECT_EQ(master->modalViewController(), nullptr) << "the library is no camera screen";
    EXPECT_TRUE(command().imagePickerController()->chooseFile(frameFile));
    RunLoop::advance(0);
    EXPECT_EQ(last("vantoro.camera.picture.add"), json({{"success", true}, {"filename", "picture_001.jpg"}}));
    EXPECT_TRUE(stored("picture_001.jpg") == platform::ui::Image::fromRgb(frame()).encodeJpeg(70));
    EXPECT_FALSE(std::filesystem::exists(album)) << "imports are not saved to the album";
}

TEST_F(VantoroCameraTest, ASecondCallWhileOpenIsBusyAndACancelAllowsANewPictureAtOnce) {
    call("takePicture", {"70", "0"});
    call("takeFrontPicture");
    call("importPicture");
    EXPECT_EQ(events("vantoro.camera.picture.busy"),
              std::vector<json>(2, json({{"success", false}, {"message", "busy"}})));

    ASSERT_NE(cameraScreen(), nullptr);
    ASSERT_TRUE(button(ImagePicker::kCancel));
    EXPECT_TRUE(button(ImagePicker::kCancel)->tap());
    RunLoop::advance(0);
    EXPECT_EQ(events("vantoro.camera.picture.cancel"), std::vector<json>{json({{"success", false}})});
    EXPECT_EQ(master->modalViewController(), nullptr);

    takePicture({"70", "0"});
    EXPECT_EQ(events("vantoro.camera.picture.busy").size(), 2u);
    EXPECT_EQ(last("vantoro.camera.picture.add"), json({{"success", true}, {"filename", "picture_001.jpg"}}));
}

TEST_F(VantoroCameraTest, ACancelBeforeTheScreenReturnsKeepsItAway) {
    call("takePicture");
    command().imagePickerController()->cancel();
    RunLoop::advance(0.5);
    EXPECT_EQ(master->modalViewController(), nullptr);
    EXPECT_EQ(events("vantoro.camera.picture.cancel").size(), 1u);
}

// Whether the master view is missing at the call or goes before the screen comes back, the
// camera ends as cancelled and the next picture is not refused as busy.
TEST_F(VantoroCameraTest, WithoutAMasterViewTheCameraEndsAsCancelledAndLeavesTheCommandFree) {
    const auto loseMaster = [this] {
        window->setRootViewController(nullptr);
        master.reset();
    };
    const std::function<void()> endings[] = {
        [&] { loseMaster(); call("takePicture"); },
        [&] { call("takePicture"); loseMaster(); },
    };
    std::size_t ended = 0;
    for (const auto& ending : endings) {
        ending();
        RunLoop::advance(0.5);
        EXPECT_EQ(events("vantoro.camera.picture.cancel").size(), ++ended);

        master = VantoroViewController::create();
        window->setRootViewController(master);
        takePicture({"70", "0"});
        EXPECT_TRUE(events("vantoro.camera.picture.busy").empty()) << "still busy after ending " << ended;
        EXPECT_EQ(last("vantoro.camera.picture.add")["success"], true);
    }
}

TEST_F(VantoroCameraTest, MissingSourcesAreReportedAndOpenNothing) {
    struct Case {
        json settings;
        std::string method;
        std::string message;
    };
    const std::string noDevice = (documents.root() / "no-video").string();
    const Case cases[] = {
        {{{"device.camera.images", {frameFile.string()}}}, "takeFrontPicture", "Front camera not supported"},
        {{{"device.camera.device", noDevice}}, "takeFrontPicture", "Front camera not supported"},
        {{{"device.camera.device", noDevice}}, "takePicture", "Camera not supported"},
        {{{ImagePicker::kLibrarySetting, false}}, "importPicture", "Library not supported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " " + c.settings.dump());
        useSources(c.settings);
        call(c.method);
        RunLoop::advance(0.5);
        EXPECT_EQ(last("vantoro.camera.picture.add"), json({{"success", false}, {"message", c.message}}));
        EXPECT_EQ(master->modalViewController(), nullptr);
        const auto picker = command().imagePickerController();
        EXPECT_TRUE(!picker || !picker->isLibraryShown());
    }
    EXPECT_TRUE(events("vantoro.camera.picture.busy").empty()) << "a failed opening leaves the command free";
}

TEST_F(VantoroCameraTest, TheFrontCameraShowsItsOwnFramesAndTheScreenOffersBoth) {
    const auto frontFile = documents.root() / "front.png";
    writeGradient(frontFile, 32, 32);
    useSources({{"device.camera.images", {frameFile.string()}}, {"device.camera.front.images", {frontFile.string()}}});
    call("takeFrontPicture", {"70", "0"});
    const auto screen = cameraScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->currentFrame(), *platform::device::readRgbImage(frontFile));
    ASSERT_TRUE(button("Rear"));
    EXPECT_TRUE(button("Rear")->tap());
    RunLoop::advance(0);
    EXPECT_EQ(screen->currentFrame(), frame());
}

TEST_F(VantoroCameraTest, WithOnlyAFrontCameraTheCameraScreenShowsIt) {
    useSources({{"device.camera.device", (documents.root() / "no-video").string()},
                {"device.camera.front.images", {frameFile.string()}}});
    call("takePicture", {"70", "0"});
    const auto screen = cameraScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->currentFrame(), frame());
    EXPECT_EQ(button("Rear"), nullptr) << "no choice with one camera";
    ASSERT_TRUE(button(ImagePicker::kTakePicture));
    EXPECT_TRUE(button(ImagePicker::kTakePicture)->tap());
    RunLoop::advance(0);
    EXPECT_EQ(last("vantoro.camera.picture.add"), json({{"success", true}, {"filename", "picture_001.jpg"}}));
}

TEST_F(VantoroCameraTest, DeleteTakesOnlyOnePictureNameAndKeepsTheWebFolder) {
    takePicture({"70", "0"});
    takePicture({"70", "0"});
    struct Case {
        std::string argument;
        bool success;
        std::string filename;
    };
    const Case cases[] = {
        {"picture_001.jpg", true, "picture_001.jpg"},
        {"/a/b/picture_002.jpg", true, "picture_002.jpg"},
        {"..", false, ".."},
        {"a/..", false, ".."},
        {"", false, "none"},
        {"picture_009.jpg", false, "picture_009.jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        call("deletePicture", {c.argument});
        EXPECT_EQ(last("vantoro.camera.picture.remove"), json({{"success", c.success}, {"filename", c.filename}}));
    }
    EXPECT_EQ(list(), json::array());
    EXPECT_TRUE(std::filesystem::is_directory(appDirectory / "_vantoro"));
    EXPECT_TRUE(std::filesystem::is_directory(pictures));
    EXPECT_EQ(platform::UserDefaults::standard().dictionaryForKey("app.picture"), json::object());
}

TEST_F(VantoroCameraTest, ClearEmptiesTheFolderAndTheListsAndAReloadSeesWhatIsKept) {
    takePicture({"70", "0"});
    takePicture({"70", "0", "png"});
    EXPECT_EQ(list(), json({"picture_001.jpg", "picture_001.png"}));
    EXPECT_EQ(platform::UserDefaults::standard().dictionaryForKey("app.picture"),
              json({{"picture_001.jpg", {{"file", "picture_001.jpg"}}}, {"picture_001.png", {{"file", "picture_001.png"}}}}));

    // A new page of the same application hears of the pictures at its load.
    testkit::ScriptHarness otherPage;
    auto reloaded = testkit::harnessWebView(testkit::harnessConfig(appDirectory), otherPage);
    PageInitScript::State state;
    dynamic_cast<PageInitContributor&>(*reloaded->getCommandInstance("VantoroCamera")).contributePageInit(state, nullptr);
    EXPECT_EQ(state.pictureList, (std::vector<std::string>{"picture_001.jpg", "picture_001.png"}));

    call("clearPictures");
    EXPECT_EQ(last("vantoro.camera.picture.clear"), json({{"success", true}}));
    EXPECT_EQ(list(), json::array());
    EXPECT_TRUE(std::filesystem::is_directory(pictures));
    EXPECT_TRUE(std::filesystem::is_empty(pictures));
    EXPECT_TRUE(std::filesystem::is_directory(appDirectory / "_vantoro"));
    takePicture({"70", "0", "jpg"});
    EXPECT_EQ(list(), json({"picture_001.jpg"}));
}

TEST_F(VantoroCameraTest, TheAlbumGetsThePictureAndKeepsWhatItHad) {
    std::filesystem::create_directories(album);
    ASSERT_TRUE(platform::Files::writeAtomic(album / "picture_001.jpg", "mine"));
    takePicture({"70", "1"});
    EXPECT_EQ(platform::Files::readFile(album / "picture_001.jpg"), "mine");
    EXPECT_TRUE(platform::Files::readFile(album / "picture_001-2.jpg") == stored("picture_001.jpg"));
    takePicture({"70", "0"});
    EXPECT_FALSE(std::filesystem::exists(album / "picture_002.jpg"));
    takePicture({"70"});
    EXPECT_TRUE(std::filesystem::exists(album / "picture_003.jpg")) << "saving is the default";
}

TEST_F(VantoroCameraTest, ACancelledLibraryReportsTheCancel) {
    call("importPicture");
    command().imagePickerController()->cancel();
    RunLoop::advance(0);
    EXPECT_FALSE(command().imagePickerController()->isLibraryShown());
    EXPECT_EQ(events("vantoro.camera.picture.cancel").size(), 1u);
    call("importPicture");
    EXPECT_FALSE(command().imagePickerController()->chooseFile(documents.root() / "missing.png"))
        << "a file without a picture is no choice";
    EXPECT_TRUE(command().imagePickerController()->isLibraryShown());
}

}  // namespace
