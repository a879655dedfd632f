/*
 * Drives the shipped Audio class from canvas scripts and checks both the state that scripts read
 * and what reaches a LoopbackAudio device rendered on demand. Helpers write tone files into the
 * application directory, fetch the native JS_Audio behind a script variable, and measure a tone's
 * level or the overall loudness over a window of the rendered mono output. File size decides
 * whether an object gets a buffered OpenALSource or an AVAudioPlayerSource, and several tests
 * compare the two. Most cases clear the output before they run and pause the sound afterwards, so
 * one case's sound does not reach the next case's window.
 */
#include "../CanvasFixture.h"

#include "canvas/Audio/AVAudioPlayerSource.h"
#include "canvas/Audio/JS_Audio.h"
#include "canvas/Audio/OpenALManager.h"
#include "canvas/Audio/OpenALSource.h"
#include "platform/audio/AudioPlayer.h"
#include "testkit/AudioFixtures.h"
#include "testkit/LoopbackAudio.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using testkit::LoopbackAudio;

// Every written tone uses this amplitude, and the thresholds are fractions of it: a tone at full
// volume must measure above 0.8 of it.
constexpr double kToneAmplitude = 0.5;

// Rounds to the nearest frame at the loopback rate.
std::size_t frames(double seconds) { return static_cast<std::size_t>(std::lround(seconds * LoopbackAudio::kRate)); }

// Canvas scripts with the shipped scripts (which name the class `Audio`), rendering on the
// loopback device opened before any sound exists.
class JS_AudioTest : public ShippedScriptsCanvasTest {
protected:
    // Creating the parent directories lets callers write nested paths such as sfx/ or music/
    // directly.
    std::filesystem::path appFile(const std::string& relative) {
        const auto file = appDirectory / relative;
        std::filesystem::create_directories(file.parent_path());
        return file;
    }

    void writeTone(const std::string& relative, double seconds, double frequency = 440, int channels = 2) {
        testkit::writeSoundFile(appFile(relative), testkit::SoundFormat::Wav,
                                {.tones = {{frequency, seconds}}, .channels = channels, .amplitude = kToneAmplitude});
    }

    // A stereo tone WAV cut to exactly `bytes`, its header still announcing the whole tone.
    void writeWavOfSize(const std::string& relative, std::uintmax_t bytes) {
        // Writes one more frame than bytes/4 so the file is at least the requested size before the
        // cut; 524288 bytes gives 131073 frames, about 2.97 s.
        writeTone(relative, static_cast<double>(bytes / 4 + 1) / 44100);
        std::filesystem::resize_file(appFile(relative), bytes);
        ASSERT_EQ(std::filesystem::file_size(appFile(relative)), bytes);
    }

    JS_Audio& native(const std::string& variable) {
        JS_Audio* audio = nativeObject<JS_Audio>(canvas->ctx(), scriptValue(variable));
        EXPECT_TRUE(audio) << variable;
        return *audio;
    }

    JSValueRef scriptValue(const std::string& expression) {
        JSStringRef script = makeScriptString(expression);
        // The script is evaluated with no this object and no exception out-parameter, so a thrown
        // exception is not reported here; the script string is released afterwards.
        const JSValueRef value = JSEvaluateScript(canvas->ctx(), script, nullptr, nullptr, 0, nullptr);
        JSStringRelease(script);
        return value;
    }

    unsigned bufferOf(const std::string& variable) {
        // Only a buffered OpenALSource has a buffer id; any other source fails the expectation and
        // gives 0.
        const auto* source = dynamic_cast<OpenALSource*>(native(variable).soundSource());
        EXPECT_TRUE(source) << variable;
        return source ? source->bufferId() : 0;
    }

    double number(const std::string& expression) { return std::stod(run(expression)); }

    // The level of the tone in the rendered window.
    double levelAt(double from, double seconds, double frequency = 440) {
        // goertzelLevel measures only the given frequency, while rms measures all sound in the
        // window, which makes it the check for silence.
        return testkit::goertzelLevel(output.mono(), frames(from), frames(seconds), frequency);
    }
    double loudnessAt(double from, double seconds) { return testkit::rms(output.mono(), frames(from), frames(seconds)); }

    LoopbackAudio output;
};

TEST_F(JS_AudioTest, TheFileSizeChoosesTheSourceAndAMissingFileNeverSounds) {
    // The two sizes differ by one byte across the buffering limit: 524288 bytes is still buffered
    // and 524289 is not.
    writeWavOfSize("sfx/small.wav", 524288);
    writeWavOfSize("sfx/large.wav", 524289);
    testkit::makeMp3(appFile("music/long.mp3"), {.tones = {{440, 14.0}}, .channels = 2, .amplitude = kToneAmplitude},
                     320);
    ASSERT_GT(std::filesystem::file_size(appFile("music/long.mp3")), JS_Audio::kLargestBufferedSize);
    struct Case {
        const char* path;
        bool buffered;
        bool sounds;
    };
    const Case cases[] = {
        {"sfx/small.wav", true, true},
        {"sfx/large.wav", false, true},
        {"music/long.mp3", false, true},
        {"sfx/missing.wav", true, false},
        {"../outside.wav", true, false},
    };
    for (const auto& sound : cases) {
        SCOPED_TRACE(sound.path);
        output.clear();
        run(std::string("var a = new Audio('") + sound.path + "'); a.play();");
        EXPECT_EQ(native("a").scriptPath(), sound.path);
        EXPECT_EQ(dynamic_cast<OpenALSource*>(native("a").soundSource()) != nullptr, sound.buffered);
        EXPECT_EQ(dynamic_cast<AVAudioPlayerSource*>(native("a").soundSource()) != nullptr, !sound.buffered);
        output.render(0.5);
        if (sound.sounds) {
            // The window starts 0.1 s in, after the sound has begun.
            EXPECT_GT(levelAt(0.1, 0.3), 0.8 * kToneAmplitude);
        } else {
            EXPECT_LT(loudnessAt(0, 0.5), 1e-4);
        }
        run("a.pause()");
    }
}

TEST_F(JS_AudioTest, VolumeReadsBackAsGivenAndReachesTheSourceWithinZeroToOne) {
    writeTone("sfx/tone.wav", 2.0);
    struct Case {
        const char* volume;
        const char* readBack;
        double level;  // of the tone's
    };
    // Volume reads back as assigned, even when out of range or when a string gives NaN, but the
    // heard level is clamped to 0..1: 2 plays at full level, while -1 and NaN play silent.
    const Case cases[] = {
        {"1", "1", 1.0}, {"0.5", "0.5", 0.5}, {"2", "2", 1.0}, {"-1", "-1", 0.0}, {"0", "0", 0.0}, {"'loud'", "NaN", 0.0},
    };
    for (const bool setBeforeLoad : {true, false}) {
        for (const auto& sound : cases) {
            SCOPED_TRACE(std::string(sound.volume) + (setBeforeLoad ? " before load" : " after load"));
            output.clear();
            run("var a = new Audio('sfx/tone.wav');");
            const std::string assignment = std::string("a.volume = ") + sound.volume + ";";
            // Each volume is assigned both before any load and after an explicit load, so a value
            // stored before loading must reach the source.
            run(setBeforeLoad ? assignment + "a.play();" : "a.load();" + assignment + "a.play();");
            EXPECT_EQ(run("a.volume"), sound.readBack);
            output.render(0.4);
            // The tolerance is absolute, so a volume of 0.5 must measure 0.25 ± 0.02.
            EXPECT_NEAR(levelAt(0.1, 0.3), sound.level * kToneAmplitude, 0.02);
            run("a.pause()");
        }
    }
    // A change while it plays is heard at once.
    output.clear();
    run("var a = new Audio('sfx/tone.wav'); a.play();");
    output.render(0.2);
    run("a.volume = 0;");
    // The volume changes 0.2 s into the render; the silence window starts at 0.25 s, clear of that
    // boundary.
    output.render(0.3);
    EXPECT_GT(levelAt(0, 0.2), 0.8 * kToneAmplitude);
    EXPECT_LT(loudnessAt(0.25, 0.25), 1e-4);
}

TEST_F(JS_AudioTest, PauseRestartsAShortSoundAndHoldsALongOne) {
    writeTone("sfx/short.wav", 2.0);
    writeTone("music/long.wav", 4.0);
    ASSERT_GT(std::filesystem::file_size(appFile("music/long.wav")), JS_Audio::kLargestBufferedSize);
    struct Case {
        const char* path;
        // The short, buffered sound restarts from zero after pause and play (0.25 s). The long one
        // resumes at 0.5 s, giving 0.75 s, and the 0.3 s rendered while paused does not advance
        // either sound.
        double afterPauseAndPlay;  // seconds into the sound after 0.5 s, pause, play and 0.25 s
    };
    for (const Case sound : {Case{"sfx/short.wav", 0.25}, Case{"music/long.wav", 0.75}}) {
        SCOPED_TRACE(sound.path);
        run(std::string("var a = new Audio('") + sound.path + "'); a.play();");
        output.render(0.5);
        EXPECT_NEAR(number("a.currentTime"), 0.5, 0.05);
        run("a.pause()");
        output.render(0.3);
        run("a.play()");
        output.render(0.25);
        EXPECT_NEAR(number("a.currentTime"), sound.afterPauseAndPlay, 0.05);
        run("a.pause()");
    }
}

TEST_F(JS_AudioTest, SettingTimeZeroStopsALongSoundAndTheNextPlayStartsAtTheBeginning) {
    writeTone("music/long.wav", 4.0);
    run("var a = new Audio('music/long.wav'); a.play();");
    output.render(1.0);
    // On a long sound, setting the time to zero stops the player: the next 0.5 s is silent and the
    // player reports that it is not playing.
    run("a.currentTime = 0;");
    output.clear();
    output.render(0.5);
    EXPECT_LT(loudnessAt(0, 0.5), 1e-4);
    const auto* player = dynamic_cast<AVAudioPlayerSource&>(*native("a").soundSource()).audioPlayer();
    ASSERT_TRUE(player);
    EXPECT_FALSE(player->isPlaying());

    run("a.play();");
    output.render(0.25);
    EXPECT_NEAR(number("a.currentTime"), 0.25, 0.05);
    // Any other time seeks.
    run("a.currentTime = 2.5;");
    output.render(0.25);
    // Seeking to 2.5 s and rendering another 0.25 s gives 2.75 s.
    EXPECT_NEAR(number("a.currentTime"), 2.75, 0.05);
}

// Script values that are no time seek a long sound to its start, without a NaN or an
// infinity reaching a conversion (run under UndefinedBehaviorSanitizer too).
TEST_F(JS_AudioTest, TimesThatAreNoNumbersSeekALongSoundToItsStart) {
    writeTone("music/long.wav", 4.0);
    run("var a = new Audio('music/long.wav'); a.play();");
    // Each value is assigned after another second of playing, and every one, including the finite
    // -1e300, ends 0.25 s in after 0.25 s of rendering, that is, at the start.
    for (const char* time : {"undefined", "NaN", "-Infinity", "-1e300"}) {
        SCOPED_TRACE(time);
        output.render(1.0);
        run(std::string("a.currentTime = ") + time);
        output.render(0.25);
        EXPECT_NEAR(number("a.currentTime"), 0.25, 0.05);
    }
}

TEST_F(JS_AudioTest, SettingsMadeBeforeLoadingReachTheSound) {
    writeTone("sfx/blip.wav", 0.3);
    writeTone("music/long.wav", 4.0);
    struct Case {
        const char* script;
        bool soundsAtTheEnd;  // after 1 s of a 0.3 s sound
    };
    // A loop flag set before play survives loading, whether loading is implicit or explicit, and
    // the last value wins: 1 followed by false does not loop. The second window, starting at 0.7
    // s, lies past the end of the 0.3 s blip, so only a looping sound is heard there.
    const Case cases[] = {
        {"var a = new Audio('sfx/blip.wav'); a.loop = true; a.play();", true},
        {"var a = new Audio('sfx/blip.wav'); a.loop = true; a.load(); a.play();", true},
        {"var a = new Audio('sfx/blip.wav'); a.loop = 1; a.loop = false; a.play();", false},
        {"var a = new Audio('sfx/blip.wav'); a.play();", false},
    };
    for (const auto& sound : cases) {
        SCOPED_TRACE(sound.script);
        output.clear();
        run(sound.script);
        output.render(1.0);
        EXPECT_GT(levelAt(0, 0.25), 0.8 * kToneAmplitude);
        if (sound.soundsAtTheEnd) {
            EXPECT_GT(levelAt(0.7, 0.25), 0.8 * kToneAmplitude);
        } else {
            EXPECT_LT(loudnessAt(0.4, 0.6), 1e-4);
        }
        run("a.pause()");
    }
    // A time set before loading is where a long sound starts.
    run("var b = new Audio('music/long.wav'); b.currentTime = 3; b.loop = true;");
    EXPECT_EQ(run("[b.currentTime, b.loop].join()"), "3,true");
    run("b.play();");
    output.render(0.5);
    EXPECT_NEAR(number("b.currentTime"), 3.5, 0.05);
    run("b.pause()");
}

TEST_F(JS_AudioTest, ObjectsOfOneFileShareABufferUntilTheFileIsReplaced) {
    writeTone("sfx/tone.wav", 0.5, 440);
    // The cache is counted first, so buffers left by earlier tests do not affect the counts.
    const auto cached = OpenALManager::instance().buffers().size();
    run("var a = new Audio('sfx/tone.wav'); var b = new Audio('sfx/tone.wav'); a.load(); b.load();");
    ASSERT_NE(bufferOf("a"), 0u);
    EXPECT_EQ(bufferOf("a"), bufferOf("b"));
    // Two objects of one file add a single shared buffer to the cache.
    EXPECT_EQ(OpenALManager::instance().buffers().size(), cached + 1);

    // An update replaces the file with another sound.
    writeTone("sfx/tone.wav", 0.6, 880);
    run("var c = new Audio('sfx/tone.wav'); c.play();");
    EXPECT_NE(bufferOf("c"), bufferOf("a"));
    EXPECT_EQ(OpenALManager::instance().buffers().size(), cached + 2);
    output.render(0.3);
    EXPECT_GT(levelAt(0.05, 0.2, 880), 0.8 * kToneAmplitude);
    EXPECT_LT(levelAt(0.05, 0.2, 440), 0.02);
    // The earlier objects keep the sound they loaded.
    output.clear();
    // a still plays 440 Hz from the buffer it loaded before the file changed.
    run("c.pause(); a.play();");
    output.render(0.3);
    EXPECT_GT(levelAt(0.05, 0.2, 440), 0.8 * kToneAmplitude);
}

TEST_F(JS_AudioTest, SoundsThatDoNotDecodeStaySilentAndShortReadsPlayOnlyWhatWasRead) {
    // Neither the three-channel WAV nor the text file yields a buffer; each reports time 0 and
    // stays silent.
    testkit::writeSoundFile(appFile("sfx/three.wav"), testkit::SoundFormat::Wav,
                            {.tones = {{440, 0.5}}, .channels = 3, .amplitude = kToneAmplitude});
    writeAppFile("sfx/text.caf", "caff but not a sound");
    for (const char* path : {"sfx/three.wav", "sfx/text.caf"}) {
        SCOPED_TRACE(path);
        output.clear();
        EXPECT_EQ(run(std::string("var a = new Audio('") + path + "'); a.play(); a.currentTime"), "0");
        EXPECT_EQ(bufferOf("a"), 0u);
        output.render(0.3);
        EXPECT_LT(loudnessAt(0, 0.3), 1e-4);
    }

    // A file cut in half: its header still announces the whole second.
    writeTone("sfx/cut.wav", 1.0);
    // Keeps a 44-byte header and 4 bytes per stereo frame for 0.5 s; the header still announces 1
    // s, but only the first half sounds and everything from 0.55 s on is silent.
    std::filesystem::resize_file(appFile("sfx/cut.wav"), 44 + 4 * frames(0.5));
    output.clear();
    run("var cut = new Audio('sfx/cut.wav'); cut.play();");
    output.render(1.0);
    EXPECT_GT(levelAt(0.1, 0.3), 0.8 * kToneAmplitude);
    EXPECT_LT(loudnessAt(0.55, 0.45), 1e-4);
}

// canPlayType promises CAF: a short one holding IMA4, which libsndfile cannot read, plays
// through the sound layer's other decoders like any short sound.
TEST_F(JS_AudioTest, AShortCafOfIma4Plays) {
    // The IMA4 CAF stays under the buffering limit, gets a buffer, plays for its 0.5 s and is
    // silent afterwards.
    testkit::makeImaCaf(appFile("sfx/ima4.caf"), {.tones = {{440, 0.5}}, .channels = 2, .amplitude = kToneAmplitude});
    ASSERT_LE(std::filesystem::file_size(appFile("sfx/ima4.caf")), JS_Audio::kLargestBufferedSize);
    run("var a = new Audio('sfx/ima4.caf'); a.play();");
    EXPECT_NE(bufferOf("a"), 0u);
    output.render(0.6);
    EXPECT_GT(levelAt(0.05, 0.4), 0.8 * kToneAmplitude);
    EXPECT_LT(loudnessAt(0.55, 0.05), 1e-4);
}

TEST_F(JS_AudioTest, TypesAndListenersAnswerAsAnAudioElementDoes) {
    writeTone("sfx/tone.wav", 0.2);
    // listen adds a listener with the given extra arguments. Its result shows whether the listener
    // ran before addEventListener returned, with this being a and no arguments, followed by
    // "returned".
    run("var a = new Audio('sfx/tone.wav');"
        "function listen(type, extra) {"
        "  var heard = [];"
        "  var args = [type, function () { heard.push(this === a, arguments.length); }].concat(extra);"
        "  a.addEventListener.apply(a, args);"
        "  heard.push('returned');"
        "  return heard.join();"
        "}");
    struct Case {
        const char* expression;
        const char* result;
    };
    // CAF, with or without a codec, gives "probably" and MPEG gives "maybe". An unknown type, an
    // uppercase type, an extra argument or no argument gives undefined. A canplaythrough listener
    // added with a third argument false runs at once; an ended listener, or one added without the
    // third argument, does not.
    const Case cases[] = {
        {"a.canPlayType('audio/x-caf')", "probably"},
        {"a.canPlayType('audio/x-caf; codecs=ima4')", "probably"},
        {"a.canPlayType('audio/mpeg; codecs=mp3')", "maybe"},
        {"a.canPlayType('audio/ogg')", "undefined"},
        {"a.canPlayType('AUDIO/MPEG')", "undefined"},
        {"a.canPlayType('audio/mpeg', 'extra')", "undefined"},
        {"a.canPlayType()", "undefined"},
        {"listen('canplaythrough', [false])", "true,0,returned"},
        {"listen('ended', [false])", "returned"},
        {"listen('canplaythrough', [])", "returned"},
        {"a.addEventListener('canplaythrough', 'not a function', false)", "undefined"},
        {"a.removeEventListener('canplaythrough', function () {}, false, 'anything')", "undefined"},
        {"a.removeEventListener()", "undefined"},
    };
    for (const auto& call : cases) EXPECT_EQ(run(call.expression), call.result) << call.expression;
}

TEST_F(JS_AudioTest, WithoutAPathEveryMemberDoesNothing) {
    // Without a path, the loop flag and volume read back as assigned, but currentTime stays 0 and
    // canPlayType still answers; no source is created and nothing sounds.
    EXPECT_EQ(run("var a = new Audio(); a.play(); a.load(); a.pause(); a.loop = true; a.volume = 0.25;"
                  " a.currentTime = 3; [a.loop, a.volume, a.currentTime, a.canPlayType('audio/mpeg')].join()"),
              "true,0.25,0,maybe");
    EXPECT_FALSE(native("a").soundSource());
    output.render(0.2);
    EXPECT_LT(loudnessAt(0, 0.2), 1e-4);
}

}  // namespace
