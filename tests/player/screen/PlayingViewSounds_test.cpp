// The player screen's sound pool and background sound, heard on the loopback device: voices,
// restarts, loading on demand and from the network, the background sound's life and its events.
#include "player/screen/PlayingView.h"

#include "player/PlayerScreenFixture.h"

#include "platform/audio/AudioPlayer.h"
#include "platform/media/Video.h"
#include "platform/runtime/AudioSession.h"
#include "platform/runtime/RunLoop.h"
#include "platform/script/ScriptText.h"
#include "platform/web/HeadlessWebEngine.h"
#include "player/engine/Player.h"
#include "testkit/AudioFixtures.h"
#include "testkit/HeldAddress.h"
#include "testkit/LogCapture.h"
#include "testkit/LoopbackAudio.h"
#include "testkit/LoopbackServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using testkit::LoopbackAudio;

// Converts seconds to frames at the device rate, truncating, so levelBetween's window is
// frames(to) minus frames(from).
constexpr std::size_t frames(double seconds) { return static_cast<std::size_t>(seconds * LoopbackAudio::kRate); }

// A stereo sound of one constant level: voices add up exactly, so the level counts them.
std::vector<std::int16_t> steadyLevel(double seconds, std::int16_t level = 3000) {
    // Stereo samples are interleaved, so the vector holds two samples per frame, all at the same
    // level.
    return std::vector<std::int16_t>(frames(seconds) * 2, level);
}

class PlayingViewSoundsTest : public PlayerScreenTest {
protected:
    // The virtual clock goes on before the base SetUp; the screen comes from PlayingView::init
    // without an environment.
    void SetUp() override {
        platform::RunLoop::useVirtualClock(true);
        PlayerScreenTest::SetUp();
        screen = PlayingView::init();
    }

    // Writes a stereo WAV at the device rate into appDirectory; a name starting with "../" lands
    // outside that folder.
    void writeSteadySound(const std::string& name, double seconds, std::int16_t level = 3000) {
        testkit::writePcmFile(appDirectory / name, testkit::SoundFormat::Wav, steadyLevel(seconds, level),
                              LoopbackAudio::kRate, 2);
    }

    // Renders in steps of 10 ms, running what the players post to the main thread on the way.
    void render(double seconds) {
        // render(0.3), for example, is 30 steps. advance(0) runs posted main-thread work without
        // moving the clock, so end handlers run between steps.
        for (long step = 0; step < std::lround(seconds * 100); ++step) {
            sound.render(0.01);
            platform::RunLoop::advance(0);
        }
    }

    // The mean level of the rendered sound between two times.
    double levelBetween(double from, double to) const {
        const auto mono = sound.mono();
        // The RMS of the mono mix over the window; levels are compared as ratios between windows.
        return testkit::rms(mono, frames(from), frames(to) - frames(from));
    }
    double endOfSound() const {
        const auto last = testkit::lastNonSilentFrame(sound.mono());
        // Gives the last sound in seconds, or 0 when nothing sounded.
        return last ? static_cast<double>(*last) / LoopbackAudio::kRate : 0.0;
    }

    // The sound events the page was sent, in order.
    std::vector<std::string> soundEvents() {
        // Runs posted work first so events queued for the main thread reach the page before the
        // scripts are read.
        platform::RunLoop::advance(0);
        std::vector<std::string> events;
        for (const auto& script : controller->getWebView()->headless()->evaluatedScripts()) {
            for (const char* name : {"vantoro.player.sound.error", "vantoro.player.audio.busy",
                                     "vantoro.player.audio.error", "vantoro.player.audio.start",
                                     "vantoro.player.audio.stop"}) {
                if (script == platform::EventScript::fieldless(name)) events.push_back(name);
            }
        }
        return events;
    }

};

// Voices start at 0, 0.3 and 0.6 s; at 0.9 s every voice is busy, so the fourth call restarts the
// one played furthest.
TEST_F(PlayingViewSoundsTest, ThreeVoicesSoundTogetherAndAFourthRestartsTheFurthestPlayed) {
    writeSteadySound("hit.wav", 1.0);
    screen->loadSoundWithPolyphony("hit.wav", 3);
    ASSERT_EQ(screen->mySoundPool["hit.wav"].size(), 3u);

    for (int voice = 0; voice < 3; ++voice) {
        screen->playSound("hit.wav");
        render(0.3);
    }
    // The first voice is 0.9 s in: the fourth call starts it again.
    screen->playSound("hit.wav");
    render(1.5);

    // Each window keeps clear of the 0.3 s starts, so it measures whole voices only.
    const double one = levelBetween(0.05, 0.25);
    EXPECT_GT(one, 0.01);
    EXPECT_NEAR(levelBetween(0.35, 0.55), 2 * one, 0.1 * one);
    EXPECT_NEAR(levelBetween(0.65, 0.85), 3 * one, 0.1 * one);
    // Still three: the restarted first voice plays on while the other two end at 1.3 and 1.6 s.
    EXPECT_NEAR(levelBetween(1.0, 1.25), 3 * one, 0.1 * one);
    EXPECT_NEAR(levelBetween(1.35, 1.55), 2 * one, 0.1 * one);
    EXPECT_NEAR(levelBetween(1.65, 1.85), one, 0.1 * one);
    EXPECT_NEAR(endOfSound(), 1.9, 0.02);
    EXPECT_TRUE(soundEvents().empty());
}

TEST_F(PlayingViewSoundsTest, APlayingVoiceRestartsOnlyPastAQuarterSecondOrHalfItsLength) {
    struct Case {
        double length;
        double secondPlayAt;
        double ends;
    };
    for (const Case& test : {Case{1.0, 0.1, 1.0}, Case{1.0, 0.5, 1.5}, Case{0.3, 0.2, 0.5}}) {
        SCOPED_TRACE(std::to_string(test.length) + " s played again at " + std::to_string(test.secondPlayAt));
        // Clears the device and the pool so each case's end time is measured from zero.
        sound.clear();
        screen->unloadAllSounds();
        writeSteadySound("one.wav", test.length);
        screen->loadSound("one.wav");
        screen->playSound("one.wav");
        render(test.secondPlayAt);
        screen->playSound("one.wav");
        render(2.0);
        EXPECT_NEAR(endOfSound(), test.ends, 0.02);
    }
}

TEST_F(PlayingViewSoundsTest, SoundsLoadOnDemandAndAtLeastOneVoiceEach) {
    writeSteadySound("hit.wav", 0.2);
    // playSound loads a sound that isn't in the pool yet, with one voice.
    screen->playSound("hit.wav");
    render(0.5);
    EXPECT_EQ(screen->mySoundPool["hit.wav"].size(), 1u);
    EXPECT_NEAR(endOfSound(), 0.2, 0.02);

    // A polyphony of zero or less still leaves one voice.
    for (const int polyphony : {0, -3}) {
        screen->loadSoundWithPolyphony("hit.wav", polyphony);
        EXPECT_EQ(screen->mySoundPool["hit.wav"].size(), 1u) << polyphony;
    }
    screen->unloadSound("hit.wav");
    // Unloading a name that was never loaded has no effect.
    screen->unloadSound("never-loaded.wav");
    EXPECT_TRUE(screen->mySoundPool.empty());
    EXPECT_TRUE(soundEvents().empty());
}

TEST_F(PlayingViewSoundsTest, AMissingOrOutsideSoundIsReportedOncePerLoad) {
    testkit::LogCapture log;
    writeSteadySound("../outside.wav", 0.2);
    // Three plays of a missing file send only one sound error.
    screen->playSound("missing.wav");
    screen->playSound("missing.wav");
    screen->playSound("missing.wav");
    EXPECT_EQ(soundEvents(), std::vector<std::string>{"vantoro.player.sound.error"});

    // A relative path and an absolute path outside the application folder are both refused with a
    // log line, and each adds a sound error, making three in all.
    for (const std::string& path : std::vector<std::string>{"../outside.wav", (appDirectory.parent_path() / "outside.wav").string()}) {
        SCOPED_TRACE(path);
        screen->loadSound(path);
        EXPECT_TRUE(screen->mySoundPool[path].empty());
        EXPECT_TRUE(log.contains("Sound " + path + " refused"));
    }
    EXPECT_EQ(soundEvents().size(), 3u);
    screen->playSound("../outside.wav");
    render(0.3);
    EXPECT_FALSE(endOfSound() > 0);
}

TEST_F(PlayingViewSoundsTest, WebSoundsAreFetchedOnceAndAFailedFetchIsAnError) {
    testkit::LoopbackServer server;
    writeSteadySound("web.wav", 0.2);
    server.reply("/web.wav", testkit::CannedReply(200, testkit::readBytes(appDirectory / "web.wav"), "audio/wav"));
    // The local copy is removed, so the sound can only come from the server.
    std::filesystem::remove(appDirectory / "web.wav");

    screen->playSound(server.url("/web.wav"));
    render(0.3);
    screen->playSound(server.url("/web.wav"));
    render(0.3);
    // The second play uses the first fetch, so one request serves both, and both plays sound at
    // the same level.
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_NEAR(levelBetween(0.05, 0.15), levelBetween(0.35, 0.45), 0.01);
    EXPECT_GT(levelBetween(0.05, 0.15), 0.01);

    // The server has no reply for this path, so the failed fetch sends a sound error.
    screen->loadSound(server.url("/gone.wav"));
    EXPECT_EQ(soundEvents(), std::vector<std::string>{"vantoro.player.sound.error"});
}

// A sound fetched from the network waits with the main loop turning, inside the call of the
// page or canvas script that asked for it; meanwhile the page changes the pool. The waiting
// call holds nothing in the pool across its wait: it puts its voices in once the fetch is over.
TEST_F(PlayingViewSoundsTest, ThePoolMayChangeWhileASoundIsFetched) {
    writeSteadySound("web.wav", 0.2);
    const std::string served = testkit::readBytes(appDirectory / "web.wav");
    for (int i = 0; i < 20; ++i) writeSteadySound("s" + std::to_string(i) + ".wav", 0.05);
    const struct {
        const char* name;
        std::function<void(PlayingView&, const std::string& sound)> meanwhile;
    } changes[] = {
        {"every sound unloaded", [](PlayingView& shown, const std::string&) { shown.unloadAllSounds(); }},
        {"its own sound unloaded", [](PlayingView& shown, const std::string& sound) { shown.unloadSound(sound); }},
        {"its own sound loaded again",
         [](PlayingView& shown, const std::string& sound) { shown.loadSoundWithPolyphony(sound, 3); }},
        {"many other sounds loaded", [](PlayingView& shown, const std::string&) {
             for (int i = 0; i < 20; ++i) shown.loadSound("s" + std::to_string(i) + ".wav");
         }},
    };
    const struct {
        const char* name;
        void (*ask)(PlayingView&, const std::string& sound);
    } waitingCalls[] = {
        {"load", [](PlayingView& shown, const std::string& sound) { shown.loadSoundWithPolyphony(sound, 2); }},
        {"play", [](PlayingView& shown, const std::string& sound) { shown.playSound(sound); }},
    };
    for (const auto& waiting : waitingCalls) {
        for (const auto& change : changes) {
            SCOPED_TRACE(std::string(waiting.name) + ", " + change.name);
            // Each pairing starts with one other sound in the pool, so the changes have something
            // else to remove or keep.
            screen->unloadAllSounds();
            screen->loadSound("s0.wav");
            // Once: the same sound loaded again asks the held address again.
            auto changed = std::make_shared<bool>(false);
            std::string url;
            testkit::HeldAddress sound(
                [&, changed] {
                    // std::exchange runs the change only on the first request to the held address,
                    // because loading the same sound again during the change asks the address
                    // again.
                    if (std::exchange(*changed, true)) return;
                    change.meanwhile(*screen, url);
                },
                testkit::CannedReply(200, served, "audio/wav"));
            url = sound.url();
            bool returned = false;
            // Posted to the run loop so the waiting call runs the way a page script's call would;
            // the test then pumps in real time, for up to 60 s, until it returns.
            platform::RunLoop::post([&] {
                waiting.ask(*screen, url);
                returned = true;
            });
            ASSERT_TRUE(platform::RunLoop::pumpUntilRealTime([&] { return returned; }, 60));
            EXPECT_TRUE(*changed);
            EXPECT_FALSE(screen->mySoundPool[url].empty()) << "the fetched sound is in the pool";
            EXPECT_TRUE(soundEvents().empty());
        }
    }
}

TEST_F(PlayingViewSoundsTest, TheBackgroundSoundStartsWhereAskedAndTellsThePageWhenItEnds) {
    writeSteadySound("music.wav", 1.0);
    // Set before start, so the sound begins at 0.4 s of its 1 s and is heard for 0.6 s.
    screen->setAudioCurrentTime(0.4f);
    screen->startAudio("music.wav", false);
    EXPECT_EQ(screen->soundName, "music.wav");
    EXPECT_NEAR(screen->getAudioCurrentTime(), 0.4, 0.01);
    EXPECT_NEAR(screen->getAudioCurrentLength(), 1.0, 0.01);
    render(1.0);

    EXPECT_NEAR(endOfSound(), 0.6, 0.02);
    // Once the sound ends, the player is released and the reported length drops to zero.
    EXPECT_FALSE(screen->adPlayer.load());
    EXPECT_EQ(screen->getAudioCurrentLength(), 0.0f);
    EXPECT_EQ(soundEvents(), (std::vector<std::string>{"vantoro.player.audio.start", "vantoro.player.audio.stop"}));
}

TEST_F(PlayingViewSoundsTest, ReplacingTheBackgroundSoundStopsTheOldOneFirst) {
    writeSteadySound("first.wav", 1.0, 2000);
    writeSteadySound("second.wav", 1.0, 6000);
    // The levels are 2000 and then 6000, so the second sound is three times the first, measured
    // away from the switch at 0.3 s.
    screen->startAudio("first.wav", true);
    render(0.3);
    screen->startAudio("second.wav", false);
    render(0.3);
    EXPECT_NEAR(levelBetween(0.35, 0.55), 3 * levelBetween(0.05, 0.25), 0.1 * levelBetween(0.05, 0.25));
    // The first sound's stop comes between the two starts.
    EXPECT_EQ(soundEvents(), (std::vector<std::string>{"vantoro.player.audio.start", "vantoro.player.audio.stop",
                                                       "vantoro.player.audio.start"}));
}

TEST_F(PlayingViewSoundsTest, ALoopingSoundPausesResumesAndStops) {
    writeSteadySound("loop.wav", 0.2);
    // Timeline: 0 to 0.5 s playing, paused until 0.7, resumed until 0.9, then pauseAudio followed
    // by toggleAudio keeps it playing to 1.1, at half volume to 1.3, and stopped at 1.3.
    screen->startAudio("loop.wav", true);
    render(0.5);
    screen->toggleAudio();
    render(0.2);
    screen->resumeAudio();
    render(0.2);
    screen->pauseAudio();
    screen->toggleAudio();
    render(0.2);
    screen->setAudioVolume(0.5f);
    render(0.2);
    screen->stopAudio();
    render(0.2);

    const double full = levelBetween(0.05, 0.45);
    EXPECT_GT(full, 0.01);
    EXPECT_LT(levelBetween(0.52, 0.68), 0.001);
    EXPECT_NEAR(levelBetween(0.72, 1.08), full, 0.05 * full);
    EXPECT_NEAR(levelBetween(1.12, 1.28), full / 2, 0.05 * full);
    EXPECT_NEAR(endOfSound(), 1.3, 0.02);
    EXPECT_FLOAT_EQ(screen->audioCurrentVolume, 0.5f);
    EXPECT_EQ(soundEvents(), (std::vector<std::string>{"vantoro.player.audio.start", "vantoro.player.audio.stop"}));

    // Without a background sound these do nothing.
    screen->toggleAudio();
    screen->pauseAudio();
    screen->resumeAudio();
    screen->stopAudio();
    // With no background sound, the four calls add no events.
    EXPECT_EQ(soundEvents().size(), 2u);
}

TEST_F(PlayingViewSoundsTest, NoBackgroundSoundWhileAStreamOrVideoPlaysOrWithoutAFileInTheApplication) {
    testkit::LogCapture log;
    writeSteadySound("music.wav", 1.0);
    writeSteadySound("../outside.wav", 1.0);
    // A station playing, and then a stored video, each make startAudio answer busy.
    delegate.myPlayer = Player::init();
    delegate.myPlayer->bPlaying = true;
    screen->startAudio("music.wav", false);
    delegate.myPlayer.reset();
    screen->videoPlayer.store(platform::media::Video::create("http://127.0.0.1:9/podcast.mp4"));
    screen->startAudio("music.wav", false);
    screen->videoPlayer.store(nullptr);
    EXPECT_EQ(soundEvents(), (std::vector<std::string>{"vantoro.player.audio.busy", "vantoro.player.audio.busy"}));

    // A missing file and both outside paths each send an audio error and create no player.
    for (const std::string& path :
         std::vector<std::string>{"missing.wav", "../outside.wav", (appDirectory.parent_path() / "outside.wav").string()}) {
        screen->startAudio(path, false);
    }
    EXPECT_TRUE(log.contains("Sound ../outside.wav refused"));
    render(0.2);
    EXPECT_FALSE(endOfSound() > 0);
    EXPECT_FALSE(screen->adPlayer.load());
    EXPECT_EQ(soundEvents(), (std::vector<std::string>{"vantoro.player.audio.busy", "vantoro.player.audio.busy",
                                                       "vantoro.player.audio.error",
                                                       "vantoro.player.audio.error", "vantoro.player.audio.error"}));
}

// An interruption pauses the sound; the screen lets it go when the interruption ends.
TEST_F(PlayingViewSoundsTest, AnInterruptionEndsTheBackgroundSound) {
    writeSteadySound("music.wav", 1.0);
    // Playback begins at 0 s, and the interruption begins at 0.2 s.
    screen->startAudio("music.wav", true);
    render(0.2);
    platform::AudioSession::shared().interrupt(platform::AudioSession::Interruption::Begin);
    render(0.2);
    EXPECT_TRUE(screen->adPlayer.load());
    // The player is kept, paused, through the interruption and released only when it ends, so
    // sound stops at 0.2 s and the page hears start and stop.
    platform::AudioSession::shared().interrupt(platform::AudioSession::Interruption::End);
    render(0.2);
    EXPECT_FALSE(screen->adPlayer.load());
    EXPECT_NEAR(endOfSound(), 0.2, 0.02);
    EXPECT_EQ(soundEvents(), (std::vector<std::string>{"vantoro.player.audio.start", "vantoro.player.audio.stop"}));
}

}  // namespace
