/*
 * Drives the VantoroAudio command through bridge navigations on a headless harness web view, with
 * a virtual clock, a simulated capture source and the loopback sound device. Each test calls a
 * method with string arguments and advances virtual time with RunLoop::advance so that recording
 * and deferred finishes happen. It then checks page events, the page's Vantoro.recordinglist, the
 * app.audio entry in user defaults and the files under _recordings. newEvents keeps a cursor, so
 * each call returns only what arrived since the previous one. SetUp defines the page's Vantoro
 * object before making the web view, and TearDown releases the view before finishing document work
 * and emptying settings.
 */
#include "services/ServiceCommands.h"
#include "services/media/VantoroAudio.h"

#include "core/bridge/VantoroWebView.h"
#include "platform/audio/CaptureSource.h"
#include "platform/audio/SoundFile.h"
#include "platform/io/UserDefaults.h"
#include "platform/runtime/AudioSession.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Settings.h"
#include "platform/web/HeadlessWebEngine.h"
#include "testkit/BridgeAddress.h"
#include "testkit/AudioFixtures.h"
#include "testkit/HarnessWebView.h"
#include "testkit/LoopbackAudio.h"
#include "testkit/PageScriptPage.h"
#include "testkit/ScriptHarness.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

using json = nlohmann::json;
using platform::RunLoop;

namespace {

constexpr int kRate = 44100;

// A headless web view of an application whose page is a script harness; capture is silence
// unless a test says otherwise, time is virtual and sound goes to the loopback device.
class VantoroAudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Service commands are registered before the web view that dispatches to them exists.
        registerServiceCommands();
        // With the virtual clock only advance moves time, so a 0.2 s recording is exactly 8820
        // frames at 44100 Hz.
        RunLoop::useVirtualClock(true);
        capture("silence");
        acceptTextTimers(page);
        // The page starts with an empty recording list for the command to fill.
        page.evaluate("var Vantoro = { queue: {}, recordinglist: [] };");
        webView = makeWebView();
    }
    void TearDown() override {
        webView.reset();
        documents.finishWork();
        // Emptying the settings drops any capture choice, so the next test starts from SetUp's
        // silence.
        platform::Settings::shared().replace(json::object());
    }

    static void capture(const std::string& setting) {
        platform::Settings::shared().replace({{audio::CaptureSource::kSettingKey, setting}});
    }

    std::shared_ptr<VantoroWebView> makeWebView() {
        return testkit::harnessWebView(testkit::harnessConfig(appDirectory), page);
    }

    void call(const std::string& method, const std::vector<std::string>& arguments = {}) {
        // Each call takes the same route a page would: a navigation to a bridge address built from
        // service, method and arguments.
        EXPECT_FALSE(webView->headless()->simulateNavigation(testkit::bridgeAddress("VantoroAudio", method, arguments)));
    }

    // Records `seconds` of capture and stops; the finish runs from the run loop.
    void record(double seconds, const std::string& format = "lpcm") {
        call("startRecording", {format, "44100", "2"});
        RunLoop::advance(seconds);
        call("stopRecording");
        // Without this 0.05 s the deferred finish would not have run, and neither the file nor the
        // stop event would exist yet.
        RunLoop::advance(0.05);
    }

    // "name: text" of each event since the last call.
    std::vector<std::string> newEvents() {
        std::vector<std::string> texts;
        // Only events past the cursor are reported, then the cursor moves to the end; events
        // without text show as the name and an empty text.
        for (std::size_t i = seen; i < page.events().size(); ++i) {
            texts.push_back(page.events()[i].name + ": " + page.events()[i].fields.value("text", std::string()));
        }
        seen = page.events().size();
        return texts;
    }
    // The newest event of that name.
    json lastEvent(const std::string& name) {
        for (auto it = page.events().rbegin(); it != page.events().rend(); ++it)
            if (it->name == name) return it->fields;
        // Null when no such event was posted, which tests detect with is_object.
        return nullptr;
    }

    std::filesystem::path recording(const std::string& name) const { return recordings / name; }
    std::filesystem::path writeSound(const std::string& name, const std::vector<std::int16_t>& samples) {
        const auto file = appDirectory / name;
        std::filesystem::create_directories(file.parent_path());
        testkit::writePcmFile(file, testkit::SoundFormat::Wav, samples, kRate, 2);
        return file;
    }
    // Read from the page by JSON.stringify, so it shows what the command wrote into the page.
    json list() { return json::parse(page.evaluate("JSON.stringify(Vantoro.recordinglist)").text); }
    // Null json when the defaults hold no app.audio dictionary.
    json stored() { return platform::UserDefaults::standard().dictionaryForKey("app.audio").value_or(json()); }

    testkit::LoopbackAudio sound;
    testkit::TempDocuments documents;
    testkit::ScriptHarness page;
    std::filesystem::path appDirectory = documents.documents() / "app" / "1.0";
    std::filesystem::path recordings = appDirectory / "_recordings";
    std::shared_ptr<VantoroWebView> webView;
    std::size_t seen = 0;
};

TEST_F(VantoroAudioTest, RecordingsTakeTheFirstFreeNumber) {
    record(0.2);
    record(0.2);
    EXPECT_TRUE(std::filesystem::exists(recording("recording_001.lpcm")));
    EXPECT_TRUE(std::filesystem::exists(recording("recording_002.lpcm")));
    // Deleting frees number 001, so the next recording reuses it while 002 stays.
    call("deleteRecording", {"/recording_001.lpcm"});
    record(0.2, "LPCM");
    EXPECT_TRUE(std::filesystem::exists(recording("recording_001.LPCM"))) << "the format text is kept as given";
    // The list keeps insertion order: 002 stays ahead of the newer 001.LPCM, and each stored entry
    // maps a name to its file URL.
    EXPECT_EQ(list(), json({"recording_002.lpcm", "recording_001.LPCM"}));
    EXPECT_EQ(stored(), json({{"recording_002.lpcm", {{"file", "file://" + recording("recording_002.lpcm").string()}}},
                              {"recording_001.LPCM", {{"file", "file://" + recording("recording_001.LPCM").string()}}}}));
}

TEST_F(VantoroAudioTest, RecordingAnnouncesItsStartAndItsEndWithTheAddress) {
    call("startRecording", {"lpcm", "44100", "2"});
    RunLoop::advance(0.5);
    call("pauseRecording");
    RunLoop::advance(0.5);
    call("continueRecording");
    RunLoop::advance(0.5);
    call("stopRecording");
    RunLoop::advance(0.05);
    EXPECT_EQ(newEvents(), (std::vector<std::string>{
                               "vantoro.audio.record.start: Recording Started Successfully!",
                               "vantoro.audio.record.pause: Recording Paused!",
                               "vantoro.audio.record.start: Recording Started Successfully!",
                               "vantoro.audio.record.stop: Recording Finished successfully!",
                           }));
    EXPECT_EQ(lastEvent("vantoro.audio.record.stop")["url"], "file://" + recording("recording_001.lpcm").string());
    const auto written = testkit::readPcmFile(recording("recording_001.lpcm"));
    ASSERT_TRUE(written);
    // Of the 1.5 s elapsed, only the two 0.5 s stretches of recording count: 1.0 s × 44100 = 44100
    // frames.
    EXPECT_EQ(written->frames(), 44100u) << "the pause is left out";
}

TEST_F(VantoroAudioTest, OnlyFormatsWithAnEncoderStart) {
    struct Case {
        std::vector<std::string> arguments;
        std::string expected;  // "" for no event at all
    };
    // Fewer than three arguments or an empty format yield no event at all; lpcm and LPCM differ
    // only in case and both start, and a format shaped like a path is refused.
    const Case cases[] = {
        {{"lpcm", "44100", "2"}, "vantoro.audio.record.start: Recording Started Successfully!"},
        {{"LPCM", "22050", "1"}, "vantoro.audio.record.start: Recording Started Successfully!"},
        {{"aac", "44100", "2"}, "vantoro.audio.record.start: Recording Started Successfully!"},
        {{"ilbc", "8000", "1"}, "vantoro.audio.record.error: iLBC recording is not available: there is no iLBC encoder"},
        {{"mp3", "44100", "2"}, "vantoro.audio.record.error: unsupported recording format"},
        {{"../../index", "44100", "2"}, "vantoro.audio.record.error: Could not start recording"},
        {{"lpcm", "44100"}, ""},
        {{"", "44100", "2"}, ""},
        {{}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        call("startRecording", c.arguments);
        const auto events = newEvents();
        EXPECT_EQ(events, c.expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.expected});
        // Each case is stopped and its events drained so the next case begins with no recording
        // running.
        call("stopRecording");
        RunLoop::advance(0.05);
        newEvents();
    }
    // lpcm and LPCM give two files both numbered 001, and aac gives a third, so the free number is
    // sought per file name as given.
    EXPECT_EQ(list(), json({"recording_001.lpcm", "recording_001.LPCM", "recording_001.aac"}));
    EXPECT_FALSE(std::filesystem::exists(recording("recording_001.ilbc")));
    EXPECT_FALSE(std::filesystem::exists(recording("recording_001.mp3")));
}

TEST_F(VantoroAudioTest, QueuedSoundsAreMixedInOrderAndAFailedMixStops) {
    const auto first = testkit::distinctSamples(0.5, 1);
    writeSound("sounds/first.wav", first);
    call("startRecording", {"lpcm", "44100", "2"});
    RunLoop::advance(0.25);
    call("addSound", {"sounds/first.wav"});
    RunLoop::advance(0.5);
    // The missing sound comes last; the expectation below leaves only silence after the first
    // sound.
    call("addSound", {"sounds/missing.wav"});
    RunLoop::advance(0.25);
    call("stopRecording");
    RunLoop::advance(0.05);

    const auto mixed = testkit::readPcmFile(recording("recording_001.lpcm"));
    ASSERT_TRUE(mixed);
    std::vector<std::int16_t> expected(static_cast<std::size_t>(kRate) * 2, 0);
    // One second of stereo silence is 44100 × 2 samples; the sound was added at 0.25 s, that is
    // frame 11025 or sample 22050, and fills the 0.5 s from there.
    std::copy(first.begin(), first.end(), expected.begin() + 11025 * 2);
    EXPECT_EQ(mixed->samples, expected);
    EXPECT_EQ(std::vector<std::filesystem::path>(std::filesystem::directory_iterator(recordings), {}),
              std::vector<std::filesystem::path>{recording("recording_001.lpcm")})
        << "no scratch file is left";

    record(0.2);
    const auto plain = testkit::readPcmFile(recording("recording_002.lpcm"));
    ASSERT_TRUE(plain);
    // 0.2 s of stereo silence is 8820 frames, or 17640 samples.
    EXPECT_EQ(plain->samples, std::vector<std::int16_t>(8820u * 2, 0)) << "the queue was emptied";
}

TEST_F(VantoroAudioTest, AnAacRecordingKeepsItsSoundsOut) {
    capture("tone");
    writeSound("ding.wav", testkit::distinctSamples(0.2, 2));
    call("startRecording", {"aac", "44100", "2"});
    RunLoop::advance(0.5);
    call("addSound", {"ding.wav"});
    RunLoop::advance(0.5);
    call("stopRecording");
    RunLoop::advance(0.05);
    EXPECT_EQ(lastEvent("vantoro.audio.record.stop")["text"], "Recording Finished successfully!");
    const auto decoded = audio::SoundFile::decode(recording("recording_001.aac"));
    ASSERT_TRUE(decoded.sound) << decoded.error;
    const auto mono = testkit::toFloat(decoded.sound->samples, 2);
    EXPECT_NEAR(testkit::goertzelLevel(mono, 22050, 22050, 440), 0.5, 0.05) << "the tone, without the sound";
    // The AAC recording is the only file in the folder, with no leftover from the queued sound.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(recordings), {}), 1);
}

TEST_F(VantoroAudioTest, SoundsOutsideTheApplicationAreNotQueued) {
    const auto outside = documents.root() / "private.wav";
    testkit::writePcmFile(outside, testkit::SoundFormat::Wav, testkit::distinctSamples(0.2, 3), kRate, 2);
    call("startRecording", {"lpcm", "44100", "2"});
    RunLoop::advance(0.2);
    // An absolute path outside the application, a relative path climbing out of it and an empty
    // path are all refused.
    for (const std::string& path : {outside.string(), std::string("../../../private.wav"), std::string()}) {
        call("addSound", {path});
    }
    RunLoop::advance(0.2);
    call("stopRecording");
    RunLoop::advance(0.05);
    const auto written = testkit::readPcmFile(recording("recording_001.lpcm"));
    ASSERT_TRUE(written);
    // 0.2 s before and 0.2 s after these attempts make 0.4 s: 17640 frames × 2 samples, all zero.
    EXPECT_EQ(written->samples, std::vector<std::int16_t>(17640u * 2, 0));
}

TEST_F(VantoroAudioTest, ABusyRecordingKeepsItsQueuedSounds) {
    const auto ding = testkit::distinctSamples(0.1, 4);
    writeSound("ding.wav", ding);
    call("startRecording", {"lpcm", "44100", "2"});
    // Queued right at the start, the sound lands at sample 0, which the final comparison relies
    // on.
    call("addSound", {"ding.wav"});
    RunLoop::advance(0.2);
    newEvents();
    call("startRecording", {"lpcm", "44100", "2"});
    EXPECT_EQ(newEvents(), std::vector<std::string>{"vantoro.audio.record.busy: Other recording in progress"});
    // A second start during recording answers busy with an empty url and leaves the running
    // recording and its queue untouched.
    EXPECT_EQ(lastEvent("vantoro.audio.record.busy")["url"], "");
    call("stopRecording");
    RunLoop::advance(0.05);
    const auto written = testkit::readPcmFile(recording("recording_001.lpcm"));
    ASSERT_TRUE(written);
    EXPECT_TRUE(std::equal(ding.begin(), ding.end(), written->samples.begin()));
}

TEST_F(VantoroAudioTest, DeletingTakesOnlyANameInTheRecordingsFolder) {
    record(0.1);
    std::filesystem::create_directories(appDirectory / "x");
    std::filesystem::create_directories(appDirectory / "keep");
    std::ofstream(appDirectory / "index.html") << "page";
    struct Case {
        std::string argument;
        std::string expected;
    };
    // Only the text after the last slash is used, and it must name an existing file in
    // _recordings: without a slash the name is none, /x/... removes recording_001.lpcm whatever
    // the folder, a repeat finds it gone, and .. or index.html are refused.
    const Case cases[] = {
        {"recording_001.lpcm", "vantoro.audio.record.error: Could not remove recording file none"},
        {"", "vantoro.audio.record.error: Could not remove recording file none"},
        {"/x/recording_001.lpcm", "vantoro.audio.record.remove: recording_001.lpcm"},
        {"/x/recording_001.lpcm", "vantoro.audio.record.error: Could not remove recording file recording_001.lpcm"},
        {"a/..", "vantoro.audio.record.error: Could not remove recording file .."},
        {"/../index.html", "vantoro.audio.record.error: Could not remove recording file index.html"},
    };
    newEvents();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        call("deleteRecording", {c.argument});
        EXPECT_EQ(newEvents(), std::vector<std::string>{c.expected});
    }
    // Entries beside the recordings and the folder itself survive; the one removal empties both
    // the list and the stored dictionary.
    EXPECT_TRUE(std::filesystem::exists(appDirectory / "index.html"));
    EXPECT_TRUE(std::filesystem::exists(appDirectory / "keep"));
    EXPECT_TRUE(std::filesystem::exists(recordings));
    EXPECT_EQ(list(), json::array());
    EXPECT_EQ(stored(), json::object());
}

TEST_F(VantoroAudioTest, PlaybackPlaysTheFileAndEndsWithItsAddress) {
    capture("tone");
    record(0.5);
    newEvents();
    call("pausePlaying");
    // Pausing when nothing plays still answers with a pause event.
    EXPECT_EQ(newEvents(), std::vector<std::string>{"vantoro.audio.play.pause: Playback Paused!"});

    sound.clear();
    // The folder in the address is ignored and the name is looked up in _recordings; a second
    // start while playing answers busy.
    call("startPlaying", {"/any/recording_001.lpcm"});
    call("startPlaying", {"/any/recording_001.lpcm"});
    EXPECT_EQ(newEvents(), (std::vector<std::string>{"vantoro.audio.play.start: Playback Started Successfully!",
                                                     "vantoro.audio.play.busy: Other playback in progress"}));
    // Renders 10 ms at a time, with a zero advance so the run loop can post events, for at most
    // one second, twice the 0.5 s recording.
    for (int step = 0; step < 100 && !lastEvent("vantoro.audio.play.stop").is_object(); ++step) {
        sound.render(0.01);
        RunLoop::advance(0.0);
    }
    EXPECT_EQ(newEvents(), std::vector<std::string>{"vantoro.audio.play.stop: Playing Finished successfully!"});
    EXPECT_EQ(lastEvent("vantoro.audio.play.stop")["url"], "file://" + recording("recording_001.lpcm").string());

    const auto file = testkit::readPcmFile(recording("recording_001.lpcm"));
    ASSERT_TRUE(file);
    const auto played = sound.mono();
    // Played output and file are aligned on their first frames above 1e-4, then every later file
    // sample must match within 1e-3.
    const auto start = testkit::firstNonSilentFrame(played, 1e-4f);
    ASSERT_TRUE(start);
    const auto expected = testkit::toFloat(file->samples, 2);
    const auto firstSounding = testkit::firstNonSilentFrame(expected, 1e-4f);
    ASSERT_TRUE(firstSounding);
    ASSERT_GE(played.size(), *start + expected.size() - *firstSounding);
    double worst = 0;
    for (std::size_t i = *firstSounding; i < expected.size(); ++i) {
        worst = std::max(worst, std::abs(double(played[*start + i - *firstSounding]) - expected[i]));
    }
    EXPECT_LT(worst, 1e-3);

    call("startPlaying", {"recording_001.lpcm"});
    EXPECT_EQ(newEvents(), std::vector<std::string>{"vantoro.audio.play.start: Playback Started Successfully!"})
        << "a bare name plays the last file again";
    call("stopPlaying");
    EXPECT_EQ(newEvents(), std::vector<std::string>{"vantoro.audio.play.stop: Playing Finished successfully!"});
    // A .. name and a missing file each give exactly one event, and only its play.error prefix is
    // checked.
    for (const std::string& bad : {std::string("/x/.."), std::string("/x/missing.lpcm")}) {
        call("startPlaying", {bad});
        const auto events = newEvents();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].rfind("vantoro.audio.play.error: ", 0), 0u) << events[0];
    }
}

TEST_F(VantoroAudioTest, InterruptionsReachThePage) {
    call("startRecording", {"lpcm", "44100", "2"});
    RunLoop::advance(0.2);
    newEvents();
    platform::AudioSession::shared().interrupt(platform::AudioSession::Interruption::Begin);
    RunLoop::advance(0.05);
    platform::AudioSession::shared().interrupt(platform::AudioSession::Interruption::End);
    RunLoop::advance(0.05);
    // During recording an interruption posts a pause at Begin and a resume at End; each advance
    // lets the notice reach the page.
    EXPECT_EQ(newEvents(), (std::vector<std::string>{
                               "vantoro.audio.record.pause: Recording Paused Due to Interruption!",
                               "vantoro.audio.record.resume: Recording Ready to Resume After Interruption!",
                           }));
    call("stopRecording");
    RunLoop::advance(0.05);
    newEvents();

    call("startPlaying", {"/recording_001.lpcm"});
    newEvents();
    platform::AudioSession::shared().interrupt(platform::AudioSession::Interruption::Begin);
    platform::AudioSession::shared().interrupt(platform::AudioSession::Interruption::End);
    // For playback both interruptions are sent back to back, and one zero advance delivers both
    // events in order.
    RunLoop::advance(0.0);
    EXPECT_EQ(newEvents(), (std::vector<std::string>{
                               "vantoro.audio.play.pause: Playing Paused Due to Interruption!",
                               "vantoro.audio.play.resume: Playing Ready to Resume After Interruption!",
                           }));
}

TEST_F(VantoroAudioTest, ClearingEmptiesTheFolderAndTheList) {
    record(0.1);
    record(0.1);
    call("clearRecordings");
    EXPECT_EQ(lastEvent("vantoro.audio.record.clear")["text"], "cleared recordings list");
    // Clearing removes the files but keeps the _recordings folder itself.
    EXPECT_TRUE(std::filesystem::is_directory(recordings));
    EXPECT_TRUE(std::filesystem::is_empty(recordings));
    EXPECT_EQ(list(), json::array());
    EXPECT_EQ(stored(), json::object());
}

TEST_F(VantoroAudioTest, AReloadListsTheRecordings) {
    record(0.1);
    record(0.1);
    webView = makeWebView();  // a fresh command reads the list from the defaults
    // The page's Vantoro is reset without a recording list, so any list afterwards can only come
    // from the fresh command once loading finishes.
    page.evaluate("Vantoro = { queue: {} };");
    webView->loadURL("http://localhost/app/1.0/index.html");
    webView->headless()->simulateLoadFinished();
    // The recordings are listed in recording order, 001 then 002.
    EXPECT_EQ(list(), json({"recording_001.lpcm", "recording_002.lpcm"}));
}

}  // namespace
