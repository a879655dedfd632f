/*
 * Tests the audio player and the sound file decoder against tone files in nine formats, which are
 * made once per suite into a shared scratch folder. Each test gets a fresh loopback device and
 * listener. The player renders only when the test renders the device, and what it posts to the
 * main thread arrives only when the test runs the GLib context, so the tests alternate between
 * rendering and runPosted. Results are judged from the rendered sound: where its non-silent part
 * starts and ends, and the 440 Hz level a Goertzel filter finds in it.
 */
#include "platform/audio/AudioPlayer.h"
#include "platform/audio/SoundFile.h"

#include "platform/runtime/AudioSession.h"
#include "platform/runtime/RunLoop.h"
#include "testkit/AudioFixtures.h"
#include "testkit/LoopbackAudio.h"
#include "testkit/ScratchFolder.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include <memory>
#include <string>
#include <vector>

using testkit::goertzelLevel;
using testkit::LoopbackAudio;

namespace {

enum class Maker { Wav, Aiff, Caf, Flac, Ogg, Opus, Mp3, Adts, M4a };

struct Format {
    const char* name;
    Maker maker;
    // Opus is made at 48000 Hz; every other format uses the default of 44100.
    int sampleRate = 44100;
};

const Format kFormats[] = {
    {"tone.wav", Maker::Wav},   {"tone.aiff", Maker::Aiff}, {"tone.caf", Maker::Caf},
    {"tone.flac", Maker::Flac}, {"tone.ogg", Maker::Ogg},   {"tone.opus", Maker::Opus, 48000},
    {"tone.mp3", Maker::Mp3},   {"tone.aac", Maker::Adts},  {"tone.m4a", Maker::M4a},
};

// A one-second 440 Hz stereo tone at the format's own rate.
testkit::ToneSpec tone(const Format& format) {
    return {.tones = {{440, 1.0}}, .sampleRate = format.sampleRate, .channels = 2};
}

void make(const std::filesystem::path& file, Maker maker, const testkit::ToneSpec& spec) {
    switch (maker) {
        case Maker::Wav: testkit::writeSoundFile(file, testkit::SoundFormat::Wav, spec); break;
        case Maker::Aiff: testkit::writeSoundFile(file, testkit::SoundFormat::Aiff, spec); break;
        case Maker::Caf: testkit::writeSoundFile(file, testkit::SoundFormat::Caf, spec); break;
        case Maker::Flac: testkit::writeSoundFile(file, testkit::SoundFormat::Flac, spec); break;
        case Maker::Ogg: testkit::writeSoundFile(file, testkit::SoundFormat::Ogg, spec); break;
        case Maker::Opus: testkit::writeSoundFile(file, testkit::SoundFormat::Opus, spec); break;
        case Maker::Mp3: testkit::makeMp3(file, spec, 128); break;
        case Maker::Adts: testkit::makeAdts(file, spec); break;
        case Maker::M4a: testkit::makeM4a(file, spec); break;
    }
}

// What a player's delegate heard, and on which thread.
struct Listener : audio::AudioPlayerDelegate {
    // onMainThread stays true only while every callback so far ran on the main thread, because
    // each callback ands it with its own check.
    void audioPlayerDidFinishPlaying(audio::AudioPlayer&, bool successfully) override {
        heard.push_back(successfully ? "finished" : "finished unsuccessfully");
        onMainThread = onMainThread && platform::RunLoop::isMainThread();
    }
    void audioPlayerDecodeErrorDidOccur(audio::AudioPlayer&, const std::string& error) override {
        heard.push_back("decode error");
        this->error = error;
        onMainThread = onMainThread && platform::RunLoop::isMainThread();
    }
    void audioPlayerBeginInterruption(audio::AudioPlayer&) override { heard.push_back("interrupted"); }
    void audioPlayerEndInterruption(audio::AudioPlayer&, bool shouldResume) override {
        heard.push_back(shouldResume ? "may resume" : "ended");
    }
    std::vector<std::string> heard;
    std::string error;
    bool onMainThread = true;
};

class AudioPlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new ScratchFolder;
        for (const auto& format : kFormats) make(folder->path() / format.name, format.maker, tone(format));
        // 20000 bytes from a fixed arithmetic pattern, the same on every run, used as data that is
        // no sound.
        garbage = std::string(20000, '\0');
        for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = char((i * 7919 + i / 13) % 256);
    }
    static void TearDownTestSuite() {
        // Deleting the folder removes the tone files once the suite ends.
        delete folder;
        folder = nullptr;
    }
    static std::filesystem::path path(const char* name) { return folder->path() / name; }
    static std::size_t frames(double seconds) { return static_cast<std::size_t>(seconds * LoopbackAudio::kRate); }

    // Runs what was posted to the main thread so far.
    static void runPosted() {
        // With may_block FALSE, g_main_context_iteration returns FALSE once nothing is ready, so
        // the loop ends without waiting.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }
    // Renders in steps of 10 ms until the delegate heard something or `limit` seconds of sound
    // were rendered. What the player posts, it posts while rendering.
    void renderUntilHeard(double limit) {
        // A limit of 3.0 s allows 300 steps of 10 ms; the loop ends early at the first callback
        // heard.
        for (int step = 0; step < std::lround(limit * 100) && listener->heard.empty(); ++step) {
            sound.render(0.01);
            runPosted();
        }
    }
    std::shared_ptr<audio::AudioPlayer> player(const char* name) {
        auto made = audio::AudioPlayer::initWithContentsOfFile(path(name));
        // A player that fails to open comes back null, and no delegate is set on it.
        if (made) made->setDelegate(listener);
        return made;
    }

    static ScratchFolder* folder;
    static std::string garbage;
    LoopbackAudio sound;
    // Each test builds the fixture anew, so it gets a new listener; tests that loop over formats
    // clear it themselves.
    std::shared_ptr<Listener> listener = std::make_shared<Listener>();
};
ScratchFolder* AudioPlayerTest::folder = nullptr;
std::string AudioPlayerTest::garbage;

TEST_F(AudioPlayerTest, SoundFilesOfEveryFormatDecodeFromAPathOrFromMemory) {
    for (const auto& format : kFormats) {
        SCOPED_TRACE(format.name);
        // Each format is decoded twice, once from its path and once from its bytes read into
        // memory, and both results must match the rate, channels and length.
        for (const auto& decoded : {audio::SoundFile::decode(path(format.name)),
                                    audio::SoundFile::decode(testkit::readBytes(path(format.name)))}) {
            ASSERT_TRUE(decoded.sound) << decoded.error;
            const auto& pcm = *decoded.sound;
            EXPECT_EQ(pcm.sampleRate, format.sampleRate);
            EXPECT_EQ(pcm.channels, 2);
            EXPECT_NEAR(pcm.duration(), 1.0, 0.06);
            const auto mono = testkit::toFloat(pcm.samples, pcm.channels);
            EXPECT_NEAR(goertzelLevel(mono, frames(0.3), frames(0.4), 440, pcm.sampleRate), 0.5, 0.05);
        }
    }
}

TEST_F(AudioPlayerTest, WhatIsNoSoundGivesAClearError) {
    const std::filesystem::path missing = path("missing.wav");
    // Bytes that are no sound, empty bytes and a missing path must each fail with a non-empty
    // error rather than give a sound.
    for (const auto& decoded : {audio::SoundFile::decode(garbage), audio::SoundFile::decode(std::string()),
                                audio::SoundFile::decode(missing)}) {
        EXPECT_FALSE(decoded.sound);
        EXPECT_FALSE(decoded.error.empty());
    }
    std::string error;
    EXPECT_FALSE(audio::AudioPlayer::initWithContentsOfFile(missing, &error));
    // The error for a missing file must name the file.
    EXPECT_NE(error.find("missing.wav"), std::string::npos) << error;
    // Empty data is refused when the player is made, unlike the garbage data in a later test,
    // which makes a player that then fails to decode.
    EXPECT_FALSE(audio::AudioPlayer::initWithData("", &error));
}

TEST_F(AudioPlayerTest, EachFormatPlaysForItsDurationAndFinishesOnceOnTheMainThread) {
    for (const auto& format : kFormats) {
        SCOPED_TRACE(format.name);
        sound.clear();
        listener->heard.clear();
        auto played = player(format.name);
        ASSERT_TRUE(played);
        EXPECT_NEAR(played->duration(), 1.0, 0.06);
        ASSERT_TRUE(played->play());
        EXPECT_TRUE(played->isPlaying());
        // The finish has up to 3 s to be heard; 0.3 s more of rendering and a run of posted work
        // follow, so a second finish, if one were sent, would also show in the heard list.
        renderUntilHeard(3.0);
        sound.render(0.3);
        runPosted();

        EXPECT_EQ(listener->heard, std::vector<std::string>{"finished"});
        EXPECT_TRUE(listener->onMainThread);
        EXPECT_FALSE(played->isPlaying());
        EXPECT_EQ(played->currentTime(), 0.0);
        const auto mono = sound.mono();
        const auto first = testkit::firstNonSilentFrame(mono);
        const auto last = testkit::lastNonSilentFrame(mono);
        ASSERT_TRUE(first && last);
        // AAC starts with its encoder's 1024 frames of silence.
        EXPECT_NEAR(static_cast<double>(*last - *first) / LoopbackAudio::kRate, played->duration(), 0.025);
        EXPECT_GT(goertzelLevel(mono, *first + frames(0.3), frames(0.4), 440), 0.3);
    }
}

TEST_F(AudioPlayerTest, SeekingMovesThePlayPosition) {
    for (const auto& format : kFormats) {
        SCOPED_TRACE(format.name);
        sound.clear();
        auto played = player(format.name);
        // Seeking before play sets the position at once; each later render of 0.1 s moves the
        // position by about 0.1 s.
        played->setCurrentTime(0.6);
        EXPECT_DOUBLE_EQ(played->currentTime(), 0.6);
        played->play();
        sound.render(0.1);
        EXPECT_NEAR(played->currentTime(), 0.7, 0.03);
        played->setCurrentTime(0.2);
        sound.render(0.1);
        EXPECT_NEAR(played->currentTime(), 0.3, 0.03);
        sound.render(1.0);
        // 0.1 s from 0.6, then from 0.2 to the end.
        const auto last = testkit::lastNonSilentFrame(sound.mono());
        ASSERT_TRUE(last);
        // For a 1.0 s tone the last sound falls at 0.1 + 1.0 - 0.2 = 0.9 s.
        EXPECT_NEAR(static_cast<double>(*last) / LoopbackAudio::kRate, 0.1 + played->duration() - 0.2, 0.03);
    }
}

TEST_F(AudioPlayerTest, LoopsRepeatTheSoundAndEndlessLoopsNeverFinish) {
    auto played = player("tone.wav");
    // With -1 the sound loops forever, so no finish is heard within 2.6 s and the player is still
    // playing.
    played->setNumberOfLoops(-1);
    played->play();
    renderUntilHeard(2.6);
    EXPECT_TRUE(listener->heard.empty());
    EXPECT_TRUE(played->isPlaying());
    const auto levels = testkit::rmsPerWindow(sound.mono(), frames(0.01));
    // 2.6 s in 10 ms windows gives 260 levels; all of them above 0.2 means there is no silent gap
    // where the sound wraps.
    EXPECT_EQ(levels.size(), 260u);
    EXPECT_GT(*std::min_element(levels.begin(), levels.end()), 0.2) << "no gap at the loop points";
    // 2.6 s into an endless loop of a 1.0 s tone is 0.6 s into its third pass.
    EXPECT_NEAR(played->currentTime(), 0.6, 0.03);

    played->stop();
    sound.clear();
    listener->heard.clear();
    // One loop plays the sound twice, so the last sound ends near 2.0 s.
    played->setNumberOfLoops(1);
    played->setCurrentTime(0.0);
    played->play();
    renderUntilHeard(3.0);
    sound.render(0.2);
    runPosted();
    EXPECT_EQ(listener->heard, std::vector<std::string>{"finished"});
    EXPECT_NEAR(static_cast<double>(*testkit::lastNonSilentFrame(sound.mono())) / LoopbackAudio::kRate, 2.0, 0.01);
}

TEST_F(AudioPlayerTest, PauseHoldsThePositionAndStopKeepsIt) {
    auto played = player("tone.flac");
    played->play();
    sound.render(0.4);
    played->pause();
    EXPECT_FALSE(played->isPlaying());
    sound.clear();
    sound.render(0.5);
    EXPECT_FALSE(testkit::firstNonSilentFrame(sound.mono()));
    EXPECT_NEAR(played->currentTime(), 0.4, 0.03);
    played->play();
    sound.render(0.2);
    played->stop();
    // stop keeps the position at 0.4 + 0.2 = 0.6 s, and a later play goes on from there to 0.8 s.
    EXPECT_NEAR(played->currentTime(), 0.6, 0.03);
    sound.clear();
    sound.render(0.2);
    EXPECT_FALSE(testkit::firstNonSilentFrame(sound.mono()));
    played->play();
    sound.render(0.2);
    EXPECT_NEAR(played->currentTime(), 0.8, 0.03);
}

TEST_F(AudioPlayerTest, AnInterruptionPausesAndPlayGoesOnFromThere) {
    auto played = player("tone.wav");
    played->play();
    sound.render(0.3);
    platform::AudioSession::shared().interrupt(platform::AudioSession::Interruption::Begin);
    EXPECT_FALSE(played->isPlaying());
    sound.clear();
    sound.render(0.3);
    EXPECT_FALSE(testkit::firstNonSilentFrame(sound.mono()));
    // Both interruption callbacks are checked only after runPosted; the end says the player may
    // resume, but it stays paused until play is called.
    platform::AudioSession::shared().interrupt(platform::AudioSession::Interruption::End);
    runPosted();
    EXPECT_EQ(listener->heard, (std::vector<std::string>{"interrupted", "may resume"}));
    EXPECT_NEAR(played->currentTime(), 0.3, 0.03);
    listener->heard.clear();
    played->play();
    renderUntilHeard(1.0);
    EXPECT_EQ(listener->heard, std::vector<std::string>{"finished"});
    // The device was cleared at the interruption, so the rendering holds 0.3 s of silence and then
    // the remaining 0.7 s of tone, which puts the last sound near 1.0 s.
    EXPECT_NEAR(static_cast<double>(*testkit::lastNonSilentFrame(sound.mono())) / LoopbackAudio::kRate, 0.3 + 0.7,
                0.03);
}

TEST_F(AudioPlayerTest, VolumeScalesTheLevel) {
    auto played = player("tone.wav");
    played->setVolume(0.5f);
    played->play();
    sound.render(0.5);
    const double level = goertzelLevel(sound.mono(), frames(0.1), frames(0.3), 440);
    // Half volume halves the measured 440 Hz level, from the 0.5 the decode test finds in the file
    // to about 0.25.
    EXPECT_NEAR(level, 0.25, 0.02);
    EXPECT_FLOAT_EQ(played->volume(), 0.5f);
}

// What is written over a playing file's later part is what is heard: the sound is read from the
// file as it plays, not held whole in memory.
TEST_F(AudioPlayerTest, ALongSoundIsReadFromItsFileAsItPlays) {
    const auto file = path("long.wav");
    testkit::writeSoundFile(file, testkit::SoundFormat::Wav, {.tones = {{440, 20.0}}, .channels = 2});
    auto played = player("long.wav");
    ASSERT_TRUE(played);
    EXPECT_NEAR(played->duration(), 20.0, 0.001);
    played->play();
    sound.render(0.2);
    {
        std::fstream rewrite(file, std::ios::in | std::ios::out | std::ios::binary);
        // Overwrites everything from 2.0 s on with zeros while the player is at 0.2 s; 44 is the
        // WAV header length and each frame takes 4 bytes.
        rewrite.seekp(static_cast<std::streamoff>(44 + 4 * frames(2.0)));
        const std::string silence(4 * frames(18.0), '\0');
        rewrite.write(silence.data(), static_cast<std::streamsize>(silence.size()));
    }
    sound.render(2.8);
    const auto mono = sound.mono();
    // Tone is still heard at 1.0 s, which is before the overwritten part.
    EXPECT_GT(goertzelLevel(mono, frames(1.0), frames(0.5), 440), 0.4);
    // The near-zero level after 2.1 s shows that the zeros written after play began were the ones
    // read.
    EXPECT_LT(testkit::rms(mono, frames(2.1), frames(0.8)), 1e-4);
    EXPECT_TRUE(played->isPlaying());
    // 0.2 s plus 2.8 s of rendering puts the position at 3.0 s of the 20 s sound.
    EXPECT_NEAR(played->currentTime(), 3.0, 0.03);
}

TEST_F(AudioPlayerTest, GarbageGivesADecodeErrorOnTheMainThread) {
    auto played = audio::AudioPlayer::initWithData(garbage);
    ASSERT_TRUE(played) << "the data is there; it does not decode";
    played->setDelegate(listener);
    EXPECT_EQ(played->duration(), 0.0);
    EXPECT_FALSE(played->play());
    EXPECT_FALSE(played->isPlaying());
    // No sound is rendered here, so the test waits up to 5 s of real time for the decode error to
    // be posted and run on the main loop.
    ASSERT_TRUE(platform::RunLoop::pumpUntilRealTime([this] { return !listener->heard.empty(); }, 5.0));
    EXPECT_EQ(listener->heard, std::vector<std::string>{"decode error"});
    EXPECT_FALSE(listener->error.empty());
    EXPECT_TRUE(listener->onMainThread);
}

}  // namespace
