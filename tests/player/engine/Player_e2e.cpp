/*
 * Runs an end-to-end check in which a served page calls PlayerProbe through the command bridge,
 * and the probe starts the engine on a saved tracklist of three one-second tones. The engine's
 * events return to the page as DOM events, and the page sends the indexes back through the probe's
 * report. The probe is reached only through the registry, so the engine, the list, the reports and
 * the screen live in globals. The test must set the engine and the list before the page loads and
 * must reset them all at the end.
 */
#include "player/EngineHarness.h"

#include "core/bridge/CommandRegistry.h"
#include "platform/runtime/Threads.h"
#include "platform/script/ScriptText.h"
#include "testkit/GtkTestSupport.h"
#include "testkit/ScratchFolder.h"
#include "testkit/ServedPage.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace enginetest;

namespace {

std::shared_ptr<Player> engine;
std::shared_ptr<XMLTracklist> savedList;
// Holds the index strings the page sends back, in arrival order.
std::vector<std::string> playingReports;
// The engine reports to it while the stream plays (the registration does not keep it).
std::shared_ptr<RecordingScreen> screen;

// Stands for the player screen: starts the engine for the page and hands the engine's events to
// it as DOM events.
class PlayerProbe : public VantoroCommand {
public:
    // Runs when the page calls 'play', so engine and savedList must already be set.
    void play(const Arguments&, const Options&) {
        screen = std::make_shared<RecordingScreen>();
        // Captures the calling page's view; once that view is gone, events are dropped rather than
        // injected.
        screen->forward = [page = webView()](PlayerEvent event, int index) {
            if (!page) return;
            page->injectJS(
                platform::EventScript("vantoro.test.player").field("code", static_cast<int>(event)).field("index", index));
        };
        // Installs the screen before the stream starts so the stream's first reports have
        // somewhere to go.
        PlayerScreen::setCurrentPlayingView(screen);
        engine->startStream(savedList, 0);
    }
    void report(const Arguments& arguments, const Options&) { playingReports.push_back(arguments.at(0)); }
};

// Reports only events whose code is 55, with their index, and then asks the probe to play.
const char* kPage = R"HTML(<html><head><script src="/vantoro.js"></script></head><body><script>
document.addEventListener('vantoro.test.player', function (e) {
    if (e.code == 55) Vantoro.exec('PlayerProbe', 'report', [String(e.index)]);
});
Vantoro.exec('PlayerProbe', 'play', []);
</script></body></html>)HTML";

TEST(PlayerE2E, APageStartsASavedTracklistHearsEachTrackStartAndTheThreeTonesPlay) {
    ASSERT_TRUE(tolbin::test::startGtk()) << "GTK needs a display (run under xvfb-run)";
    testkit::TempDocuments docs;
    testkit::LoopbackAudio sound;
    Player::resetDirectoriesForTests();
    engine = Player::init();
    engine->timing = quickTiming();
    {
        ScratchFolder folder;
        std::vector<std::string> mp3s;
        // Every tone is written to the same scratch path and read back at once, so only its bytes
        // outlive each pass and the folder.
        for (const double frequency : {440.0, 660.0, 880.0}) {
            const auto file = folder.path() / "tone.mp3";
            testkit::makeMp3(file, {.tones = {{frequency, 1.0}}}, kKbps);
            mp3s.push_back(testkit::readBytes(file));
        }
        savedList = cachedTracklist(*engine, mp3s);
    }
    savedList->cached = false;
    savedList->saved = true;
    CommandRegistry::registerClass<PlayerProbe>("PlayerProbe",
                                                {{"play", &PlayerProbe::play}, {"report", &PlayerProbe::report}});

    ServedPage served("player", kPage);
    served.load();
    // Becomes true only once the page's script has run and the probe has started the stream.
    ASSERT_TRUE(waitFor([] { return engine->bPlaying.load(); }));
    // Renders until the read index reaches 3, one per track.
    ASSERT_TRUE(renderUntil(sound, *engine, [] { return engine->info().readIndex >= 3; }));
    sound.render(1.0);
    ASSERT_TRUE(waitFor([] { return playingReports.size() == 3; }));
    EXPECT_EQ(playingReports, (std::vector<std::string>{"0", "1", "2"}));

    const auto mono = sound.mono();
    const auto first = testkit::firstNonSilentFrame(mono);
    ASSERT_TRUE(first);
    // Windows of 0.2 s at 0.3, 1.25 and 2.2 s after the first sound each fall inside one tone's
    // second: 0.3–0.5 in 0–1, 1.25–1.45 in 1–2, and 2.2–2.4 in 2–3.
    const std::size_t window = frames(0.2);
    EXPECT_GT(testkit::goertzelLevel(mono, *first + frames(0.3), window, 440), 0.2);
    EXPECT_GT(testkit::goertzelLevel(mono, *first + frames(1.25), window, 660), 0.2);
    EXPECT_GT(testkit::goertzelLevel(mono, *first + frames(2.2), window, 880), 0.2);

    // Teardown runs in this order: stop, wait until playback ends, join the threads, clear the
    // registered view, and only then drop the globals.
    engine->stopStream();
    ASSERT_TRUE(waitFor([] { return !engine->bPlaying; }));
    EXPECT_TRUE(platform::Threads::joinAll(kWaitSeconds));
    PlayerScreen::setCurrentPlayingView(nullptr);
    screen.reset();
    engine.reset();
    savedList.reset();
}

}  // namespace
