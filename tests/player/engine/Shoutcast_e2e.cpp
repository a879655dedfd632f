/*
 * Runs an end-to-end check in which a served page calls RadioProbe's listen, which starts the
 * engine on a Shoutcast tracklist pointing at a local ICY server. The server streams a six-second
 * 440 Hz tone and inserts titles every 16000 bytes. The forward hook passes on only metadata
 * events, turning each into a DOM event that carries that track's artist. The page reports each
 * title back, and report appends it to pageTitles under titlesLock. radio and radioList are
 * globals, so the probe can reach them, and they must be set before the page loads.
 */
#include "player/EngineHarness.h"

#include "core/bridge/CommandRegistry.h"
#include "platform/runtime/Threads.h"
#include "platform/script/ScriptText.h"
#include "testkit/GtkTestSupport.h"
#include "testkit/IcyServer.h"
#include "testkit/ServedPage.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace enginetest;

namespace {

std::shared_ptr<Player> radio;
std::shared_ptr<XMLTracklist> radioList;
// Guards pageTitles: report appends to it and the test reads it, both under this lock.
std::mutex titlesLock;
std::vector<std::string> pageTitles;
// The engine reports to it while the stream plays (the registration does not keep it).
std::shared_ptr<RecordingScreen> stationScreen;

// Stands for the player screen of a radio stream: starts it for the page and hands each new
// title to the page as a DOM event.
class RadioProbe : public VantoroCommand {
public:
    void listen(const Arguments&, const Options&) {
        stationScreen = std::make_shared<RecordingScreen>();
        stationScreen->forward = [page = webView()](PlayerEvent event, int index) {
            // Forwards only metadata events and drops all others.
            if (!page || event != PlayerEventMetadata) return;
            // Reads the title from the track's artist field at the reported index.
            const auto track = radioList->trackAt(static_cast<std::size_t>(index));
            page->injectJS(platform::EventScript("vantoro.test.radio").field("title", track->artist.get()));
        };
        PlayerScreen::setCurrentPlayingView(stationScreen);
        // Passes kTypeShoutcast where the other tests pass a start index.
        radio->startStream(radioList, Player::kTypeShoutcast);
    }
    void report(const Arguments& arguments, const Options&) {
        std::lock_guard hold(titlesLock);
        pageTitles.push_back(arguments.at(0));
    }
};

const char* kStationPage = R"HTML(<html><head><script src="/vantoro.js"></script></head><body><script>
document.addEventListener('vantoro.test.radio', function (e) {
    Vantoro.exec('RadioProbe', 'report', [e.title]);
});
Vantoro.exec('RadioProbe', 'listen', []);
</script></body></html>)HTML";

TEST(ShoutcastE2E, APageListensToARadioStreamGetsItsTitlesInOrderAndTheToneSounds) {
    ASSERT_TRUE(tolbin::test::startGtk()) << "GTK needs a display (run under xvfb-run)";
    testkit::TempDocuments docs;
    testkit::LoopbackAudio sound;
    Player::resetDirectoriesForTests();
    radio = Player::init();
    radio->timing = quickTiming();
    const auto tones = makeTones({{"440", {{440, 6.0}}}});
    // metaint is the ICY byte interval between metadata blocks, and the titles cycle in the order
    // listed.
    testkit::IcyServer server({.audio = tones.at("440"), .metaint = 16000, .titles = {"One", "Two", "Three"}});
    radioList = shoutcastTracklist(server.url(), "radio");
    CommandRegistry::registerClass<RadioProbe>("RadioProbe",
                                               {{"listen", &RadioProbe::listen}, {"report", &RadioProbe::report}});

    ServedPage served("radio", kStationPage);
    served.load();
    ASSERT_TRUE(waitFor([] { return radio->bPlaying.load(); }));
    // Whole before playback: a stream shorter than the resume margin that ran dry would stay dry.
    const auto size = static_cast<std::int64_t>(tones.at("440").size());
    // current counts the bytes received, and the test waits until it equals the whole tone.
    ASSERT_TRUE(waitFor([&] { return radioList->trackAt(0)->current == size; }));
    ASSERT_TRUE(renderUntil(sound, *radio, [&] { return recentLevel(sound, 440) > 0.2; }));
    renderFor(sound, *radio, 1.0);
    EXPECT_GT(recentLevel(sound, 440), 0.2);
    // The titles repeat after "Three", so the server cycles through the list. Only the first five
    // are compared because more may arrive meanwhile.
    const std::vector<std::string> expected = {"One", "Two", "Three", "One", "Two"};
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard hold(titlesLock);
        return pageTitles.size() >= expected.size();
    }));
    {
        std::lock_guard hold(titlesLock);
        EXPECT_EQ(std::vector<std::string>(pageTitles.begin(), pageTitles.begin() + 5), expected);
    }

    radio->stopStream();
    // Waits on bStreamDone, not bPlaying, so the stream side has finished before the threads are
    // joined.
    ASSERT_TRUE(waitFor([] { return radio->info().bStreamDone.load(); }));
    EXPECT_TRUE(platform::Threads::joinAll(kWaitSeconds));
    // Clears the view before the globals are dropped, as the end-to-end player test does.
    PlayerScreen::setCurrentPlayingView(nullptr);
    stationScreen.reset();
    radio.reset();
    radioList.reset();
}

}  // namespace
