// The host object's sound members through a canvas script, on the real player screen and the
// loopback device: pool sounds from the application folder and from the canvas's remote root,
// and the background sound.
#include "CanvasFixture.h"

#include "platform/script/ScriptText.h"
#include "platform/web/HeadlessWebEngine.h"
#include "player/screen/ShownPlayerScreen.h"
#include "testkit/AudioFixtures.h"
#include "testkit/LoopbackAudio.h"
#include "testkit/LoopbackServer.h"
#include "testkit/ScratchFolder.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

using testkit::LoopbackAudio;

// Fixture: the shipped-scripts canvas plus a real player screen shown on the controller, with
// sound captured by the loopback device instead of played.
class JS_VantoroSoundsTest : public ShippedScriptsCanvasTest {
protected:
    void SetUp() override {
        ShippedScriptsCanvasTest::SetUp();
        // The screen is built after the base set-up because it needs the controller. Tear-down
        // resets it first, so it goes before the controller it was made from.
        shown.emplace(controller);
    }
    void TearDown() override {
        shown.reset();
        ShippedScriptsCanvasTest::TearDown();
    }

    // A second of a tone at the frequency. Written in a folder of its own: test shards run side by side.
    static std::string toneFile(double frequency) {
        // Each call gets its own scratch folder and reads the bytes back, so only the bytes
        // outlive the folder.
        const ScratchFolder folder;
        const auto file = folder.path() / "tone.wav";
        testkit::writeSoundFile(file, testkit::SoundFormat::Wav, {.tones = {{frequency, 1.0}}, .channels = 2});
        return testkit::readBytes(file);
    }

    // Renders in 10 ms slices with a run-loop turn between them (0.3 s is 30 slices), so queued
    // player work is picked up between slices and the sound does not start late.
    void render(double seconds) {
        for (long step = 0; step < std::lround(seconds * 100); ++step) {
            sound.render(0.01);
            platform::RunLoop::advance(0);
        }
    }
    // The level of a frequency in the sound rendered from `from` on, over 0.2 s.
    double levelAt(double from, double frequency) const {
        // Times are seconds from the first rendered sample, turned into sample offsets at the
        // loopback rate; the window is always 0.2 s long.
        return testkit::goertzelLevel(sound.mono(), std::size_t(from * LoopbackAudio::kRate),
                                      std::size_t(0.2 * LoopbackAudio::kRate), frequency);
    }
    std::size_t eventCount(const char* name) {
        const auto& scripts = controller->getWebView()->headless()->evaluatedScripts();
        // Counts only exact matches of the fieldless event script among the scripts the headless
        // page evaluated.
        return std::size_t(std::count(scripts.begin(), scripts.end(), platform::EventScript::fieldless(name)));
    }

    LoopbackAudio sound;
    std::optional<ShownPlayerScreen> shown;
};

TEST_F(JS_VantoroSoundsTest, PoolSoundsPlayFromTheApplicationAndFromTheRemoteRoot) {
    writeAppFile("sfx/hit.wav", toneFile(440));
    testkit::LoopbackServer server;
    server.reply("/site/sfx/far.wav", testkit::CannedReply(200, toneFile(660), "audio/wav"));
    // The remote root is the server's /site, so 'sfx/far.wav' below is fetched from
    // /site/sfx/far.wav.
    canvas->load2("game.js", server.url("/site"));

    run("Vantoro.loadPolySound('sfx/hit.wav', 2); Vantoro.playSound('sfx/hit.wav');");
    // Timeline: hit (440 Hz, 1 s) starts near 0 s and far (660 Hz) near 0.3 s. So the window from
    // 0.05 s holds only 440, and the one from 0.35 s holds 660.
    render(0.3);
    run("Vantoro.playSound('sfx/far.wav');");
    render(0.3);
    // The pool keeps two voices for the sound loaded with 2; the one played without loading gets a
    // single voice.
    EXPECT_EQ(shown->screen->mySoundPool.at("sfx/hit.wav").size(), 2u);
    EXPECT_EQ(shown->screen->mySoundPool.at("sfx/far.wav").size(), 1u);
    EXPECT_GT(levelAt(0.05, 440), 0.3);
    EXPECT_LT(levelAt(0.05, 660), 0.05);
    EXPECT_GT(levelAt(0.35, 660), 0.3);

    // Playing a path with no file behind it is what produces the one sound error event checked at
    // the end.
    run("Vantoro.unloadSound('sfx/far.wav'); Vantoro.playSound('sfx/nothing.wav');");
    EXPECT_EQ(shown->screen->mySoundPool.count("sfx/far.wav"), 0u);
    run("Vantoro.unloadAllSounds();");
    EXPECT_TRUE(shown->screen->mySoundPool.empty());
    render(0.1);
    // About 0.7 s has been rendered. Both tones would still sound at 0.62 s (hit to 1.0 s, far to
    // 1.3 s), so silence there shows that unloading all sounds stops those playing.
    EXPECT_LT(testkit::rms(sound.mono(), std::size_t(0.62 * LoopbackAudio::kRate), std::size_t(0.05 * LoopbackAudio::kRate)),
              0.001);
    EXPECT_EQ(eventCount("vantoro.player.sound.error"), 1u);
}

TEST_F(JS_VantoroSoundsTest, TheBackgroundSoundStartsTogglesAndStops) {
    // A 1 s file played in a loop: the level at 1.2 s comes only from looping.
    writeAppFile("music.wav", toneFile(550));
    run("Vantoro.startBackgroundSound('music.wav', true);");
    render(1.5);
    EXPECT_GT(levelAt(1.2, 550), 0.3) << "a looping sound plays on past its end";
    // Timeline: paused at 1.5 s (silent from 1.55 s), resumed at 1.8 s (sounding from 1.85 s),
    // stopped at 2.1 s (silent from 2.15 s).
    run("Vantoro.toggleBackgroundSound();");
    render(0.3);
    EXPECT_LT(levelAt(1.55, 550), 0.01);
    run("Vantoro.toggleBackgroundSound();");
    render(0.3);
    EXPECT_GT(levelAt(1.85, 550), 0.3);
    run("Vantoro.stopBackgroundSound();");
    render(0.3);
    EXPECT_LT(levelAt(2.15, 550), 0.01);
    // Toggling posts neither event, so only the start and the stop are counted, once each.
    EXPECT_EQ(eventCount("vantoro.player.audio.start"), 1u);
    EXPECT_EQ(eventCount("vantoro.player.audio.stop"), 1u);
}

}  // namespace
