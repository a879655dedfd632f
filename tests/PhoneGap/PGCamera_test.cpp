/*
 * Exercises PGCamera's getPicture from the page's script through a simulated camera and library
 * picker. Each test asks for a picture, drives the picker the plugin shows, lets the run loop and
 * the page's timers settle, and reads the answer filed under a tag in the page's answers object.
 * The fixture writes a 120 by 90 gradient PNG that the camera setting serves as its one frame,
 * points the album setting at a folder of its own, and opens the page with a web folder. That lets
 * answers be checked as decoded pictures, as exact encoded bytes or as files in that folder.
 */
#include "PhoneGap/PGCamera.h"
#include "PhoneGapPage.h"
#include "platform/io/Crypto.h"
#include "platform/runtime/Settings.h"
#include "platform/ui/Image.h"
#include "testkit/PngPicture.h"

#include <string>

using nlohmann::json;
using platform::device::ImagePicker;

namespace {

// Size of the camera frame; cases that ask for no usable target size expect an answer of exactly
// this size.
constexpr int kFrameWidth = 120;
constexpr int kFrameHeight = 90;

// A page of an application whose web folder is "web", with a camera that sees one picture and
// an album folder of its own.
class PGCameraTest : public PhoneGapTest {
protected:
    PGCameraTest() {
        // The red channel x * 2 stays within a byte, since x runs only to 119.
        EXPECT_TRUE(testkit::writePngPicture(frameFile, kFrameWidth, kFrameHeight,
                                             [](int x, int) { return testkit::Rgba{std::uint8_t(x * 2), 90, 200, 255}; }));
        platform::Settings::shared().replace(
            {{"device.camera.images", {frameFile.string()}}, {ImagePicker::kAlbumSetting, album.string()}});
        // Created after the settings, so the page's plugins start with the camera and album
        // already in place.
        page = std::make_unique<PhoneGapPage>(PhoneGapPage::Libraries::WithPhoneGap, webFolder);
        page->script.evaluate("var answers = {};");
    }

    void TearDown() override {
        // The page is destroyed before the settings are cleared.
        page.reset();
        platform::Settings::shared().replace(json::object());
        PhoneGapTest::TearDown();
    }

    // Asks for a picture with these options; the answer is filed under tag.
    void getPicture(const std::string& tag, const json& options) {
        // json(tag).dump() turns the tag into a quoted script string, so tags with spaces remain
        // valid keys.
        const auto slot = "answers[" + json(tag).dump() + "]";
        const auto result = page->script.evaluate("navigator.camera.getPicture(function (r) { " + slot +
                                                  " = ['ok', r]; }, function (e) { " + slot + " = ['error', e]; }, " +
                                                  options.dump() + ");");
        // This ASSERT ends only the helper; the calling test goes on.
        ASSERT_FALSE(result.threw) << result.text;
        page->deliverSent();
    }

    std::shared_ptr<PGCamera> camera() {
        return std::dynamic_pointer_cast<PGCamera>(page->view->findCommand(PGCamera::kServiceName));
    }

    // The camera screen comes up and its "Take Picture" is pressed.
    void takePicture() {
        const auto picker = camera()->pickerController();
        ASSERT_NE(picker, nullptr) << "no picker";
        ASSERT_EQ(picker->sourceType(), platform::device::ImagePickerSourceType::Camera);
        // The view is loaded and shown before the shot, because takePicture needs a frame on
        // screen.
        picker->loadView();
        picker->viewDidAppear(false);
        ASSERT_TRUE(picker->takePicture()) << "the camera showed no frame";
        settle();
    }

    void settle() {
        run();
        // advance(0) runs the page callbacks that the answer was delivered to.
        page->script.advance(0);
    }

    json answer(const std::string& tag) { return page->value("answers[" + json(tag).dump() + "]"); }

    // The picture of a Base64 answer.
    platform::ui::Image decoded(const json& answered) {
        EXPECT_EQ(answered[0], "ok") << answered;
        const auto bytes = platform::Crypto::base64Decode(answered[1].get<std::string>());
        EXPECT_TRUE(bytes);
        // value_or keeps the call going after a failed Base64 decode, so the caller's size checks
        // still report the case.
        return platform::ui::Image::decode(bytes.value_or(""), "answer");
    }

    std::filesystem::path frameFile = documents.root() / "frame.png";
    std::filesystem::path album = documents.root() / "album";
    std::filesystem::path webFolder = documents.root() / "web";
    std::unique_ptr<PhoneGapPage> page;
};

TEST_F(PGCameraTest, OptionsShapeTheAnsweredPicture) {
    struct Case {
        const char* name;
        json options;
        int width;
        int height;
    };
    // 40000 by 20 is scaled to the 16384 width limit: 20 * 16384 / 40000 = 8.192, kept as 8; with
    // 2e9 by 2 the scaled height falls below one pixel, and the case expects 1.
    const Case cases[] = {
        {"defaults", json::object(), kFrameWidth, kFrameHeight},
        {"destination out of range reads as Base64", {{"destinationType", 5}}, kFrameWidth, kFrameHeight},
        {"target size", {{"targetWidth", 30}, {"targetHeight", 60}}, 30, 60},
        {"target width only", {{"targetWidth", 100}}, kFrameWidth, kFrameHeight},
        {"target of another kind", {{"targetWidth", true}, {"targetHeight", json::array()}}, kFrameWidth, kFrameHeight},
        {"target beyond the largest picture", {{"targetWidth", 40000}, {"targetHeight", 20}}, 16384, 8},
        {"target far beyond it", {{"targetWidth", 2e9}, {"targetHeight", 2}}, 16384, 1},
    };
    for (const auto& c : cases) {
        getPicture(c.name, c.options);
        takePicture();
        const auto picture = decoded(answer(c.name));
        EXPECT_EQ(picture.width(), c.width) << c.name;
        EXPECT_EQ(picture.height(), c.height) << c.name;
        // Each answer must also drop the picker, so the next getPicture opens a fresh one.
        EXPECT_EQ(camera()->pickerController(), nullptr) << c.name << ": the picker stayed";
    }
}

TEST_F(PGCameraTest, QualityIsHeldToItsRangeAndEncodingOneGivesPng) {
    // The expected bytes come from encoding the same frame file directly, so answers must match
    // byte for byte.
    const auto fromFrame = platform::ui::Image::read(frameFile);
    struct Case {
        const char* name;
        json options;
        std::string expected;
    };
    // A quality outside 0 to 100 is expected to be held to the nearer end, an absent or non-number
    // quality to mean 100, and encodingType 1 to give encodePng's bytes.
    const Case cases[] = {
        {"quality 150", {{"quality", 150}}, fromFrame.encodeJpeg(100)},
        {"quality -5", {{"quality", -5}}, fromFrame.encodeJpeg(0)},
        {"quality absent", json::object(), fromFrame.encodeJpeg(100)},
        {"quality of another kind", {{"quality", json::object()}}, fromFrame.encodeJpeg(100)},
        {"quality 40", {{"quality", 40}}, fromFrame.encodeJpeg(40)},
        {"png", {{"encodingType", 1}}, fromFrame.encodePng()},
    };
    for (const auto& c : cases) {
        getPicture(c.name, c.options);
        takePicture();
        const auto answered = answer(c.name);
        ASSERT_EQ(answered[0], "ok") << c.name << answered;
        EXPECT_EQ(platform::Crypto::base64Decode(answered[1].get<std::string>()), c.expected) << c.name;
    }
    EXPECT_TRUE(platform::Crypto::base64Decode(answer("png")[1].get<std::string>())->starts_with("\x89PNG\r\n\x1a\n"));
}

TEST_F(PGCameraTest, FileAddressesTakeTheFirstFreeNumberedName) {
    // photo_002.jpg exists before any call, so numbering must skip it.
    ASSERT_TRUE(platform::Files::writeAtomic(webFolder / "photo_002.jpg", "kept"));
    const std::string root = page->view->webRoot();
    const std::pair<const char*, json> calls[] = {
        {"first", {{"destinationType", 1}}},
        {"second", {{"destinationType", 1}}},
        {"png", {{"destinationType", 1}, {"encodingType", 1}}},
    };
    for (const auto& [tag, options] : calls) {
        getPicture(tag, options);
        takePicture();
    }
    // The first JPEG takes 001, the second skips the existing 002 and takes 003, and the PNG
    // starts its own count at 001 because a name is taken only together with its extension.
    EXPECT_EQ(answer("first"), json({"ok", root + "/photo_001.jpg"}));
    EXPECT_EQ(answer("second"), json({"ok", root + "/photo_003.jpg"}));
    EXPECT_EQ(answer("png"), json({"ok", root + "/photo_001.png"}));
    EXPECT_EQ(platform::Files::readFile(webFolder / "photo_002.jpg"), "kept");
    // The saved file holds the full-size frame, since no target size was asked.
    const auto stored = platform::ui::Image::read(webFolder / "photo_003.jpg");
    EXPECT_EQ(stored.width(), kFrameWidth);
    EXPECT_EQ(stored.height(), kFrameHeight);
}

TEST_F(PGCameraTest, AFailedWriteAnswersItsErrorText) {
    // A plain file where the web folder should be makes saving fail.
    ASSERT_TRUE(platform::Files::writeAtomic(webFolder, "a file where the folder should be"));
    getPicture("blocked", {{"destinationType", 1}});
    takePicture();
    const auto answered = answer("blocked");
    EXPECT_EQ(answered[0], "error");
    EXPECT_EQ(answered[1], PGCamera::kNotSaved);
}

TEST_F(PGCameraTest, MissingSourcesAndCancelsAnswerTheirTexts) {
    // replace drops the camera images and turns the library off, so no source is available.
    platform::Settings::shared().replace({{ImagePicker::kLibrarySetting, false}});
    getPicture("no camera", json::object());
    // sourceType 0 asks for the library and 2 for the album; 7 is no known source. All of them
    // answer kNoCamera and leave no picker.
    getPicture("no library", {{"sourceType", 0}});
    getPicture("no album", {{"sourceType", 2}});
    getPicture("unknown source", {{"sourceType", 7}});
    for (const char* tag : {"no camera", "no library", "no album", "unknown source"}) {
        EXPECT_EQ(answer(tag), json({"error", PGCamera::kNoCamera})) << tag;
    }
    EXPECT_EQ(camera()->pickerController(), nullptr);

    // The camera comes back, without the album or library settings.
    platform::Settings::shared().replace({{"device.camera.images", {frameFile.string()}}});
    getPicture("cancelled", json::object());
    camera()->pickerController()->cancel();
    settle();
    EXPECT_EQ(answer("cancelled"), json({"error", PGCamera::kNoImage}));
    EXPECT_EQ(camera()->pickerController(), nullptr);

    getPicture("empty frame", json::object());
    const auto picker = camera()->pickerController();
    // An empty RgbImage is handed over as a finished pick and must be answered like a cancel.
    camera()->imagePickerDidFinishPickingImage(*picker, platform::ui::RgbImage{});
    settle();
    EXPECT_EQ(answer("empty frame"), json({"error", PGCamera::kNoImage}));
}

TEST_F(PGCameraTest, TheLibraryAndTheAlbumAnswerTheChosenFile) {
    for (const auto& [tag, source] : {std::pair{"library", 0}, std::pair{"album", 2}}) {
        // The 40 by 40 target applies to a chosen file just as to a camera frame.
        getPicture(tag, {{"sourceType", source}, {"targetWidth", 40}, {"targetHeight", 40}});
        const auto picker = camera()->pickerController();
        ASSERT_NE(picker, nullptr);
        EXPECT_TRUE(picker->isLibraryShown()) << tag;
        EXPECT_FALSE(picker->isLibraryInPopover()) << tag << ": the desktop window is no tablet";
        ASSERT_TRUE(picker->chooseFile(frameFile));
        settle();
        const auto picture = decoded(answer(tag));
        EXPECT_EQ(picture.width(), 40) << tag;
        EXPECT_EQ(picture.height(), 40) << tag;
    }
}

}  // namespace
