#include "PhoneGap/FileRoots.h"
#include "PhoneGap/PGCapture.h"
#include "PhoneGapPage.h"
#include "platform/audio/CaptureSource.h"
#include "platform/media/MediaInfo.h"
#include "platform/runtime/Settings.h"
#include "testkit/PngPicture.h"

#include <cstdlib>
#include <string>

using nlohmann::json;
using platform::device::ImagePicker;

namespace {

constexpr double kWaitSeconds = 60;

// A page whose camera sees one picture, with an album folder of its own.
class PGCaptureTest : public PhoneGapTest {
protected:
    PGCaptureTest() {
        EXPECT_TRUE(testkit::writePngPicture(frameFile, 64, 48, [](int x, int y) {
            return testkit::Rgba{std::uint8_t(x * 4), std::uint8_t(y * 5), 120, 255};
        }));
        withCamera();
        page = std::make_unique<PhoneGapPage>();
        page->script.evaluate("var answers = {};");
    }

    void TearDown() override {
        page.reset();
        platform::Settings::shared().replace(json::object());
        PhoneGapTest::TearDown();
    }

    void withCamera() {
        platform::Settings::shared().replace({{"device.camera.images", {frameFile.string()}},
                                              {ImagePicker::kAlbumSetting, album.string()},
                                              {audio::CaptureSource::kSettingKey, "tone"}});
    }

    // Runs the call in the page; `done` and `failed` stand for its callbacks, filed under tag.
    void call(const std::string& tag, const std::string& script) {
        const auto slot = "answers[" + json(tag).dump() + "]";
        const auto result = page->script.evaluate("(function (done, failed) { " + script + " })(function (r) { " +
                                                  slot + " = ['ok', r]; }, function (e) { " + slot +
                                                  " = ['error', e]; });");
        ASSERT_FALSE(result.threw) << result.text;
        page->deliverSent();
    }

    json answer(const std::string& tag) { return page->value("answers[" + json(tag).dump() + "]"); }

    std::shared_ptr<ImagePicker> shownPicker() {
        const auto capture = std::dynamic_pointer_cast<PGCapture>(page->view->findCommand(PGCapture::kServiceName));
        const auto picker = capture->pickerController();
        EXPECT_NE(picker, nullptr);
        if (picker) {
            picker->loadView();
            picker->viewDidAppear(false);
        }
        return picker;
    }

    void settle(double seconds = 0) {
        run(seconds);
        page->script.advance(0);
    }

    std::filesystem::path frameFile = documents.root() / "frame.png";
    std::filesystem::path album = documents.root() / "album";
    std::unique_ptr<PhoneGapPage> page;
};

TEST_F(PGCaptureTest, CapturedPicturesAreNumberedMediaFilesOfTheAskedType) {
    call("png", "navigator.device.capture.captureImage(done, failed, { mode: 'image/png' });");
    ASSERT_TRUE(shownPicker()->takePicture());
    settle();
    call("jpeg", "navigator.device.capture.captureImage(done, failed, {});");
    ASSERT_TRUE(shownPicker()->takePicture());
    settle();

    const auto folder = FileRoots::temporary();
    const auto png = folder / "photo_001.jpg";
    const auto jpeg = folder / "photo_002.jpg";
    EXPECT_TRUE(platform::Files::readFile(png).value_or("").starts_with("\x89PNG")) << "PNG data under a .jpg name";
    EXPECT_TRUE(platform::Files::readFile(jpeg).value_or("").starts_with("\xFF\xD8")) << "JPEG by default";
    ASSERT_TRUE(page->script.evaluate("answers.png[1][0] instanceof MediaFile && answers.png[1][0].lastModifiedDate instanceof Date").text == "true")
        << answer("png");
    for (const auto& [tag, path, type] : {std::tuple{"png", png, "image/png"}, std::tuple{"jpeg", jpeg, "image/jpeg"}}) {
        const auto file = answer(tag);
        ASSERT_EQ(file[0], "ok") << file;
        ASSERT_EQ(file[1].size(), 1u);
        const auto& media = file[1][0];
        EXPECT_EQ(media["name"], path.filename().string());
        EXPECT_EQ(media["fullPath"], path.string());
        EXPECT_EQ(media["type"], type);
        EXPECT_EQ(media["size"], std::filesystem::file_size(path));
    }
    std::size_t saved = 0;
    for (const auto& entry : std::filesystem::directory_iterator(album)) saved += entry.is_regular_file();
    EXPECT_EQ(saved, 2u) << "both pictures go to the album too";
}

TEST_F(PGCaptureTest, FailuresAnswerTheirCaptureErrorCodes) {
    call("cancel", "navigator.device.capture.captureImage(done, failed);");
    shownPicker()->cancel();
    settle();
    call("empty", "navigator.device.capture.captureImage(done, failed);");
    const auto capture = std::dynamic_pointer_cast<PGCapture>(page->view->findCommand(PGCapture::kServiceName));
    capture->imagePickerDidFinishPickingImage(*capture->pickerController(), platform::ui::RgbImage{});
    settle();
    platform::Settings::shared().replace(json::object());
    call("no camera", "navigator.device.capture.captureImage(done, failed);");
    call("no video camera", "navigator.device.capture.captureVideo(done, failed);");

    const std::pair<const char*, int> expected[] = {{"cancel", 3}, {"empty", 0}, {"no camera", 20}, {"no video camera", 20}};
    for (const auto& [tag, code] : expected) {
        EXPECT_EQ(answer(tag), json({"error", {{"code", code}}})) << tag;
        EXPECT_EQ(page->script.evaluate("answers['" + std::string(tag) + "'][1] instanceof CaptureError").text, "true");
    }
}

TEST_F(PGCaptureTest, SupportedModesFollowTheCamera) {
    const auto modes = [&] {
        call("modes", "PhoneGap.exec(null, null, 'com.phonegap.mediacapture', 'getMediaModes', []);");
        return page->value("[navigator.device.capture.supportedImageModes, navigator.device.capture.supportedVideoModes,"
                           " navigator.device.capture.supportedAudioModes]");
    };
    const json image = {{{"height", 0}, {"width", 0}, {"type", "image/jpeg"}},
                        {{"height", 0}, {"width", 0}, {"type", "image/png"}}};
    const json video = {{{"height", 0}, {"width", 0}, {"type", "video/quicktime"}}};
    EXPECT_EQ(modes(), json({image, video, json::array()}));
    platform::Settings::shared().replace(json::object());
    EXPECT_EQ(modes(), json({json::array(), json::array(), json::array()}));
}

// Files made by the usual tools at test time, in the temporary file system.
TEST_F(PGCaptureTest, FormatDataComesFromTheFileByItsType) {
    const auto folder = FileRoots::temporary();
    const auto make = [&](const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; };
    make("convert -size 30x20 xc:red " + (folder / "p.png").string());
    make("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=10 -t 2 -c:v mjpeg " + (folder / "m.mov").string());
    make("sox -n -r 8000 -b 16 -c 1 " + (folder / "s.wav").string() + " synth 1.5 sine 440");
    ASSERT_TRUE(platform::Files::writeAtomic(folder / "x.unknownkind", "?"));
    const auto outside = documents.root() / "outside.png";
    make("convert -size 5x5 xc:blue " + outside.string());

    const auto formatData = [&](const std::string& tag, const std::filesystem::path& path) {
        call(tag, "new MediaFile({ fullPath: " + json(path.string()).dump() + " }).getFormatData(done, failed);");
        EXPECT_TRUE(platform::RunLoop::pumpUntilRealTime([&] { return page->value("answers['" + tag + "'] !== undefined") == true; },
                                                         kWaitSeconds));
        return answer(tag);
    };
    const auto picture = formatData("png", folder / "p.png");
    EXPECT_EQ(picture, json({"ok", {{"codecs", nullptr}, {"bitrate", 0}, {"height", 20}, {"width", 30}, {"duration", 0}}}));
    const auto movie = formatData("mov", folder / "m.mov");
    ASSERT_EQ(movie[0], "ok") << movie;
    EXPECT_NEAR(movie[1]["duration"].get<double>(), 2.0, 0.15);
    EXPECT_EQ(movie[1]["width"], 160);
    EXPECT_EQ(movie[1]["height"], 120);
    const auto sound = formatData("wav", folder / "s.wav");
    ASSERT_EQ(sound[0], "ok") << sound;
    EXPECT_NEAR(sound[1]["duration"].get<double>(), 1.5, 0.01);
    EXPECT_EQ(sound[1]["bitrate"], 8000 * 16) << "the bit rate the WAV header declares";
    EXPECT_EQ(formatData("unknown", folder / "x.unknownkind"), json({"error", {{"code", 2}}}));
    EXPECT_EQ(formatData("outside", outside), json({"error", {{"code", 2}}}));
}

TEST_F(PGCaptureTest, AMovieRecordedOnTheCameraScreenIsAQuickTimeMediaFile) {
    call("movie", "navigator.device.capture.captureVideo(done, failed);");
    const auto picker = shownPicker();
    ASSERT_EQ(picker->cameraCaptureMode(), platform::device::CameraCaptureMode::Movie);
    picker->toggleRecording();
    ASSERT_TRUE(picker->isRecording());
    settle(1);
    picker->toggleRecording();
    settle();
    const auto movie = answer("movie");
    ASSERT_EQ(movie[0], "ok") << movie;
    const auto path = FileRoots::temporary() / "movie_001.mov";
    EXPECT_EQ(movie[1][0]["fullPath"], path.string());
    EXPECT_EQ(movie[1][0]["type"], "video/quicktime");
    const auto media = platform::media::discoverMedia(path);
    ASSERT_TRUE(media);
    EXPECT_NEAR(media->duration, 1.0, 0.15);
    EXPECT_EQ(media->width, 64);
    EXPECT_EQ(media->height, 48);

    // A picture after the movie: the camera screen is a picture one again.
    call("picture", "navigator.device.capture.captureImage(done, failed);");
    const auto pictures = shownPicker();
    ASSERT_NE(pictures, picker);
    EXPECT_EQ(pictures->cameraCaptureMode(), platform::device::CameraCaptureMode::Photo);
    ASSERT_TRUE(pictures->takePicture());
    settle();
    EXPECT_EQ(answer("picture")[1][0]["name"], "photo_001.jpg");
}

}  // namespace
