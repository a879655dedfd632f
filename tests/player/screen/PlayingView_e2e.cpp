// The player screen in the running container: a page's command gives it a tracklist that a
// real engine plays from its files and pushes it; the page hears it come and go, and the
// window shows the bar in the page's colours with the play mark moving on as the sound plays.
#include "player/EngineHarness.h"
#include "player/PlayerScreenApplication.h"

#include "core/views/VantoroViewController.h"
#include "platform/ui/GtkBackend.h"
#include "player/screen/PlayingView.h"
#include "testkit/Screenshot.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace enginetest;

namespace {

// What the probe command set up for the test; main thread only.
std::shared_ptr<Player> engine;
std::vector<std::string> tones;

constexpr const char* kBack = "#0000FF";
constexpr const char* kFill = "#FFFF00";
constexpr const char* kDone = "#FF00FF";
constexpr const char* kPlay = "#FF0000";

// The player command's part, as far as the screen needs it: colours, a tracklist that plays,
// and the push.
class PlayerScreenProbe : public VantoroCommand {
public:
    void show(const Arguments&, const Options&) {
        const auto shown = screen();
        shown->getBackgrounds(nullptr);
        shown->createViews();
        shown->setBackColor(kBack, kFill, kDone, kPlay);
        engine = Player::init();
        engine->timing = quickTiming();
        auto list = cachedTracklist(*engine, tones);
        VantoroDelegate::sharedDelegate()->myPlayer = engine;
        shown->currentTracklist = list;
        shown->currentIndex = 0;
        engine->startStream(list, 0);
        VantoroViewController::masterViewController()->pushPlayerView();
    }
};

class PlayingViewE2E : public PlayerScreenApplication {
protected:
    static void SetUpTestSuite() {
        // A long first track, so that a second of sound moves the mark by several points.
        for (const double seconds : {60.0, 2.0, 2.0}) {
            ScratchFolder folder;
            testkit::makeMp3(folder.path() / "tone.mp3", {.tones = {{440.0, seconds}}}, kKbps);
            tones.push_back(testkit::readBytes(folder.path() / "tone.mp3"));
        }
    }
    static void TearDownTestSuite() { tones.clear(); }

    void TearDown() override {
        PlayerScreenApplication::TearDown();
        engine.reset();
    }


    // Where the mark starts now, in the screen's points.
    static double markX() { return std::trunc(320 - 6.0) * screen()->myProgress->position(); }

    testing::AssertionResult barShows(const std::string& shot, double x, testkit::Rgb colour) {
        const auto [windowX, windowY] = inWindow(x, 342);
        return testkit::pumpUntilShotShows(toplevel(), testkit::artefactsFolder() / shot, windowX, windowY,
                                                [colour](testkit::Rgb seen) {
                                                    return std::abs(seen.r - colour.r) < 40 &&
                                                           std::abs(seen.g - colour.g) < 40 &&
                                                           std::abs(seen.b - colour.b) < 40;
                                                });
    }

    // Plays the sound on and tells whether the mark moved past `from`. The mark is read once the
    // engine has caught up with what was played, from a refresh of the screen's own: the
    // once-a-second one may have come partway through the rendering, or before the engine's last
    // reads, and the mark would move on under the test's eyes.
    bool playOnPast(testkit::LoopbackAudio& sound, double seconds, double from) {
        renderFor(sound, *engine, seconds);
        if (!waitForEngine(sound, *engine, [] { return false; })) return false;
        screen()->refresh();
        return markX() > from + 3;
    }
};

TEST_F(PlayingViewE2E, APushedScreenShowsThePlayingTrackInThePagesColoursAndGoesAwayOnce) {
    testkit::LoopbackAudio sound;
    CommandRegistry::registerClass<PlayerScreenProbe>("PlayerScreenProbe", {{"show", &PlayerScreenProbe::show}});
    run(R"JS(
        ['vantoro.player.show', 'vantoro.player.hide'].forEach(function (name) {
            document.addEventListener(name, function () { report('event', name); });
        });
        Vantoro.exec('PlayerScreenProbe', 'show', []);
    )JS");
    ASSERT_FALSE(waitFor("event").is_null()) << "the page never heard of the screen";
    EXPECT_EQ(probeReports.count("event"), 1u);
    EXPECT_EQ(probeReports.find("event")->second, "vantoro.player.show");
    ASSERT_TRUE(tolbin::test::pumpUntil([] { return screen()->alpha() == 1 && engine->bPlaying; }));

    ASSERT_TRUE(playOnPast(sound, 1.0, -1));
    const double firstMark = markX();
    EXPECT_TRUE(barShows("player-bar-1.png", firstMark + 3, {255, 0, 0})) << "the mark in the play colour";
    EXPECT_TRUE(barShows("player-bar-1.png", 318, {255, 0, 255})) << "a cached track fills the bar in the done colour";

    ASSERT_TRUE(playOnPast(sound, 2.0, firstMark));
    const double secondMark = markX();
    EXPECT_GT(secondMark, firstMark + 5);
    EXPECT_TRUE(barShows("player-bar-2.png", secondMark + 3, {255, 0, 0})) << "the mark moved on";
    EXPECT_TRUE(barShows("player-bar-2.png", firstMark + 1, {255, 0, 255})) << "where it was, the bar again";

    const auto master = VantoroViewController::masterViewController();
    master->popPlayerView();
    master->popPlayerView();
    ASSERT_TRUE(tolbin::test::pumpUntil([] { return probeReports.count("event") >= 2; }));
    // Scripts reach the page, and its reports the probe, in order: a second hide would have
    // come before this.
    master->internalInjectJS("report('flushed', 1);");
    ASSERT_FALSE(waitFor("flushed").is_null());
    EXPECT_EQ(probeReports.count("event"), 2u) << "one hide for two pops";
    EXPECT_TRUE(tolbin::test::pumpUntil([] { return screen()->isHidden(); })) << "the screen never faded out";
}

// The mouse dragged over the covers moves through the tracklist, and the stop button ends the
// station and gives the page back.
TEST_F(PlayingViewE2E, ASwipeOnTheScreenMovesThroughTheTracksAndStopEndsTheStation) {
    CommandRegistry::registerClass<PlayerScreenProbe>("PlayerScreenProbe", {{"show", &PlayerScreenProbe::show}});
    run(R"JS(
        ['vantoro.player.show', 'vantoro.player.hide'].forEach(function (name) {
            document.addEventListener(name, function () { report('event', name); });
        });
        Vantoro.exec('PlayerScreenProbe', 'show', []);
    )JS");
    ASSERT_FALSE(waitFor("event").is_null()) << "the page never heard of the screen";
    ASSERT_TRUE(tolbin::test::pumpUntil([] { return screen()->alpha() == 1 && engine->bPlaying; }));
    GdkWindow* touches = tolbin::test::touchWindowOf(*screen());
    ASSERT_NE(touches, nullptr);
    ASSERT_TRUE(tolbin::test::pumpUntil([&] { return gdk_window_is_viewable(touches); }));

    // Over the left cover, where no button takes the mouse.
    const auto swipe = [touches](double fromX, double toX) {
        tolbin::test::sendMouse(touches, GDK_BUTTON_PRESS, fromX, 200);
        tolbin::test::sendMouse(touches, GDK_MOTION_NOTIFY, (fromX + toX) / 2, 200);
        tolbin::test::sendMouse(touches, GDK_BUTTON_RELEASE, toX, 200);
    };
    swipe(70, 10);
    ASSERT_TRUE(tolbin::test::pumpUntil([] { return screen()->currentIndex == 1; })) << "a move left shows the next track";
    swipe(10, 40);
    swipe(10, 70);
    ASSERT_TRUE(tolbin::test::pumpUntil([] { return screen()->currentIndex == 0; })) << "30 points are no swipe, 60 are";
    EXPECT_EQ(engine->getPlayingIndex(), 0) << "looking at the covers plays nothing else";

    screen()->myStop->setEnabled(true);  // as a start leaves it
    ASSERT_TRUE(screen()->myStop->tap());
    ASSERT_TRUE(tolbin::test::pumpUntil([] { return probeReports.count("event") >= 2; }));
    EXPECT_EQ(std::prev(probeReports.equal_range("event").second)->second, "vantoro.player.hide");
    EXPECT_FALSE(engine->bPlaying);
    EXPECT_EQ(VantoroDelegate::sharedDelegate()->myPlayer, nullptr);
    EXPECT_EQ(screen()->currentTracklist, nullptr);
}

}  // namespace
