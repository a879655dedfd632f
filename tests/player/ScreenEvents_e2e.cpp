// The player screen following a real radio stream in the running container: the engine's
// metadata events reach the page as track changes, in order, and the screen shows the title.
#include "EngineHarness.h"
#include "services/ProbedApplication.h"

#include "core/views/VantoroViewController.h"
#include "platform/ui/GtkBackend.h"
#include "player/PlayingView.h"
#include "testkit/IcyServer.h"
#include "testkit/Screenshot.h"

#include <gtest/gtest.h>

using namespace enginetest;

namespace {

// Solid glyphs, so that the middle of the metadata line is surely drawn in the text colour.
const std::vector<std::string> kTitles = {"\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588 One",
                                          "\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588 Two"};

// What the probe command set up for the test; main thread only.
std::shared_ptr<Player> radio;
std::shared_ptr<XMLTracklist> radioList;

std::shared_ptr<PlayingView> screen() {
    return std::dynamic_pointer_cast<PlayingView>(VantoroViewController::masterViewController()->getPlayerView());
}

// The player command's part, as far as this needs it: a radio stream on the screen, pushed.
class RadioScreenProbe : public VantoroCommand {
public:
    void listen(const Arguments&, const Options&) {
        const auto shown = screen();
        shown->getBackgrounds(nullptr);
        shown->createViews();
        VantoroDelegate::sharedDelegate()->myPlayer = radio;
        shown->currentTracklist = radioList;
        shown->currentIndex = 0;
        radio->startStream(radioList, Player::kTypeShoutcast);
        VantoroViewController::masterViewController()->pushPlayerView();
    }
};

class ScreenEventsE2E : public ProbedApplication {
protected:
    void TearDown() override {
        if (radio) radio->stopStream();
        radio.reset();
        radioList.reset();
        ProbedApplication::TearDown();
    }

    GtkWidget* toplevel() const { return GTK_WIDGET(platform::ui::gtkWindowOf(*delegate->window)); }

    std::pair<int, int> inWindow(double x, double y) const {
        auto* peer = static_cast<platform::ui::GtkViewPeer*>(screen()->peer());
        int windowX = -1;
        int windowY = -1;
        EXPECT_TRUE(gtk_widget_translate_coordinates(peer->widget(), toplevel(), int(x), int(y), &windowX, &windowY));
        return {windowX, windowY};
    }
};

TEST_F(ScreenEventsE2E, ARadioStreamsTitlesReachThePageInOrderAndShowOnTheScreen) {
    testkit::LoopbackAudio sound;
    Player::resetDirectoriesForTests();
    radio = Player::init();
    radio->timing = quickTiming();
    const auto tones = makeTones({{"440", {{440, 8.0}}}});
    testkit::IcyServer server({.audio = tones.at("440"), .metaint = 16000, .titles = kTitles});
    radioList = std::make_shared<XMLTracklist>();
    radioList->stationid = kStation;
    radioList->shoutcasting = true;
    auto track = std::make_shared<XMLTrack>();
    track->stationid = kStation;
    track->guidSong = "radio";
    track->mediaurl = server.url();
    track->listened = true;
    radioList->appendChild(track);
    CommandRegistry::registerClass<RadioScreenProbe>("RadioScreenProbe", {{"listen", &RadioScreenProbe::listen}});

    run(R"JS(
        var last = null;
        document.addEventListener('vantoro.player.track.change', function () {
            var title = Vantoro.playingtrack.artist;
            if (title === last) return;
            last = title;
            report('title', title);
        });
        Vantoro.exec('RadioScreenProbe', 'listen', []);
    )JS");
    ASSERT_TRUE(tolbin::test::pumpUntil([] { return radio && radio->bPlaying.load(); }));
    ASSERT_TRUE(renderUntil(sound, *radio, [] { return probeReports.count("title") >= kTitles.size(); }))
        << "the page heard " << probeReports.count("title") << " titles";
    std::vector<std::string> heard;
    for (const auto& [kind, title] : probeReports) {
        if (kind == "title") heard.push_back(title.get<std::string>());
    }
    heard.resize(kTitles.size());
    EXPECT_EQ(heard, kTitles);

    // The metadata line shows the title in white over the background, in the middle.
    const auto [x, y] = inWindow(160, 378 + 3 + 10);
    EXPECT_TRUE(testkit::pumpUntilShotShows(toplevel(), testkit::artefactsFolder() / "player-metadata.png", x, y,
                                            [](testkit::Rgb seen) { return seen.r > 200 && seen.g > 200 && seen.b > 200; }))
        << "the metadata line reads " << screen()->myMetadata->text();
}

}  // namespace
