/*
 * Checks the media plugin end to end. MediaPage runs page calls through PhoneGap.exec and collects
 * every PhoneGap.Media.onStatus report and callback answer. The fixture renders the loopback audio
 * output in small steps and measures how long sound was heard. Calls go to the container, reports
 * come back as status scripts, and rendering advances playback, so a test alternates call, render
 * and take. Because take empties each list as it reads it, every check sees only what arrived
 * since the last one. Web sounds are fetched on worker threads, and settle joins them before
 * delivering their results.
 */
#include "PhoneGap/FileRoots.h"
#include "PhoneGap/PGSound.h"
#include "PhoneGapPage.h"
#include "platform/audio/CaptureSource.h"
#include "platform/runtime/Notifications.h"
#include "platform/runtime/Settings.h"
#include "platform/runtime/Threads.h"
#include "testkit/AudioFixtures.h"
#include "testkit/CommaLocale.h"
#include "testkit/FileSizeLimit.h"
#include "testkit/LoopbackAudio.h"
#include "testkit/LoopbackServer.h"
#include "testkit/MainThreadTicks.h"
#include "testkit/RefusedAddress.h"

#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// A page whose PhoneGap.Media.onStatus records every report as [id, kind, value], and whose
// media calls record what their callbacks answered.
struct MediaPage {
    PhoneGapPage page;

    MediaPage() {
        EXPECT_FALSE(page.script
                         .evaluate("var statuses = [], answers = [];"
                                   "PhoneGap.Media.onStatus = function (id, kind, value) {"
                                   "  statuses.push([id, kind, value]); };")
                         .threw);
    }

    // The action is written inside single quotes, and the arguments and options are JSON dumps,
    // which the page script reads as literals.
    void call(const std::string& action, const json& arguments, const json& options = json::object()) {
        const auto evaluated = page.script.evaluate(
            "PhoneGap.exec(function (m) { answers.push(m); }, null, 'com.phonegap.media', '" + action + "', " +
            arguments.dump() + ", " + options.dump() + ");");
        EXPECT_FALSE(evaluated.threw) << evaluated.text;
        page.deliverSent();
    }

    // Clearing right after reading means the next take sees only newer reports; tests call
    // statuses() on its own just to drop reports they don't check.
    json take(const char* list) {
        auto values = page.value(list);
        page.script.evaluate(std::string(list) + " = [];");
        return values;
    }
    // Waits for the workers of the calls (a web sound's fetch), then runs what they handed over.
    void settle() {
        // Every worker is joined, with 60 as the limit, because a web sound's outcome exists only
        // once its fetch thread has ended.
        EXPECT_TRUE(platform::Threads::joinAll(60));
        page.deliverSent();
    }
    json statuses() { return take("statuses"); }
    json answers() { return take("answers"); }
};

json report(const std::string& id, int kind, double value) { return json::array({id, kind, value}); }
// These helpers fill the kind from PGSound's constants and default the id to m1, the id most tests
// use.
json state(int value, const std::string& id = "m1") { return report(id, PGSound::kState, value); }
json error(int value, const std::string& id = "m1") { return report(id, PGSound::kError, value); }
json duration(double seconds, const std::string& id = "m1") { return report(id, PGSound::kDuration, seconds); }
json position(double seconds, const std::string& id = "m1") { return report(id, PGSound::kPosition, seconds); }

// A 1 s tone in the temporary file system, heard on the loopback device under the comma locale.
class PGSoundTest : public PhoneGapTest {
protected:
    // tone is built from tmp, so tmp must stay declared before tone. The 1 s tone file is written
    // before any test body runs.
    PGSoundTest() : tmp(FileRoots::temporary()), tone((tmp / "tone.wav").string()) {
        testkit::writeSoundFile(tone, testkit::SoundFormat::Wav, {});
    }
    void TearDown() override {
        // webSoundLimitSeconds is a static shared by all tests, so it is set back to 60 after a
        // test lowers it.
        PGSound::webSoundLimitSeconds = 60;
        platform::Settings::shared().replace(json::object());
        PhoneGapTest::TearDown();
    }

    // Renders in steps of 10 ms, passing what the players post on to the page, until the page
    // has a report or `limit` seconds were rendered.
    void renderUntilReported(double limit, MediaPage& page) {
        // The step count is limit × 100, rounded. For example, a limit of 2.0 renders at most 200
        // steps of 10 ms and stops early at the first report.
        for (int step = 0; step < std::lround(limit * 100) && page.page.value("statuses").empty(); ++step) {
            render(0.01, page);
        }
    }
    void render(double seconds, MediaPage& page) {
        // The order matters: rendering advances the players, run() delivers what they posted, and
        // advance(0) lets the page handle it.
        output.render(seconds);
        run();
        page.page.script.advance(0);
    }
    double heardSeconds() const {
        // The index of the last audible frame divided by the rate gives the seconds heard; a frame
        // at index kRate reads as 1 s, and an all-silent output reads as 0.
        const auto last = testkit::lastNonSilentFrame(output.mono());
        return last ? static_cast<double>(*last) / testkit::LoopbackAudio::kRate : 0.0;
    }

    // Members are built in declaration order, so the comma locale is in force before the audio
    // output, the tone and the page exist.
    testkit::CommaLocale comma;
    testkit::LoopbackAudio output;
    const fs::path tmp;
    const std::string tone;
    MediaPage media;
};

TEST_F(PGSoundTest, StatusScriptsKeepTheirFormWhateverTheLocaleAndId) {
    // A position prints with six decimals, 0.5 as 0.500000, and with a point despite the comma
    // locale; a state prints as an integer.
    EXPECT_EQ(PGSound::statusScript("m1", PGSound::kState, 2), "PhoneGap.Media.onStatus(\"m1\",1,2);");
    EXPECT_EQ(PGSound::statusScript("m1", PGSound::kPosition, 0.5), "PhoneGap.Media.onStatus(\"m1\",3,0.500000);");
    // The id holds a quote, a backslash, a line break, an apostrophe and U+2028. Each must be
    // escaped for the script to parse and hand back the same id.
    const std::string awkward = "a\"b\\c\nd'\u2028";
    media.page.script.evaluate(PGSound::statusScript(awkward, PGSound::kDuration, 1.25));
    EXPECT_EQ(media.statuses(), json::array({duration(1.25, awkward)}));
}

TEST_F(PGSoundTest, EachActionReportsAsThePageExpects) {
    struct Call {
        const char* action;
        json arguments;
        json options = json::object();
    };
    struct Case {
        const char* name;
        std::vector<Call> calls;
        std::vector<json> statuses;
        std::vector<json> answers = {};
    };
    // Play reports the 1 s duration, then state 2. Prepare reports state 1 and answers "OK".
    // Stopping or pausing an unknown sound gives error 0. A paused sound reports state 3, and its
    // position is reported and answered as -1. seekTo 500 reports 0.5, so the value is taken as
    // milliseconds; a missing, text or nan position reports nothing. An empty source gives error
    // 1, and an empty media id reports nothing at all.
    const Case cases[] = {
        {"play", {{"play", {"m1", tone}}}, {duration(1, "m1"), state(2)}},
        {"play twice", {{"play", {"m1", tone}}, {"play", {"m1", tone}}}, {duration(1), state(2), duration(1), state(2)}},
        {"prepare", {{"prepare", {"m1", tone}}}, {state(1)}, {"OK"}},
        {"prepare while playing", {{"play", {"m1", tone}}, {"prepare", {"m1", tone}}},
         {duration(1), state(2), state(2)}, {"OK"}},
        {"stop unplayed", {{"stop", {"m1", tone}}}, {error(0)}},
        {"pause unplayed", {{"pause", {"m1", tone}}}, {error(0)}},
        {"pause, position", {{"play", {"m1", tone}}, {"pause", {"m1", tone}}, {"getCurrentPosition", {"m1", tone}}},
         {duration(1), state(2), state(3), position(-1)}, {-1}},
        {"seek", {{"play", {"m1", tone}}, {"seekTo", {"m1", tone, 500}}, {"seekTo", {"m1", tone, 0}},
                  {"seekTo", {"m1", tone}}, {"seekTo", {"m1", tone, "soon"}}, {"seekTo", {"m1", tone, "nan"}}},
         {duration(1), state(2), position(0.5), position(0)}},
        {"release, stop", {{"play", {"m1", tone}}, {"release", {"m1", tone}}, {"stop", {"m1", tone}}},
         {duration(1), state(2), error(0)}},
        {"play nothing", {{"play", {"m1", ""}}}, {error(1)}},
        {"no media id", {{"play", {"", tone}}, {"stop", {"", tone}}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& call : c.calls) media.call(call.action, call.arguments, call.options);
        EXPECT_EQ(media.statuses(), json(c.statuses));
        EXPECT_EQ(media.answers(), json(c.answers));
        // Releasing m1 after each case gives the next case a fresh sound, and the release itself
        // must report nothing.
        media.call("release", {"m1", tone});
        EXPECT_EQ(media.statuses(), json::array()) << "release reports nothing";
    }
}

TEST_F(PGSoundTest, PlayingAgainRestartsAtTheStartAndOnlyAPlayingSoundHasAPosition) {
    media.call("play", {"m1", tone});
    // Half a second of rendering should put the position near 0.5, within 0.05.
    render(0.5, media);
    media.call("getCurrentPosition", {"m1", tone});
    media.statuses();
    const auto halfway = media.answers();
    ASSERT_EQ(halfway.size(), 1u);
    EXPECT_NEAR(halfway[0].get<double>(), 0.5, 0.05);

    // Playing the same id again restarts it at the start and reports the duration and state again.
    media.call("play", {"m1", tone});
    EXPECT_EQ(media.statuses(), json::array({duration(1), state(2)}));
    media.call("getCurrentPosition", {"m1", tone});
    EXPECT_NEAR(media.answers()[0].get<double>(), 0.0, 0.05);
    // Clearing the output first makes heardSeconds measure only the replay, which should be the
    // whole 1 s.
    output.clear();
    media.statuses();
    renderUntilReported(2.0, media);
    EXPECT_EQ(media.statuses(), json::array({state(4)}));
    EXPECT_NEAR(heardSeconds(), 1.0, 0.05) << "the whole sound again after the restart";
}

TEST_F(PGSoundTest, NumberOfLoopsSaysHowOftenTheSoundPlays) {
    const struct {
        json loops;
        double seconds;
    } counted[] = {{1, 1.0}, {3, 3.0}, {-2, 1.0}};
    for (const auto& c : counted) {
        SCOPED_TRACE(c.loops);
        output.clear();
        media.call("play", {"m1", tone}, {{"numberOfLoops", c.loops}});
        media.statuses();
        // Rendering a second beyond the expected length leaves room for the end report.
        renderUntilReported(c.seconds + 1.0, media);
        EXPECT_EQ(media.statuses(), json::array({state(4)}));
        EXPECT_NEAR(heardSeconds(), c.seconds, 0.05);
    }
    output.clear();
    // With 0 the sound loops, so within 4.5 s nothing is reported and all 4.5 s are heard, until
    // stop reports state 4.
    media.call("play", {"m1", tone}, {{"numberOfLoops", 0}});
    media.statuses();
    renderUntilReported(4.5, media);
    EXPECT_EQ(media.statuses(), json::array()) << "0 plays until stopped";
    EXPECT_NEAR(heardSeconds(), 4.5, 0.05);
    media.call("stop", {"m1", tone});
    EXPECT_EQ(media.statuses(), json::array({state(4)}));
}

TEST_F(PGSoundTest, WebSoundsAreFetchedWholeAndFilesOnlyFromTheRoots) {
    testkit::LoopbackServer server;
    server.reply("/tone.wav", testkit::CannedReply(200, testkit::readBytes(tone), "audio/wav"));
    // RefusedAddress gives a port where nothing accepts connections, so fetches from it fail.
    const testkit::RefusedAddress closedAddress;
    const auto closed = "127.0.0.1:" + std::to_string(closedAddress.port()) + "/tone.wav";
    const fs::path garbage = tmp / "garbage.wav";
    // The file starts the way a WAV file does but holds no sound, so it is found yet cannot be
    // prepared.
    std::ofstream(garbage, std::ios::binary) << "RIFF, but no sound at all";
    const fs::path outside = documents.root() / "outside.wav";
    testkit::writeSoundFile(outside, testkit::SoundFormat::Wav, {});
    fs::copy_file(tone, FileRoots::persistent() / "own.wav");

    media.call("play", {"web", server.url("/tone.wav")});
    // The web sound's fetch runs on a worker, so its reports come only after settle.
    media.settle();
    EXPECT_EQ(media.statuses(), json::array({duration(1, "web"), state(2, "web")}));
    renderUntilReported(2.0, media);
    EXPECT_EQ(media.statuses(), json::array({state(4, "web")})) << "a web sound reports its end too";

    const struct {
        std::string source;
        // Error 4 is for sources that are allowed but cannot be loaded: missing on the server,
        // unreachable, not a sound, or a missing file. Error 1 is for sources refused outright:
        // outside the roots, relative, or empty.
        int error;
    } refused[] = {
        {server.url("/missing.wav"), 4},
        {"http://" + closed, 4},
        {"https://" + closed, 4},
        {garbage.string(), 4},
        {(tmp / "missing.wav").string(), 4},
        {outside.string(), 1},
        {"tone.wav", 1},
        {"", 1},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.source);
        media.call("play", {"m1", c.source});
        media.settle();
        EXPECT_EQ(media.statuses(), json::array({error(c.error)}));
    }
    media.call("play", {"m1", (FileRoots::persistent() / "own.wav").string()});
    EXPECT_EQ(media.statuses(), json::array({duration(1), state(2)})) << "Documents is a root too";
}

// A web sound sent a byte a second holds neither the window nor the page: the action returns at
// once, a timer of the main thread goes on firing, and the play ends in error 4 at the limit.
TEST_F(PGSoundTest, ATricklingWebSoundHoldsNeitherTheWindowNorThePage) {
    // The trickle and the limit are measured in real time, so the run loop's virtual clock is
    // switched off.
    platform::RunLoop::useVirtualClock(false);
    PGSound::webSoundLimitSeconds = 0.5;
    testkit::LoopbackServer server;
    server.reply("/slow.wav",
                 testkit::CannedReply(200, testkit::readBytes(tone), "audio/wav").trickling(std::chrono::seconds(1)));
    const testkit::MainThreadTicks ticks;

    media.call("play", {"m1", server.url("/slow.wav")});
    // This is checked right after the call; a report here would mean the action waited for the
    // fetch.
    const bool answeredInTheCall = !media.page.value("statuses").empty();
    const int ticksBefore = ticks.count();
    // The run loop is pumped, with the page script advanced each time, until a status arrives or
    // 60 seconds pass.
    const bool answered = platform::RunLoop::pumpUntilRealTime(
        [&] {
            media.page.script.advance(0);
            return !media.page.value("statuses").empty();
        },
        60);

    EXPECT_FALSE(answeredInTheCall) << "the action waited for the sound";
    ASSERT_TRUE(answered);
    // At least two main-thread ticks during the wait show that the loop kept running while the
    // fetch was pending.
    EXPECT_GE(ticks.count() - ticksBefore, 2) << "the main thread's timer stood still while the sound trickled";
    EXPECT_EQ(media.statuses(), json::array({error(PGSound::kCannotPrepare)}));
}

// A web sound released while it still arrives is not played when it has come: its play ends as
// one that could not prepare, and nothing sounds or reports afterwards.
TEST_F(PGSoundTest, AWebSoundReleasedWhileItArrivesIsNeverPlayed) {
    testkit::LoopbackServer server;
    const std::string bytes = testkit::readBytes(tone);
    // Sending quarter pieces 100 ms apart keeps the fetch in progress long enough for the release
    // to arrive mid-download.
    server.reply("/slow.wav", testkit::CannedReply(200, bytes, "audio/wav")
                                  .inPieces(bytes.size() / 4, std::chrono::milliseconds(100)));
    const std::string source = server.url("/slow.wav");

    media.call("play", {"m1", source});
    // Polls for up to 6000 × 10 ms, 60 s, until the server has seen the request, so the release
    // comes after the fetch began.
    for (int wait = 0; wait < 6000 && server.requests().empty(); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(server.requests().size(), 1u) << "the fetch never began";
    media.call("release", {"m1", source});
    media.settle();
    EXPECT_EQ(media.statuses(), json::array()) << "the released sound was still reported on";

    // 150 steps of 10 ms make 1.5 s, longer than the 1 s tone, so any late start would be heard.
    for (int step = 0; step < 150; ++step) render(0.01, media);
    EXPECT_EQ(media.statuses(), json::array());
    EXPECT_EQ(heardSeconds(), 0.0);
}

TEST_F(PGSoundTest, AMemoryWarningStopsEverySoundAndEmptiesTheCache) {
    // numberOfLoops 0 keeps the sound playing until something stops it.
    media.call("play", {"m1", tone}, {{"numberOfLoops", 0}});
    media.statuses();
    render(0.2, media);
    platform::Notifications::center().post(platform::kApplicationDidReceiveMemoryWarningNotification);
    run();
    output.clear();
    render(0.5, media);
    EXPECT_EQ(testkit::firstNonSilentFrame(output.mono()), std::nullopt) << "nothing plays any more";
    media.call("stop", {"m1", tone});
    EXPECT_EQ(media.statuses(), json::array({error(0)})) << "the sound is no longer known";
    // The sound was dropped, so playing it again loads it anew and reports as a first play does.
    media.call("play", {"m1", tone});
    EXPECT_EQ(media.statuses(), json::array({duration(1), state(2)}));
}

TEST_F(PGSoundTest, RecordingsAreMonoPcmFilesOfTheKindTheirNameSays) {
    // The capture source setting "tone" serves as the microphone input.
    platform::Settings::shared().replace({{audio::CaptureSource::kSettingKey, "tone"}});
    const auto take = (tmp / "take.wav").string();
    media.call("startAudioRecord", {"rec", take});
    EXPECT_EQ(media.statuses(), json::array({state(2, "rec")}));
    run(1.0);
    media.call("stopAudioRecord", {"rec", take});
    run();
    media.page.script.advance(0);
    // Two state 4 reports arrive: one for the stop action and one when the recorder itself ends.
    EXPECT_EQ(media.statuses(), json::array({state(4, "rec"), state(4, "rec")}))
        << "the stop, then the recorder's own end";
    const auto written = testkit::readPcmFile(take);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->sampleRate, 44100);
    EXPECT_EQ(written->channels, 1);
    EXPECT_TRUE(written->is16Bit);
    // One second at 44100 Hz is 44100 frames, and 2205 allows 5% either way.
    EXPECT_NEAR(static_cast<double>(written->frames()), 44100.0, 2205.0);

    // A disk that fills up ends the recording unsuccessfully.
    media.call("startAudioRecord", {"rec", take});
    media.statuses();
    {
        // Mono 16-bit audio at 44100 Hz writes 88200 bytes a second, so the 32768-byte file limit
        // is reached within the second and the recording ends with error 3.
        testkit::FileSizeLimit full(32 * 1024);
        run(1.0);
    }
    media.page.script.advance(0);
    EXPECT_EQ(media.statuses(), json::array({error(3, "rec")}));

    // An mp3 name and a path under documents.root() are both refused with error 1, and no file may
    // be left behind.
    for (const auto& target : {tmp / "take.mp3", documents.root() / "take.wav"}) {
        SCOPED_TRACE(target);
        media.call("startAudioRecord", {"rec", target.string()});
        EXPECT_EQ(media.statuses(), json::array({error(1, "rec")}));
        EXPECT_FALSE(fs::exists(target));
    }

    // Without a microphone an earlier take stays whole.
    platform::Settings::shared().replace({{audio::CaptureSource::kSettingKey, "/no/such/sound.wav"}});
    const auto earlier = tmp / "earlier.wav";
    ASSERT_TRUE(platform::Files::writeAtomic(earlier, "an earlier take"));
    // The start fails with error 1 and leaves the existing file's content as it was.
    media.call("startAudioRecord", {"rec", earlier.string()});
    EXPECT_EQ(media.statuses(), json::array({error(1, "rec")}));
    EXPECT_EQ(platform::Files::readFile(earlier), "an earlier take");
}

TEST_F(PGSoundTest, TwoWebViewsNeverHearEachOthersSounds) {
    MediaPage other;
    // Both pages use the id m1, yet each page's plugin keeps its own sounds.
    media.call("play", {"m1", tone});
    other.call("play", {"m1", tone});
    media.statuses();
    other.statuses();
    // Stopping m1 in the first page reports only there; the other page's m1 plays on to its own
    // end.
    media.call("stop", {"m1", tone});
    EXPECT_EQ(media.statuses(), json::array({state(4)}));
    EXPECT_EQ(other.statuses(), json::array());
    renderUntilReported(2.0, other);
    EXPECT_EQ(other.statuses(), json::array({state(4)}));
    EXPECT_EQ(media.statuses(), json::array());
}

TEST_F(PGSoundTest, MediaObjectsOfThePageLibraryHearTheirOwnStatuses) {
    PhoneGapPage page;
    // This local run shadows the fixture's run() in this test; it evaluates and delivers without
    // rendering.
    const auto run = [&](const std::string& script) {
        const auto evaluated = page.script.evaluate(script);
        EXPECT_FALSE(evaluated.threw) << evaluated.text;
        page.deliverSent();
    };
    run("var heard = [];"
        "function listen(name, src) {"
        "  return new Media(src, function () { heard.push([name, 'success']); },"
        "    function (e) { heard.push([name, 'error', e.code, e instanceof MediaError]); },"
        "    function (state) { heard.push([name, Media.MEDIA_MSG[state]]); });"
        "}"
        "var tone = listen('tone', " + json(tone).dump() + "), none = listen('none', '');"
        "tone.play({ numberOfLoops: 2 }); none.play();");
    // The empty source fails at once with code 1, while the tone's play reports Running.
    EXPECT_EQ(page.value("heard"), json::parse(R"([["tone", "Running"], ["none", "error", 1, true]])"));
    EXPECT_EQ(page.value("tone.getDuration()"), 1);

    // seekTo(500) gives a position of 0.5, which the Media object also keeps in _position.
    run("heard = []; tone.seekTo(500);"
        "tone.getCurrentPosition(function (p) { heard.push(['tone', 'at', p, tone._position]); });");
    EXPECT_EQ(page.value("heard"), json::parse(R"([["tone", "at", 0.5, 0.5]])"));
    run("heard = [];");
    // Renders up to 200 steps of 10 ms, 2 s, until the page hears something.
    for (int step = 0; step < 200 && page.value("heard").empty(); ++step) {
        output.render(0.01);
        page.deliverSent();
    }
    EXPECT_EQ(page.value("heard"), json::parse(R"([["tone", "success"], ["tone", "Stopped"]])"));
    // After the seek to 0.5 with two loops, the first pass plays its last 0.5 s and the second the
    // whole 1 s, 1.5 s in all.
    EXPECT_NEAR(heardSeconds(), 1.5, 0.05) << "the rest of the first pass, then the second";
}

}  // namespace
