// Canvas sound in the running container: a shipped application's page loads a game into the
// canvas through the bridge; the game plays a sound of the application and tells the page when
// it can play, and the page answers the game.
#include "canvas/CanvasAppFixture.h"
#include "canvas/ScriptConversions.h"
#include "canvas/VantoroCanvas.h"
#include "canvas/VividCanvas.h"
#include "testkit/AudioFixtures.h"
#include "testkit/LoopbackAudio.h"
#include "testkit/ScratchFolder.h"

#include <gtest/gtest.h>

#include <string>

using tolbin::test::pumpUntil;

namespace {

constexpr const char* kPage = R"HTML(<!DOCTYPE html><html><head><script src="_vantoro/vantoro.js"></script><script>
document.addEventListener('canvassound', function (event) {
    Vantoro.exec('VantoroCanvas', 'eval', ['"var pageHeard = \'' + event.detail + '\'"']);
});
window.addEventListener('load', function () { Vantoro.exec('VantoroCanvas', 'load', ['game.js']); });
</script></head><body></body></html>)HTML";

constexpr const char* kGame = R"JS(
var tone = new Audio('sfx/tone.wav');
tone.addEventListener('canplaythrough', function () {
    this.play();
    Vantoro.executeJavascriptInWebView(
        "document.dispatchEvent(new CustomEvent('canvassound', { detail: 'canplaythrough' }));");
}, false);
)JS";

class AudioE2E : public CanvasAppTest {
protected:
    testkit::LoopbackAudio output;  // before the container opens any sound
    ScratchFolder scratch;
};

TEST_F(AudioE2E, AGamePlaysItsSoundAndTellsThePageItCanPlay) {
    const auto tone = scratch.path() / "tone.wav";
    testkit::writeSoundFile(tone, testkit::SoundFormat::Wav, {.tones = {{440, 2.0}}, .channels = 2});
    launch("sounds", kPage, {{"game.js", kGame}, {"sfx/tone.wav", testkit::readBytes(tone)}});

    ASSERT_TRUE(pumpUntil([] {
        const auto canvas = VantoroCanvas::current();
        return canvas && canvasText(*canvas, "typeof pageHeard") == "string";
    })) << "the page never heard from the game";
    EXPECT_EQ(canvasText(*VantoroCanvas::current(), "pageHeard"), "canplaythrough");

    output.render(0.5);
    EXPECT_GT(testkit::goertzelLevel(output.mono(), 4410, 13230, 440), 0.4);
}

}  // namespace
