/*
 * Exercises PGCapture: pictures and movies taken on the simulated camera screen, format data read
 * from existing files, and sound recorded on the AudioRecorderViewController screen from a tone
 * that the capture source setting supplies. Each test runs a call in the page whose done and
 * failed callbacks file their result under a tag. It then drives the picker or recorder screen the
 * plugin shows and advances virtual time with settle before reading the answer. PGCaptureAudioTest
 * builds on the picture fixture but replaces the settings with only an 880 Hz tone, so its
 * recordings can be checked by length and pitch.
 */
#include "PhoneGap/AudioRecorderViewController.h"
#include "PhoneGap/FileRoots.h"
#include "PhoneGap/PGCapture.h"
#include "PhoneGapPage.h"
#include "platform/audio/CaptureSource.h"
#include "platform/media/MediaInfo.h"
#include "platform/runtime/AudioSession.h"
#include "platform/runtime/Settings.h"
#include "platform/ui/Accessibility.h"
#include "testkit/AudioFixtures.h"
#include "testkit/FileSizeLimit.h"
#include "testkit/LoopbackAudio.h"
#include "testkit/PngPicture.h"

#include <cstdlib>
#include <string>

using nlohmann::json;
using platform::device::ImagePicker;

namespace {

// The format test waits in real time, up to this many seconds, for each answer.
constexpr double kWaitSeconds = 60;

// A page whose camera sees one picture, with an album folder of its own.
class PGCaptureTest : public PhoneGapTest {
protected:
    PGCaptureTest() {
        // A 64 by 48 frame; x * 4 and y * 5 stay within a byte, at most 252 and 235.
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
        // replace swaps the whole settings object, so a later replace without these keys removes
        // the camera, the album and the sound source.
        platform::Settings::shared().replace({{"device.camera.images", {frameFile.string()}},
                                              {ImagePicker::kAlbumSetting, album.string()},
                                              {audio::CaptureSource::kSettingKey, "tone"}});
    }

    // Runs the call in the page; `done` and `failed` stand for its callbacks, filed under tag.
    void call(const std::string& tag, const std::string& script) {
        const auto slot = "answers[" + json(tag).dump() + "]";
        // The script runs inside a function whose done and failed parameters file ['ok', r] or
        // ['error', e] under the tag.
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
        // EXPECT rather than ASSERT, since a fatal gtest assertion cannot be used in a helper that
        // returns a value.
        EXPECT_NE(picker, nullptr);
        if (picker) {
            // Loaded and shown, so that the picker can take a picture.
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

    // Both files land in the temporary root, numbered in capture order whatever type was asked.
    const auto folder = FileRoots::temporary();
    const auto png = folder / "photo_001.jpg";
    const auto jpeg = folder / "photo_002.jpg";
    EXPECT_TRUE(platform::Files::readFile(png).value_or("").starts_with("\x89PNG")) << "PNG data under a .jpg name";
    EXPECT_TRUE(platform::Files::readFile(jpeg).value_or("").starts_with("\xFF\xD8")) << "JPEG by default";
    // The answer must hold real MediaFile objects with a Date, not plain data, so this is checked
    // inside the page.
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
        // The reported size must match the file on disk.
        EXPECT_EQ(media["size"], std::filesystem::file_size(path));
    }
    std::size_t saved = 0;
    // Only regular files in the album folder are counted.
    for (const auto& entry : std::filesystem::directory_iterator(album)) saved += entry.is_regular_file();
    EXPECT_EQ(saved, 2u) << "both pictures go to the album too";
}

TEST_F(PGCaptureTest, FailuresAnswerTheirCaptureErrorCodes) {
    call("cancel", "navigator.device.capture.captureImage(done, failed);");
    shownPicker()->cancel();
    settle();
    call("empty", "navigator.device.capture.captureImage(done, failed);");
    const auto capture = std::dynamic_pointer_cast<PGCapture>(page->view->findCommand(PGCapture::kServiceName));
    // An empty RgbImage is handed over as a finished pick.
    capture->imagePickerDidFinishPickingImage(*capture->pickerController(), platform::ui::RgbImage{});
    settle();
    // Clearing the settings removes the camera, so both captures answer at once, with no picker
    // shown.
    platform::Settings::shared().replace(json::object());
    call("no camera", "navigator.device.capture.captureImage(done, failed);");
    call("no video camera", "navigator.device.capture.captureVideo(done, failed);");

    // The codes each case must answer; the page must also wrap each one in a CaptureError.
    const std::pair<const char*, int> expected[] = {{"cancel", 3}, {"empty", 0}, {"no camera", 20}, {"no video camera", 20}};
    for (const auto& [tag, code] : expected) {
        EXPECT_EQ(answer(tag), json({"error", {{"code", code}}})) << tag;
        EXPECT_EQ(page->script.evaluate("answers['" + std::string(tag) + "'][1] instanceof CaptureError").text, "true");
    }
}

TEST_F(PGCaptureTest, SupportedModesFollowTheCamera) {
    const auto modes = [&] {
        // getMediaModes is sent straight through PhoneGap.exec, and the mode arrays on
        // navigator.device.capture are read afterwards.
        call("modes", "PhoneGap.exec(null, null, 'com.phonegap.mediacapture', 'getMediaModes', []);");
        return page->value("[navigator.device.capture.supportedImageModes, navigator.device.capture.supportedVideoModes,"
                           " navigator.device.capture.supportedAudioModes]");
    };
    const json image = {{{"height", 0}, {"width", 0}, {"type", "image/jpeg"}},
                        {{"height", 0}, {"width", 0}, {"type", "image/png"}}};
    const json video = {{{"height", 0}, {"width", 0}, {"type", "video/quicktime"}}};
    // With a camera there are JPEG and PNG picture modes, one QuickTime movie mode and no sound
    // modes; without one, all three lists are empty.
    EXPECT_EQ(modes(), json({image, video, json::array()}));
    platform::Settings::shared().replace(json::object());
    EXPECT_EQ(modes(), json({json::array(), json::array(), json::array()}));
}

// Files made by the usual tools at test time, in the temporary file system.
TEST_F(PGCaptureTest, FormatDataComesFromTheFileByItsType) {
    const auto folder = FileRoots::temporary();
    // Each tool must exit with 0, so the test needs them installed.
    const auto make = [&](const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; };
    make("convert -size 30x20 xc:red " + (folder / "p.png").string());
    // A 2 s movie of 160 by 120 frames at 10 frames a second.
    make("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=10 -t 2 -c:v mjpeg " + (folder / "m.mov").string());
    // 1.5 s of 8000 Hz 16-bit mono, whose header declares 8000 * 16 = 128000 bits a second.
    make("sox -n -r 8000 -b 16 -c 1 " + (folder / "s.wav").string() + " synth 1.5 sine 440");
    // An extension that maps to no known type.
    ASSERT_TRUE(platform::Files::writeAtomic(folder / "x.unknownkind", "?"));
    // Made outside the temporary folder that holds the other files; it must be refused with the
    // same code as the unknown type.
    const auto outside = documents.root() / "outside.png";
    make("convert -size 5x5 xc:blue " + outside.string());

    const auto formatData = [&](const std::string& tag, const std::filesystem::path& path) {
        call(tag, "new MediaFile(null, " + json(path.string()).dump() + ").getFormatData(done, failed);");
        // Format data is awaited by pumping in real time rather than virtual time, for up to
        // kWaitSeconds.
        EXPECT_TRUE(platform::RunLoop::pumpUntilRealTime([&] { return page->value("answers['" + tag + "'] !== undefined") == true; },
                                                         kWaitSeconds));
        return answer(tag);
    };
    const auto picture = formatData("png", folder / "p.png");
    // A still picture answers its size, with no codecs, bitrate or duration.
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
    // captureVideo opens the camera screen in movie mode.
    ASSERT_EQ(picker->cameraCaptureMode(), platform::device::CameraCaptureMode::Movie);
    picker->toggleRecording();
    ASSERT_TRUE(picker->isRecording());
    // One second of virtual time passes between start and stop.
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
    // The movie's frames take the camera picture's 64 by 48 size.
    EXPECT_EQ(media->width, 64);
    EXPECT_EQ(media->height, 48);

    // A picture after the movie: the camera screen is a picture one again.
    call("picture", "navigator.device.capture.captureImage(done, failed);");
    const auto pictures = shownPicker();
    // A new picker, back in photo mode, is made for the next capture instead of reusing the movie
    // one.
    ASSERT_NE(pictures, picker);
    EXPECT_EQ(pictures->cameraCaptureMode(), platform::device::CameraCaptureMode::Photo);
    ASSERT_TRUE(pictures->takePicture());
    settle();
    // Photo numbering starts at 001, because only a movie has been saved in this test.
    EXPECT_EQ(answer("picture")[1][0]["name"], "photo_001.jpg");
}

}  // namespace

// The sound recorder screen on virtual time, an 880 Hz tone for a microphone.
class PGCaptureAudioTest : public PGCaptureTest {
protected:
    using Post = platform::ui::AccessibilityPost;
    using Notification = platform::ui::AccessibilityNotification;

    // Only the tone source remains, and the accessibility record is emptied, so posted sees only
    // this test's notifications.
    PGCaptureAudioTest() {
        platform::Settings::shared().replace({{audio::CaptureSource::kSettingKey, "tone:880"}});
        platform::ui::clearAccessibilityNotifications();
    }

    std::shared_ptr<PGCapture> capture() {
        return std::dynamic_pointer_cast<PGCapture>(page->view->findCommand(PGCapture::kServiceName));
    }

    // Calls captureAudio; answers[tag] is [kind, value, how many answers came].
    void captureAudio(const std::string& tag, const std::string& options = "{}") {
        const auto slot = "answers[" + json(tag).dump() + "]";
        // n counts the callbacks, so a third element of 2 would show a second answer.
        call(tag, "var n = 0; navigator.device.capture.captureAudio(function (r) { " + slot +
                      " = ['ok', r, ++n]; }, function (e) { " + slot + " = ['error', e, ++n]; }, " + options + ");");
    }

    // The screen the last captureAudio opened, with its view loaded.
    std::shared_ptr<AudioRecorderViewController> openScreen(const std::string& tag, const std::string& options = "{}") {
        captureAudio(tag, options);
        const auto screen = capture()->recorderScreen();
        EXPECT_NE(screen, nullptr);
        // view() loads the screen's view, so its labels and buttons exist.
        if (screen) screen->view();
        return screen;
    }

    bool answered(const std::string& tag) { return page->value("answers[" + json(tag).dump() + "] !== undefined") == true; }

    static Post timedComplete() { return {Notification::Announcement, "timed recording complete"}; }
    // Searches every notification posted since the fixture cleared them.
    static bool posted(const Post& post) {
        return std::ranges::find(platform::ui::postedAccessibilityNotifications(), post) !=
               platform::ui::postedAccessibilityNotifications().end();
    }
};

TEST_F(PGCaptureAudioTest, TimeReadsAsMinutesAndSeconds) {
    // Whole seconds read as minutes and two-digit seconds: 125 is 2 minutes and 5 seconds, "2:05".
    const std::pair<int, const char*> cases[] = {{0, "0:00"}, {5, "0:05"}, {59, "0:59"}, {60, "1:00"}, {125, "2:05"}};
    for (const auto& [seconds, text] : cases) EXPECT_EQ(AudioRecorderViewController::formatTime(seconds), text) << seconds;
}

TEST_F(PGCaptureAudioTest, DoneBeforeRecordingAnswersNoMediaFilesAndFreesThePlugin) {
    const auto screen = openScreen("first");
    // The open screen holds the plugin, and opening it posts a screen change.
    ASSERT_TRUE(capture()->inUse());
    EXPECT_TRUE(posted({Notification::ScreenChanged, ""}));
    EXPECT_EQ(screen->timerLabel()->text(), "0:00");
    EXPECT_EQ(screen->timerLabel()->accessibilityHint(), "recorded time in minutes and seconds");
    EXPECT_EQ(screen->recordButton()->accessibilityLabel(), "toggle audio recording");
    EXPECT_TRUE(screen->recordingView()->isHidden());

    EXPECT_TRUE(screen->doneButton()->tap());
    settle();
    // Done with nothing recorded answers the failed callback once, with code 3.
    EXPECT_EQ(answer("first"), json({"error", {{"code", 3}}, 1}));
    // The number of scripts evaluated so far, kept to show that a second Done sends nothing.
    const auto written = page->view->headless()->evaluatedScripts().size();
    screen->dismissAudioView();  // a second Done
    settle();
    EXPECT_EQ(page->view->headless()->evaluatedScripts().size(), written) << "a second result";
    EXPECT_FALSE(capture()->inUse());

    // Once freed, the plugin opens a new screen for the next call, which has no answer yet.
    const auto next = openScreen("second");
    EXPECT_NE(next, screen);
    EXPECT_TRUE(capture()->inUse());
    EXPECT_FALSE(answered("second"));
}

TEST_F(PGCaptureAudioTest, TheLabelCountsTheRecordingAndDoneWaitsForItsEnd) {
    const auto screen = openScreen("take");
    ASSERT_TRUE(screen->recordButton()->tap());
    EXPECT_FALSE(screen->recordingView()->isHidden());
    EXPECT_FALSE(screen->doneButton()->isEnabled());
    // While recording, the audio session is set to record only; after the stop it goes back to
    // play-and-record.
    EXPECT_EQ(platform::AudioSession::shared().category(), platform::AudioSession::Category::Record);
    settle(5);
    EXPECT_EQ(screen->timerLabel()->text(), "0:05");
    // 5 s plus 120 s makes 125 s, read as "2:05".
    settle(120);
    EXPECT_EQ(screen->timerLabel()->text(), "2:05");
    // Done is disabled while the recorder runs, so the tap fails.
    EXPECT_FALSE(screen->doneButton()->tap()) << "Done while recording";

    ASSERT_TRUE(screen->recordButton()->tap());
    settle();
    EXPECT_TRUE(screen->doneButton()->isEnabled());
    EXPECT_TRUE(screen->recordingView()->isHidden());
    EXPECT_EQ(platform::AudioSession::shared().category(), platform::AudioSession::Category::PlayAndRecord);
    settle(1);
    // The timed-completion announcement is expected only when a duration ends the recording.
    EXPECT_FALSE(posted(timedComplete())) << "stopped by the user";
    EXPECT_FALSE(answered("take")) << "nothing before Done";
    EXPECT_TRUE(screen->doneButton()->tap());
    settle();
    EXPECT_EQ(answer("take")[0], "ok");
}

TEST_F(PGCaptureAudioTest, ATimedRecordingStopsByItselfAndReachesThePageOnDone) {
    const auto screen = openScreen("timed", "{ duration: 10 }");
    ASSERT_TRUE(screen->recordButton()->tap());
    // At 9.9 s of a 10 s duration the recorder still runs; 0.1 s later it has stopped and Done is
    // back.
    settle(9.9);
    EXPECT_TRUE(screen->avRecorder()->isRecording());
    settle(0.1);
    EXPECT_FALSE(screen->avRecorder()->isRecording()) << "not stopped at 10 s";
    EXPECT_TRUE(screen->doneButton()->isEnabled());
    // The announcement is not posted at the stop itself; 0.5 s later it has been.
    EXPECT_FALSE(posted(timedComplete()));
    settle(0.5);
    EXPECT_TRUE(posted(timedComplete()));
    EXPECT_FALSE(answered("timed")) << "nothing before Done";

    EXPECT_TRUE(screen->doneButton()->tap());
    settle();
    const auto result = answer("timed");
    ASSERT_EQ(result[0], "ok") << result;
    ASSERT_EQ(result[1].size(), 1u);
    // A third element of 1 shows that exactly one callback ran.
    EXPECT_EQ(result[2], 1);
    const auto path = FileRoots::temporary() / "audio_001.wav";
    EXPECT_EQ(result[1][0]["fullPath"], path.string());
    EXPECT_EQ(result[1][0]["type"], "audio/wav");
    EXPECT_EQ(result[1][0]["size"], std::filesystem::file_size(path));
    EXPECT_EQ(page->script.evaluate("answers.timed[1][0] instanceof MediaFile && "
                                    "answers.timed[1][0].lastModifiedDate instanceof Date").text,
              "true");

    const auto wav = testkit::readPcmFile(path);
    ASSERT_TRUE(wav);
    // 16-bit mono at 44100 Hz.
    EXPECT_EQ(wav->sampleRate, 44100);
    EXPECT_EQ(wav->channels, 1);
    EXPECT_TRUE(wav->is16Bit);
    // 10 s at 44100 Hz is 441000 frames; the tolerance of 2205 frames is 0.05 s.
    EXPECT_NEAR(static_cast<double>(wav->frames()), 441000.0, 2205.0);
    const auto samples = testkit::toFloat(wav->samples, 1);
    // A Goertzel measure over the first second finds the 880 Hz tone and almost nothing at 440 Hz,
    // so the file holds the configured source.
    EXPECT_GT(testkit::goertzelLevel(samples, 0, 44100, 880, 44100), 0.1);
    EXPECT_LT(testkit::goertzelLevel(samples, 0, 44100, 440, 44100), 0.01);
}

TEST_F(PGCaptureAudioTest, ASecondCaptureWhileOpenIsBusyAndLeavesTheRecordingAlone) {
    const auto screen = openScreen("first");
    ASSERT_TRUE(screen->recordButton()->tap());
    settle(1);
    captureAudio("second");
    settle();
    // The busy call is answered once, with code 1, while the open screen and its recording go on
    // untouched.
    EXPECT_EQ(answer("second"), json({"error", {{"code", 1}}, 1}));
    EXPECT_EQ(capture()->recorderScreen(), screen);
    EXPECT_TRUE(screen->avRecorder()->isRecording());
    EXPECT_FALSE(answered("first"));

    // The platform takes the screen's view away: the plugin is free again.
    screen->unloadView();
    EXPECT_FALSE(capture()->inUse());
}

TEST_F(PGCaptureAudioTest, FailuresAnswerTheirCodes) {
    // A sound file that does not exist, given as the source, makes captureAudio fail before any
    // screen opens.
    platform::Settings::shared().replace({{audio::CaptureSource::kSettingKey, (documents.root() / "none.wav").string()}});
    captureAudio("no source");
    settle();
    EXPECT_EQ(answer("no source"), json({"error", {{"code", 20}}, 1}));
    EXPECT_FALSE(capture()->inUse());
    EXPECT_EQ(capture()->recorderScreen(), nullptr);

    // A disk that fills up ends the recording and closes the screen at once.
    platform::Settings::shared().replace({{audio::CaptureSource::kSettingKey, "tone:880"}});
    const auto screen = openScreen("full");
    ASSERT_TRUE(screen->recordButton()->tap());
    {
        // The limit holds only inside this block: 32 * 1024 = 32768 bytes is under half a second
        // of 16-bit mono at 44100 Hz (88200 bytes a second), so writing stops within the one
        // second settled here.
        testkit::FileSizeLimit full(32 * 1024);
        settle(1);
    }
    settle();
    // The failed write answers code 0 once and frees the plugin.
    EXPECT_EQ(answer("full"), json({"error", {{"code", 0}}, 1}));
    EXPECT_FALSE(capture()->inUse());
}

// The page goes while the screen records: the file on disk is still a whole WAV.
TEST_F(PGCaptureAudioTest, ARecordingCutShortByThePageGoingIsAWholeFile) {
    const auto screen = openScreen("cut");
    ASSERT_TRUE(screen->recordButton()->tap());
    settle(2);
    // The page is destroyed while the recorder still runs.
    page.reset();
    // Two more seconds pass after the page is gone.
    run(2);
    EXPECT_FALSE(screen->avRecorder()->isRecording()) << "recording on for nobody";
    const auto wav = testkit::readPcmFile(FileRoots::temporary() / "audio_001.wav");
    ASSERT_TRUE(wav);
    // Only the 2 s before the page went are in the file, within 0.05 s, and the file still reads
    // as a WAV.
    EXPECT_NEAR(static_cast<double>(wav->frames()), 2 * 44100.0, 2205.0);
}
