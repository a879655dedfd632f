/*
 * Tests the speech command through the ServicePage fixture: each test invokes an operation such as
 * vocalize, recognize, cancel or stopRecording via call, then reads the page's events by name and,
 * for sound, the mono samples rendered on the loopback device. Because the engines run on real
 * threads, waits go through runUntil, which alternates 20 ms of rendered sound with 20 ms of
 * virtual script time. The capture setting chooses what recognition hears and is set before each
 * recognize call.
 */
#include "services/device/VantoroSpeech.h"

#include "platform/audio/CaptureSource.h"
#include "services/ServicePage.h"
#include "testkit/LoopbackAudio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

using nlohmann::json;
using platform::RunLoop;

namespace {

// The speech command on a headless page of an application with speech; sound goes to the
// loopback device, capture comes from the simulated source, time is virtual.
class VantoroSpeechTest : public ServicePage<VantoroSpeech> {
protected:
    // Every test starts with speech enabled and silent capture; tests that need another source or
    // no speech change these afterwards.
    VantoroSpeechTest() {
        auto config = std::make_shared<AppConfig>();
        config->appName = "talker";
        config->hasSpeech = true;
        webView->setConfig(config);
        capture("silence");
    }

    static void capture(const std::string& source) {
        // The settings are replaced by a map holding only the capture key, whose value is either a
        // named source such as silence or a sound file path.
        platform::Settings::shared().replace({{audio::CaptureSource::kSettingKey, source}});
    }

    // Options are always empty; running scripts right after the call lets events posted at once,
    // such as busy, be seen by the next assertion.
    void call(void (VantoroSpeech::*operation)(const Arguments&, const Options&),
              const std::vector<std::string>& arguments = {}) {
        (command.get()->*operation)(Arguments(arguments), {});
        runScripts();
    }

    std::vector<json> eventsNamed(const std::string& name) {
        std::vector<json> found;
        for (const auto& event : page.events()) {
            if (event.name == name) found.push_back(event.fields);
        }
        return found;
    }

    // Lets sound play and virtual time run until the condition holds; the speech engines work
    // on real threads, so the limit is real time.
    bool runUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            // Each pass renders 20 ms of output before advancing scripts by the same 20 ms, so
            // sound and virtual time stay in step.
            sound.render(0.02);
            runScripts(0.02);
        }
        // The condition is checked once more so that one met on the last pass still counts; false
        // means the two-minute deadline ran out.
        return done();
    }
    bool runUntilEvent(const std::string& name) {
        return runUntil([&] { return !eventsNamed(name).empty(); });
    }

    // "yes" spoken by the espeak-ng program with a pause after it, as a WAV file.
    std::string spokenYes() {
        const auto spoken = documents.root() / "yes.wav";
        const auto padded = documents.root() / "yes-padded.wav";
        // sox pads 0.3 s of silence before the word and 2 s after it, so the trailing silence
        // outlasts the 1 s long pause used by the detection test.
        const std::string command = "espeak-ng -w '" + spoken.string() + "' yes && sox '" + spoken.string() + "' '" +
                                    padded.string() + "' pad 0.3 2";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return padded.string();
    }

    testkit::LoopbackAudio sound{1};
};

TEST_F(VantoroSpeechTest, VocalizingPlaysTheSpeechAndSucceeds) {
    call(&VantoroSpeech::vocalize, {"Hello", "", "en-US"});
    ASSERT_TRUE(runUntilEvent("vantoro.speech.vocalize"));
    EXPECT_EQ(eventsNamed("vantoro.speech.vocalize")[0],
              json({{"success", true}, {"error", ""}, {"cancelled", false}}));
    const auto samples = sound.mono();
    const auto first = testkit::firstNonSilentFrame(samples);
    ASSERT_TRUE(first);
    // RMS is taken from the first non-silent frame to the end, so leading silence cannot pull it
    // under 0.01.
    EXPECT_GT(testkit::rms(samples, *first, samples.size() - *first), 0.01);
}

TEST_F(VantoroSpeechTest, CancelStopsTheSpeechAndOtherWorkMeanwhileIsBusy) {
    call(&VantoroSpeech::vocalize, {"This sentence takes several seconds to say out loud, word by word.", "", ""});
    // The long sentence keeps the command busy, so this recognize and the next vocalize each get
    // an immediate busy event, two in all.
    call(&VantoroSpeech::recognize, {"false", "en-US"});
    call(&VantoroSpeech::vocalize, {"Again", "", ""});
    EXPECT_EQ(eventsNamed("vantoro.speech.busy"),
              std::vector<json>(2, json({{"success", false}, {"message", "busy"}})));

    ASSERT_TRUE(runUntil([&] { return testkit::firstNonSilentFrame(sound.mono()).has_value(); }));
    // Cancel is sent only once sound is heard, so it interrupts speech in progress.
    call(&VantoroSpeech::cancel);
    ASSERT_TRUE(runUntilEvent("vantoro.speech.vocalize"));
    EXPECT_EQ(eventsNamed("vantoro.speech.vocalize")[0],
              json({{"success", false}, {"error", "cancelled"}, {"cancelled", true}}));
    // The sound stops with it.
    sound.clear();
    // Half a second rendered after clearing must stay silent, showing that speech did not go on
    // after the cancel.
    sound.render(0.5);
    EXPECT_FALSE(testkit::firstNonSilentFrame(sound.mono()));
    EXPECT_TRUE(eventsNamed("vantoro.speech.record").empty());
}

TEST_F(VantoroSpeechTest, WithoutSpeechInTheConfigurationNothingHappens) {
    auto config = std::make_shared<AppConfig>(*webView->config());
    config->hasSpeech = false;
    webView->setConfig(config);
    call(&VantoroSpeech::vocalize, {"Hello", "", ""});
    call(&VantoroSpeech::recognize, {"false", ""});
    call(&VantoroSpeech::cancel);
    // No new scripts and no events at all show that each call, cancel included, was ignored rather
    // than refused with an error.
    EXPECT_EQ(newScripts(5), 0u);
    EXPECT_TRUE(page.events().empty());
}

TEST_F(VantoroSpeechTest, WorkThatCannotStartFailsWithItsReasonAndFreesTheCommand) {
    struct Case {
        const char* operation;
        std::vector<std::string> arguments;
        std::string capture;
        std::string event;
        std::string reason;
    };
    const std::vector<Case> cases{
        {"recognize", {"false", "fr-FR"}, "silence", "vantoro.speech.recognize", "'fr-FR' is not supported"},
        {"recognize", {"true", "en-US"}, "/no/such/sound.wav", "vantoro.speech.recognize", "does not play"},
        {"vocalize", {"Hello", "no-such-voice", ""}, "silence", "vantoro.speech.vocalize", "unknown voice"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.reason);
        capture(item.capture);
        // Events accumulate over the cases, so waiting for a count above this one finds this
        // case's event, not an earlier one.
        const std::size_t before = eventsNamed(item.event).size();
        call(item.operation == std::string("recognize") ? &VantoroSpeech::recognize : &VantoroSpeech::vocalize,
             item.arguments);
        ASSERT_TRUE(runUntil([&] { return eventsNamed(item.event).size() > before; }));
        const json event = eventsNamed(item.event).back();
        EXPECT_EQ(event["success"], false);
        EXPECT_NE(event["error"].get<std::string>().find(item.reason), std::string::npos) << event.dump();
        EXPECT_EQ(event["cancelled"], false);
        // Only recognize events carry results, which must then be an empty array; vocalize events
        // skip this check.
        if (event.contains("results")) {
            EXPECT_EQ(event["results"], json::array());
        }
    }
    // No busy event over the three cases shows that each failure freed the command for the next
    // call.
    EXPECT_TRUE(eventsNamed("vantoro.speech.busy").empty());
}

TEST_F(VantoroSpeechTest, RecognizingSpeechGivesTheRecordingAndScoredResults) {
    capture(spokenYes());
    call(&VantoroSpeech::recognize, {"false", "en-US"});
    ASSERT_TRUE(runUntilEvent("vantoro.speech.recognize"));
    EXPECT_EQ(eventsNamed("vantoro.speech.record"), std::vector<json>{json({{"success", true}, {"cancelled", false}})});
    // The record event comes first.
    EXPECT_EQ(page.events()[page.events().size() - 2].name, "vantoro.speech.record");
    const json event = eventsNamed("vantoro.speech.recognize")[0];
    EXPECT_EQ(event["success"], true) << event.dump();
    EXPECT_EQ(event["error"], "");
    EXPECT_EQ(event["suggestion"], "");
    EXPECT_EQ(event["cancelled"], false);
    // No particular transcript is demanded; each result needs only non-empty text and a numeric
    // score.
    ASSERT_FALSE(event["results"].empty()) << event.dump();
    for (const auto& result : event["results"]) {
        EXPECT_TRUE(result["text"].is_string() && !result["text"].get<std::string>().empty()) << result.dump();
        EXPECT_TRUE(result["score"].is_number()) << result.dump();
    }
}

TEST_F(VantoroSpeechTest, ThePauseAfterSpeechEndsTheRecordingLaterForLongDetection) {
    const std::string yes = spokenYes();
    std::vector<double> recorded;
    for (const std::string longDetection : {"false", "true"}) {
        capture(yes);
        const std::size_t before = eventsNamed("vantoro.speech.record").size();
        // The run loop clock is virtual, so this measures virtual time spent by runUntil, not wall
        // time.
        const double startedAt = RunLoop::now();
        call(&VantoroSpeech::recognize, {longDetection, "en-US"});
        ASSERT_TRUE(runUntil([&] { return eventsNamed("vantoro.speech.record").size() > before; }));
        recorded.push_back(RunLoop::now() - startedAt);
        // Waiting for recognition too keeps the second pass from meeting a busy command.
        ASSERT_TRUE(runUntil([&] { return eventsNamed("vantoro.speech.recognize").size() > before; }));
    }
    // Both well before the recording limit; the long pause (1 s) outlasts the short one (0.3 s).
    EXPECT_LT(recorded[0], 5.0);
    EXPECT_LT(recorded[1], 5.0);
    // The two pauses differ by 0.7 s; requiring 0.5 s leaves slack for the 20 ms steps of
    // runUntil.
    EXPECT_GE(recorded[1] - recorded[0], 0.5);
}

TEST_F(VantoroSpeechTest, CancelDuringRecordingReportsBothAsCancelled) {
    call(&VantoroSpeech::recognize, {"true", ""});
    runScripts(0.5);
    call(&VantoroSpeech::cancel);
    ASSERT_TRUE(runUntilEvent("vantoro.speech.recognize"));
    // The cancel reaches both stages: recording and recognition are each reported cancelled, with
    // empty results and suggestion.
    EXPECT_EQ(eventsNamed("vantoro.speech.record"), std::vector<json>{json({{"success", false}, {"cancelled", true}})});
    EXPECT_EQ(eventsNamed("vantoro.speech.recognize")[0],
              json({{"success", false}, {"results", json::array()}, {"suggestion", ""}, {"error", "cancelled"},
                    {"cancelled", true}}));
}

TEST_F(VantoroSpeechTest, StopRecordingEndsTheRecordingAtOnce) {
    // Silence never pauses after speech, so only the stop ends it before the limit.
    call(&VantoroSpeech::recognize, {"true", "en"});
    runScripts(0.5);
    const double stoppedAt = RunLoop::now();
    call(&VantoroSpeech::stopRecording);
    ASSERT_TRUE(runUntilEvent("vantoro.speech.recognize"));
    EXPECT_EQ(eventsNamed("vantoro.speech.record"), std::vector<json>{json({{"success", true}, {"cancelled", false}})});
    // Under one virtual second from the stop to the recognize event shows that the stop, not a
    // pause or the limit, ended the recording.
    EXPECT_LT(RunLoop::now() - stoppedAt, 1.0);
    EXPECT_EQ(eventsNamed("vantoro.speech.recognize")[0]["error"], "");
}

}  // namespace
