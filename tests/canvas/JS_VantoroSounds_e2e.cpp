// Sounds of a game in the running container: the game plays a short sound from the pool and
// starts its background music, both files of the application; the page hears the music start
// and both tones come out of the loopback device together.
#include "canvas/CanvasAppFixture.h"
#include "canvas/VantoroCanvas.h"
#include "testkit/AudioFixtures.h"
#include "testkit/LoopbackAudio.h"
#include "testkit/ScratchFolder.h"

#include <gtest/gtest.h>

#include <string>

using tolbin::test::pumpUntil;

namespace {

constexpr const char* kSoundsPage = R"HTML(<!DOCTYPE html><html><head><script src="_vantoro/vantoro.js"></script><script>
document.addEventListener('vantoro.player.audio.start', function () {
    Vantoro.exec('VantoroCanvas', 'eval', ['"var pageHeard = \'music\'"']);
});
window.addEventListener('load', function () { Vantoro.exec('VantoroCanvas', 'load', ['game.js']); });
</script></head><body></body></html>)HTML";

constexpr const char* kSoundsGame = R"JS(
Vantoro.loadPolySound('sfx/hit.wav', 2);
Vantoro.playSound('sfx/hit.wav');
Vantoro.startBackgroundSound('music/theme.wav', true);
)JS";

class JS_VantoroSoundsE2E : public CanvasAppTest {
protected:
    std::string tone(const char* name, double frequency) {
        const auto file = scratch.path() / name;
        testkit::writeSoundFile(file, testkit::SoundFormat::Wav, {.tones = {{frequency, 2.0}}, .channels = 2});
        return testkit::readBytes(file);
    }

    testkit::LoopbackAudio output;  // before the container opens any sound
    ScratchFolder scratch;
};

TEST_F(JS_VantoroSoundsE2E, AGamePlaysAPoolSoundAndItsMusicFromTheApplication) {
    launch("gamesounds", kSoundsPage,
           {{"game.js", kSoundsGame}, {"sfx/hit.wav", tone("hit.wav", 440)}, {"music/theme.wav", tone("theme.wav", 660)}});

    ASSERT_TRUE(pumpUntil([] {
        const auto canvas = VantoroCanvas::current();
        return canvas && canvasText(*canvas, "typeof pageHeard") == "string";
    })) << "the page never heard the music start";

    output.render(0.5);
    const auto mono = output.mono();
    EXPECT_GT(testkit::goertzelLevel(mono, 4410, 13230, 440), 0.4);
    EXPECT_GT(testkit::goertzelLevel(mono, 4410, 13230, 660), 0.4);
}

}  // namespace
