// The player screen's controls with real engines on the loopback device: play and pause with
// the page's events, the stop that keeps or deletes the tracklist, swipes over the covers,
// skips inside the playing track, the double tap, the sleep timer on the virtual clock and
// sharing a track through a loopback radio service.
#include "player/PlayerScreenFixture.h"

#include "platform/io/Http.h"
#include "platform/io/UserDefaults.h"
#include "platform/runtime/Threads.h"
#include "platform/script/ScriptText.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Launcher.h"
#include "platform/ui/MailComposer.h"
#include "player/records/XMLNode.h"
#include "player/screen/PlayingView.h"
#include "testkit/LoopbackServer.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace enginetest;
using platform::RunLoop;
using platform::ui::AlertView;
using platform::ui::Point;

namespace {

// The four page events that playEvents() picks out of the log; every other logged script is
// ignored, so the comparisons see only play and pause of stations and shoutcast nodes.
const std::vector<std::string> kPlayEvents = {"vantoro.player.station.play", "vantoro.player.station.pause",
                                              "vantoro.player.shoutcast.play", "vantoro.player.shoutcast.pause"};

// Each test starts from a screen aimed at the loopback service, with both first-use hints already
// marked as given; the tests that check a hint clear its flag themselves.
class ControlsTest : public PlayerScreenTest {
protected:
    // Built once for the whole suite. "440" is a single tone. "440 then 880" changes pitch
    // partway, so the skip test can hear a 30-second jump forward as 880 and the jump back as 440.
    static void SetUpTestSuite() { makeSuiteTones({{"440", {{440, 3}}}, {"440 then 880", {{440, 10}, {880, 40}}}}); }

    void SetUp() override {
        // The base fixture comes up first, because showScreen needs its service and delegate.
        PlayerScreenTest::SetUp();
        showScreen({});
    }

    void TearDown() override {
        // Clears any launcher a test installed before the base teardown runs; the share test's
        // launcher captures one of that test's locals.
        platform::ui::Launcher::replaceForTesting({});
        PlayerScreenTest::TearDown();
    }

    void showScreen(PlayingView::Environment environment) {
        // Replaces the screen. The screen's server address is the loopback service's port on
        // 127.0.0.1.
        screen = makeScreen("127.0.0.1:" + std::to_string(service.port()), std::move(environment));
        // The first-use hints were given long ago.
        screen->bWarnClick = true;
        screen->bWarnSkip = true;
    }

    // The delegate's engine playing the tones from their files, the screen showing them.
    std::shared_ptr<Player> playingEngine(const std::vector<std::string>& names) {
        // A fresh engine for each call. Callers stop it themselves, or leave it on the delegate
        // for teardown.
        auto engine = Player::init();
        engine->timing = quickTiming();
        std::vector<std::string> mp3s;
        for (const auto& name : names) mp3s.push_back(tone(name));
        auto list = cachedTracklist(*engine, mp3s);
        // Marked as listened, as in the cover tests, where an unlistened track shows as unknown.
        for (const auto& track : list->tracks()) track->listened = true;
        engine->startStream(list, 0);
        // EXPECT rather than ASSERT, because this helper returns a value and an ASSERT could not
        // stop it cleanly.
        EXPECT_TRUE(waitFor([&] { return engine->bReady.load(); }));
        delegate.myPlayer = engine;
        // The screen shows the same list the engine plays, at index 0, so tests that check the
        // playing track compare against 0.
        screen->currentTracklist = list;
        screen->currentIndex = 0;
        return engine;
    }

    // A tracklist of `count` tracks on the screen, nothing playing.
    void showTracks(int count, int index) {
        auto list = std::make_shared<XMLTracklist>();
        // Station tracks named song-0, song-1 and so on, each given 1000 as its second argument.
        // No engine is started.
        for (int i = 0; i < count; ++i) list->appendChild(stationTrack("song-" + std::to_string(i), 1000));
        screen->currentTracklist = list;
        screen->currentIndex = index;
    }

    // Runs what the screen and the page have queued (events go through the loop twice).
    static void settle() {
        for (int round = 0; round < 2; ++round) {
            // The flag is shared so it still exists if waitFor gives up before the posted block
            // runs.
            auto done = std::make_shared<bool>(false);
            RunLoop::post([done] { *done = true; });
            // The marker runs only after everything posted before it, so each round drains what
            // was already queued. The ASSERT leaves only settle, not the test.
            ASSERT_TRUE(waitFor([done] { return *done; }));
        }
    }

    std::vector<std::string> playEvents() {
        std::vector<std::string> fired;
        // The log is locked because entries may be appended from other threads.
        std::lock_guard hold(log.mutex);
        for (const auto& entry : log.entries) {
            for (const auto& name : kPlayEvents) {
                // Matches the whole script against the field-free event of each name. Entries keep
                // their log order and duplicates are kept, so a doubled event fails an equality
                // check.
                if (entry.script == platform::EventScript::fieldless(name)) fired.push_back(name);
            }
        }
        return fired;
    }

    static std::string alertText() {
        const auto alerts = AlertView::visibleAlerts();
        // The newest visible alert as "title: message", or "" when no alert is shown.
        return alerts.empty() ? "" : alerts.back()->title() + ": " + alerts.back()->message();
    }

    // The loopback radio service. showScreen takes its port, and the share tests read its
    // requests.
    testkit::LoopbackServer service;
};

// "station" gets a node id and "shoutcast" gets a stream address. Any other kind, such as
// "podcast", gives a node with neither, so onPlay has no event to send for it.
std::shared_ptr<XMLNode> namedNode(const std::string& kind) {
    auto node = std::make_shared<XMLNode>();
    if (kind == "station") node->nodeid = "123456";
    if (kind == "shoutcast") node->nodeshout = "http://radio.example/stream";
    return node;
}

TEST_F(ControlsTest, PlayPausesAndResumesTheEngineAndTellsThePageWhatThePlayingNodeIs) {
    struct Case {
        const char* player;  // "none", "playing", "paused" or "stopping"
        const char* node;
        bool pausedAfter;
        bool skipsEnabled;
        const char* event;  // empty: none
    };
    // Playing becomes paused and disables the skips. Paused resumes and enables them. A podcast
    // node sends no event. A stopping engine stays paused with the skips untouched. With no
    // engine, the station pause event is still sent and the skips are disabled.
    const Case cases[] = {
        {"playing", "station", true, false, "vantoro.player.station.pause"},
        {"paused", "station", false, true, "vantoro.player.station.play"},
        {"playing", "shoutcast", true, false, "vantoro.player.shoutcast.pause"},
        {"paused", "shoutcast", false, true, "vantoro.player.shoutcast.play"},
        {"paused", "podcast", false, true, ""},
        {"stopping", "station", true, true, ""},
        {"none", "station", false, false, "vantoro.player.station.pause"},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(std::string(item.player) + " " + item.node);
        log.entries.clear();
        // Cleared first so the "none" case has no engine left over from the case before.
        delegate.myPlayer = nullptr;
        std::shared_ptr<Player> engine;
        if (std::string(item.player) != "none") engine = playingEngine({"440"});
        // A stopping engine is paused first, so the case shows that onPlay leaves it paused.
        if (std::string(item.player) == "paused" || std::string(item.player) == "stopping") engine->togglePause();
        if (std::string(item.player) == "stopping") engine->bStopping = true;
        screen->currentNode = namedNode(item.node);
        // Both skips start enabled, so the case shows whether onPlay disabled them.
        screen->myPrev->setEnabled(true);
        screen->myNext->setEnabled(true);

        screen->onPlay();
        // The event reaches the log only after the run loop has passed it on.
        settle();
        if (engine) {
            EXPECT_EQ(engine->bPaused.load(), item.pausedAfter);
        }
        EXPECT_EQ(screen->myPrev->isEnabled(), item.skipsEnabled);
        EXPECT_EQ(screen->myNext->isEnabled(), item.skipsEnabled);
        EXPECT_EQ(playEvents(), std::string(item.event).empty() ? std::vector<std::string>{}
                                                                 : std::vector<std::string>{item.event});
        if (engine) {
            // bStopping is cleared so stopStream runs fully. The wait makes sure the next case's
            // engine starts with no other engine playing.
            engine->bStopping = false;
            engine->stopStream();
            ASSERT_TRUE(waitFor([&] { return !engine->bPlaying; }));
        }
    }
}

TEST_F(ControlsTest, PausingSilencesTheStationAndPlayingAgainResumesIt) {
    const auto engine = playingEngine({"440 then 880"});
    ASSERT_TRUE(renderUntil(sound, *engine, [&] { return recentLevel(sound, 440, 0.1) > 0.2; }));
    screen->myPlay->setEnabled(true);
    ASSERT_TRUE(screen->myPlay->tap());
    EXPECT_EQ(screen->myPlay->currentPicture(), screen->images.myPlayImage);
    sound.clear();
    renderFor(sound, *engine, 0.5, [] { return true; });
    EXPECT_LT(peakLevel(sound, 440), 0.05) << "paused";
    ASSERT_TRUE(screen->myPlay->tap());
    EXPECT_EQ(screen->myPlay->currentPicture(), screen->images.myPauseImage);
    ASSERT_TRUE(renderUntil(sound, *engine, [&] { return recentLevel(sound, 440, 0.1) > 0.2; }));
}

TEST_F(ControlsTest, StopKeepsOrDeletesTheTracklistAsTheStartWentAndHidesTheScreen) {
    struct Case {
        bool resumeMode;
        bool junk;
        bool kept;
    };
    // The list is kept only when the start was in resume mode and was not junk. Leaving resume
    // mode, or marking the start as junk, deletes the recordings file, the saved list and the
    // track files.
    for (const Case& item : {Case{true, false, true}, Case{false, false, false}, Case{true, true, false}}) {
        SCOPED_TRACE(std::to_string(item.resumeMode) + " " + std::to_string(item.junk));
        const auto engine = playingEngine({"440", "440"});
        const auto list = screen->currentTracklist;
        const auto files = list->tracks();
        // Adds the go-live placeholder, which the stop has to remove again (checked below: back to
        // 2 children).
        screen->addGoLive();
        const auto node = namedNode("station");
        node->tracklist = list;
        node->nodeisJumping = true;
        screen->currentNode = node;
        screen->bResumeMode = item.resumeMode;
        screen->bJunk = item.junk;
        screen->setLastPlaying("station 123456");
        screen->myStop->setEnabled(true);
        // Read before the stop, because each stop advances adindex by exactly one.
        const int adindex = screen->adindex;

        screen->onStop();
        // Checked straight after onStop with no waiting, so the engine has to be stopped
        // synchronously.
        EXPECT_FALSE(engine->bPlaying) << "the engine stopped before the stop returned";
        EXPECT_EQ(delegate.myPlayer, nullptr);
        EXPECT_EQ(screen->currentTracklist, nullptr);
        EXPECT_EQ(screen->lastPlaying(), "");
        EXPECT_EQ(node->tracklist.get(), nullptr);
        EXPECT_FALSE(node->nodeisJumping);
        EXPECT_EQ(screen->adindex, adindex + 1);
        EXPECT_FALSE(screen->myStop->isEnabled());
        EXPECT_FALSE(screen->myPlay->isEnabled());
        EXPECT_EQ(list->childCount(), 2u) << "no go-live placeholder is kept";
        // recordings.dat exists only when the tracklist is kept.
        const bool saved = std::filesystem::exists(documents.documents() / "recordings.dat");
        EXPECT_EQ(saved, item.kept);
        EXPECT_EQ(screen->allTracklists.size(), item.kept ? 1u : 0u);
        for (const auto& track : files) EXPECT_EQ(std::filesystem::exists(track->filename.get()), item.kept);
        // Resets the saved lists and the file so the next case starts with nothing saved.
        screen->allTracklists.clear();
        std::filesystem::remove(documents.documents() / "recordings.dat");
    }
}

// The start under way ends at its next step and runs the stop itself (StartStopTest).
TEST_F(ControlsTest, AStopDuringAStartIsLeftForTheStartToRun) {
    const auto engine = playingEngine({"440"});
    // A start in progress. onStop must leave the engine, the delegate and the tracklist untouched.
    screen->bStarting = true;
    screen->onStop();
    EXPECT_EQ(delegate.myPlayer, engine);
    EXPECT_TRUE(engine->bPlaying);
    EXPECT_NE(screen->currentTracklist, nullptr);
}

// The container's exit with the delegate's screen in front: the screen is the master view's.
class ExitTest : public ControlsTest {
protected:
    // Skips ControlsTest::SetUp. The screen is made only when the master view asks the factory,
    // and the factory is registered before the base setup so it is in place whenever that happens.
    void SetUp() override {
        // Made when the master view asks for it, as the running container makes it.
        VantoroViewController::setPlayerScreenFactory([this] {
            showScreen({});
            return screen;
        });
        PlayerScreenTest::SetUp();
        // Gives the delegate the fixture's controller, so the delegate's player screen is the
        // master view's.
        delegate.viewController = controller;
    }
    void TearDown() override {
        // Unhooked before the shared teardown runs.
        delegate.viewController = nullptr;
        ControlsTest::TearDown();
    }
};

// At exit a station plays while a start is in progress: the old engine lingers and the new one
// waits paused. Both let go, so every engine thread ends and the container can end at once.
TEST_F(ExitTest, TheExitEndsAPlayingStationAndAStartInProgress) {
    // The delegate's screen is the one the factory made, so the exit acts on this test's screen.
    ASSERT_EQ(delegate.playerScreen(), screen);
    const auto playing = playingEngine({"440 then 880"});
    playing->bLinger = true;
    auto next = Player::init();
    next->timing = quickTiming();
    // Started with the third argument set, as the waiting engine of a start. The test waits until
    // it is ready.
    next->startStream(cachedTracklist(*next, {tone("440")}), 0, true);
    ASSERT_TRUE(waitFor([&] { return next->bReady.load(); }));
    delegate.nextPlayer = next;
    screen->bStarting = true;

    delegate.applicationWillTerminate();
    // joinAll fails if any engine thread is still running after kWaitSeconds.
    EXPECT_TRUE(platform::Threads::joinAll(kWaitSeconds)) << "an engine thread still runs";
    EXPECT_FALSE(playing->bPlaying);
    EXPECT_FALSE(next->bPlaying);
    // Cleared so the teardown's stop is not held back for a start.
    screen->bStarting = false;
}

TEST_F(ControlsTest, AFailureAndALostConnectionStopThePlayer) {
    // Unary + turns each captureless lambda into a function pointer, so both share one type in the
    // list. One path fails with a server message; the other loses the connection.
    for (const auto fail : {+[](PlayingView& shown) { shown.onFail("Track server says no"); },
                            +[](PlayingView& shown) { shown.onCantConnect(); }}) {
        const auto engine = playingEngine({"440"});
        fail(*screen);
        // Waited for, because on these paths the player is released off the caller's stack.
        ASSERT_TRUE(waitFor([&] { return delegate.myPlayer == nullptr; }));
        EXPECT_FALSE(engine->bPlaying);
        // Every alert a failure left open is dismissed, so the next path starts with none.
        for (const auto& alert : AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0);
    }
}

TEST_F(ControlsTest, SwipesOfMoreThanFiftyPointsSelectTheNeighbourByOrientation) {
    struct Case {
        int orientation;
        Point move;
        int selected;  // from track 1 of 3
    };
    // In orientation 1 a swipe right of more than 50 points selects the previous track (1 → 0) and
    // a swipe left selects the next one (1 → 2). Exactly 50 does nothing, and neither does
    // movement along the other axis. Orientation 2 reverses the x direction; orientations 3 and 4
    // do the same along y.
    const Case cases[] = {
        {1, {51, 0}, 0},  {1, {-51, 0}, 2},  {1, {50, 0}, 1},  {1, {-50, 0}, 1},  {1, {0, 80}, 1},
        {2, {51, 0}, 2},  {2, {-51, 0}, 0},  {2, {50, 0}, 1},  {2, {-50, 0}, 1},
        {3, {0, 51}, 0},  {3, {0, -51}, 2},  {3, {0, 50}, 1},  {3, {0, -50}, 1},  {3, {80, 0}, 1},
        {4, {0, 51}, 2},  {4, {0, -51}, 0},  {4, {0, 50}, 1},  {4, {0, -50}, 1},
    };
    int orientation = 1;
    PlayingView::Environment environment;
    // Reads the local variable, so each case changes the screen's orientation without making a new
    // screen.
    environment.orientation = [&orientation] { return orientation; };
    showScreen(std::move(environment));
    for (const Case& item : cases) {
        SCOPED_TRACE(std::to_string(item.orientation) + ": " + std::to_string(item.move.x) + "," +
                     std::to_string(item.move.y));
        orientation = item.orientation;
        showTracks(3, 1);
        screen->touchesBegan({100, 200});
        // The move goes far away but does not count; only the start and end points decide the
        // swipe.
        screen->touchesMoved({300, 10});
        screen->touchesEnded({100 + item.move.x, 200 + item.move.y});
        EXPECT_EQ(screen->currentIndex, item.selected);
        // An ended touch resets dragStart.x to -1, which is also what makes a second end without a
        // begin do nothing.
        EXPECT_EQ(screen->dragStart.x, -1);
    }

    // No further than the ends of the list, and nothing without a list or a touch begun.
    showTracks(3, 0);
    screen->touchesBegan({100, 200});
    // From index 0, a right swipe of 100 would select -1; the index stays at 0.
    screen->touchesEnded({200, 200});
    EXPECT_EQ(screen->currentIndex, 0);
    // This end would be a left swipe of 100 from the last begin, but that touch has already ended.
    screen->touchesEnded({0, 200});
    EXPECT_EQ(screen->currentIndex, 0) << "no touch began";
    screen->currentTracklist = nullptr;
    screen->touchesBegan({200, 200});
    // With no tracklist a swipe changes nothing.
    screen->touchesEnded({0, 200});
    EXPECT_EQ(screen->currentIndex, 0);
}

TEST_F(ControlsTest, TheFirstSkipExplainsItselfThenSkipsMoveThirtySecondsInTheTrack) {
    // The skip hint has not been given yet, so the first press only explains.
    screen->bWarnSkip = false;
    const auto engine = playingEngine({"440 then 880"});
    screen->myPrev->setEnabled(true);
    screen->myNext->setEnabled(true);
    // Half a second of play, so the position is inside the opening 440 tone.
    renderFor(sound, *engine, 0.5);

    screen->onNext();
    EXPECT_EQ(alertText(), "Skipping in Track: Rewinds/Advances 30 seconds inside the currently playing track.");
    // The hint is remembered under "Skip" in user defaults.
    EXPECT_TRUE(platform::UserDefaults::standard().boolForKey("Skip"));
    EXPECT_TRUE(screen->myNext->isEnabled()) << "the hint only";
    AlertView::visibleAlerts().back()->dismissWithClickedButtonIndex(0);

    ASSERT_TRUE(screen->myNext->tap());
    // A skip disables both buttons until the engine has finished it.
    EXPECT_FALSE(screen->myPrev->isEnabled());
    EXPECT_FALSE(screen->myNext->isEnabled());
    ASSERT_TRUE(renderUntil(sound, *engine, [&] { return screen->myNext->isEnabled(); }))
        << "the engine gives the buttons back when the skip is done";
    sound.clear();
    ASSERT_TRUE(renderUntil(sound, *engine, [&] { return recentLevel(sound, 880, 0.1) > 0.2; }));

    // A skip back of 30 seconds lands in the 440 part again.
    ASSERT_TRUE(screen->myPrev->tap());
    ASSERT_TRUE(renderUntil(sound, *engine, [&] { return screen->myPrev->isEnabled(); }));
    sound.clear();
    ASSERT_TRUE(renderUntil(sound, *engine, [&] { return recentLevel(sound, 440, 0.1) > 0.2; }));
    // The hint given on Next also covers Prev.
    EXPECT_TRUE(AlertView::visibleAlerts().empty()) << "one hint for both buttons";
}

TEST_F(ControlsTest, SkipsNeedAPlayerAndATrack) {
    const auto engine = playingEngine({"440"});
    screen->myNext->setEnabled(true);
    // Index 5 lies past the single track, so the skip does nothing and the button stays enabled.
    screen->currentIndex = 5;
    screen->onNext();
    EXPECT_TRUE(screen->myNext->isEnabled());
    delegate.myPlayer = nullptr;
    screen->currentIndex = 0;
    screen->onNext();
    EXPECT_TRUE(screen->myNext->isEnabled());
    // Handed back so the teardown stops this engine.
    delegate.myPlayer = engine;
}

TEST_F(ControlsTest, TwoTapsWithinOneAndAHalfSecondsPlayTheCentredTrack) {
    // Timers move only when RunLoop::advance is called, so the 1.5-second window is measured
    // exactly.
    RunLoop::useVirtualClock(true);
    screen->bWarnClick = false;
    // A player that has not been started. A switch only needs one to be present.
    delegate.myPlayer = Player::init();
    showTracks(3, 1);
    for (const auto& track : screen->currentTracklist->tracks()) track->listened = true;
    screen->myCoverCenter->setEnabled(true);

    // The first tap ever shows the hint and stores "Click". Even with a second tap right behind
    // it, nothing is switched.
    screen->onClick();
    screen->onClick();
    // Runs the alert the taps posted.
    RunLoop::advance(0.1);
    EXPECT_EQ(alertText(), "Switch Track: Double tapping a track will play it.");
    EXPECT_TRUE(platform::UserDefaults::standard().boolForKey("Click"));
    EXPECT_TRUE(screen->myCoverCenter->isEnabled()) << "the first tap ever only explains";
    AlertView::visibleAlerts().back()->dismissWithClickedButtonIndex(0);

    // Two seconds pass, so the earlier taps are outside the window.
    RunLoop::advance(2);
    screen->onClick();
    RunLoop::advance(1.6);
    // 1.6 seconds after the tap before it, which is longer than the 1.5-second window.
    screen->onClick();
    RunLoop::advance(0.1);
    EXPECT_TRUE(screen->myCoverCenter->isEnabled()) << "too slow for a double tap";

    RunLoop::advance(1.0);
    // 1.1 seconds after the tap at 375 (0.1 + 1.0), which is inside the window, so the centred
    // track is played and its cover is disabled.
    screen->onClick();
    RunLoop::advance(0.1);
    EXPECT_FALSE(screen->myCoverCenter->isEnabled()) << "the centred track was switched to";
}

TEST_F(ControlsTest, CurrentCentresThePlayingTrackAndVolumeIsAPercentage) {
    const auto engine = playingEngine({"440", "440"});
    screen->currentIndex = 1;
    // Goes back to the playing track, which playingEngine put at index 0.
    screen->onCurrent();
    EXPECT_EQ(screen->currentIndex, 0);

    // The percentage is clamped to 0 to 100 and divided by 100: 50 → 0.5, 150 → 1.0, -5 → 0.0.
    for (const auto& [percent, volume] : std::vector<std::pair<int, float>>{{50, 0.5f}, {150, 1.0f}, {-5, 0.0f}}) {
        screen->adjustVolume(percent);
        EXPECT_FLOAT_EQ(screen->fVolume, volume);
        // The engine takes the volume asynchronously. The init-capture copies the structured
        // binding for the lambda.
        EXPECT_TRUE(waitFor([&, volume = volume] { return engine->fVolume == volume; }));
    }
    delegate.myPlayer = nullptr;
    // Without a player, 20 percent does not become 0.2; fVolume keeps the 0.0 of the last case.
    screen->adjustVolume(20);
    EXPECT_FLOAT_EQ(screen->fVolume, 0.0f) << "nothing without a player";
    delegate.myPlayer = engine;
}

class SleepTimerTest : public ControlsTest {
protected:
    void SetUp() override {
        ControlsTest::SetUp();
        // Minutes pass only through RunLoop::advance, so the countdown can be stepped one second
        // at a time.
        RunLoop::useVirtualClock(true);
        delegate.myPlayer = Player::init();  // not started: a stop has nothing to wait for
        // Two tracks at index 0, so the screen has a list to stop.
        showTracks(2, 0);
    }

    // Taps the sleep button, expects exactly one alert with this title, and presses the button at
    // index. The title tells whether a timer is already running.
    void choose(const std::string& title, int index) {
        screen->mySleep->setEnabled(true);
        ASSERT_TRUE(screen->mySleep->tap());
        ASSERT_EQ(AlertView::visibleAlerts().size(), 1u);
        const auto alert = AlertView::visibleAlerts().back();
        ASSERT_EQ(alert->title(), title);
        alert->dismissWithClickedButtonIndex(index);
    }

    // A sleep stop releases the delegate's player.
    bool stopped() const { return delegate.myPlayer == nullptr; }
};

TEST_F(SleepTimerTest, TheChosenMinutesCountDownThenThePlayerStops) {
    screen->onSleep();
    const auto offer = AlertView::visibleAlerts().back();
    // Index 0 cancels; indexes 1 to 3 choose 15, 30 or 45 minutes.
    EXPECT_EQ(offer->buttonTitles(), (std::vector<std::string>{"Cancel", "15 minutes", "30 minutes", "45 minutes"}));
    offer->dismissWithClickedButtonIndex(0);
    EXPECT_FALSE(screen->bSleeping) << "cancelled";

    choose("Start Sleep Timer", 1);
    EXPECT_TRUE(screen->bSleeping);
    EXPECT_EQ(screen->sleeptimer, 15);
    EXPECT_EQ(screen->mySleep->currentPicture(), screen->images.mySleepOnImage);
    // One tick every 60 seconds takes one minute off the count.
    RunLoop::advance(60);
    EXPECT_EQ(screen->sleeptimer, 14);

    screen->onSleep();
    const auto running = AlertView::visibleAlerts().back();
    EXPECT_EQ(running->message(), "14 minutes until shutoff. Hit Stop to stop timer.");
    // While a timer runs, the alert offers Cancel and Stop instead of the choices.
    EXPECT_EQ(running->buttonTitles(), (std::vector<std::string>{"Cancel", "Stop"}));
    running->dismissWithClickedButtonIndex(0);

    // 60 + 839 = 899 seconds since the start, one second short of 15 minutes.
    RunLoop::advance(14 * 60 - 1);
    EXPECT_FALSE(stopped());
    // At 900.5 seconds the count reaches zero and the player stops.
    RunLoop::advance(1.5);
    EXPECT_TRUE(stopped());
    EXPECT_FALSE(screen->bSleeping);
    EXPECT_EQ(screen->sleeptimer, 0);
    EXPECT_EQ(screen->mySleep->currentPicture(), screen->images.mySleepImage);
}

TEST_F(SleepTimerTest, OffAndOnWithinAMinuteLeavesOnlyTheNewCountdown) {
    choose("Start Sleep Timer", 1);
    RunLoop::advance(30);
    // Index 1 is Stop in the running timer's alert.
    choose("Stop Sleep Timer", 1);
    EXPECT_FALSE(screen->bSleeping);
    EXPECT_EQ(screen->mySleep->currentPicture(), screen->images.mySleepImage);
    // Index 2 picks 30 minutes at t = 30 s.
    choose("Start Sleep Timer", 2);
    RunLoop::advance(30);
    // At t = 60 s the old timer would have ticked. The count still reads 30, so that tick was
    // cancelled.
    EXPECT_EQ(screen->sleeptimer, 30) << "the old tick is gone";
    RunLoop::advance(30);
    // One full minute after the new start (t = 90 s), the new countdown ticks.
    EXPECT_EQ(screen->sleeptimer, 29);
}

TEST_F(SleepTimerTest, RunningOutDuringAStartStopsWhenTheStartEnds) {
    choose("Start Sleep Timer", 1);
    screen->bStarting = true;
    // 901 seconds runs the 15 minutes out while a start is in progress.
    RunLoop::advance(15 * 60 + 1);
    EXPECT_FALSE(stopped()) << "a start in progress is not stopped";
    EXPECT_FALSE(screen->bSleeping);

    // A start of nothing: it resolves into no tracklist and ends at once.
    screen->queueNextNode(std::make_shared<XMLNode>());
    // Runs the ending start, which then carries out the stop the timer left pending.
    RunLoop::advance(0.1);
    EXPECT_FALSE(screen->bStarting);
    EXPECT_TRUE(stopped());
}

TEST_F(ControlsTest, TheShareRequestCarriesTheTrackEncoded) {
    auto track = stationTrack("song", 1000);
    track->stationid = 123456;
    track->mediaurl = "http://relay.example:8000/live/track.mp3";
    track->starttime = "2026-12-15 10:00:00";
    track->artist = "Sigur Rós";
    track->title = "Hoppípolla <live>";
    const auto values = PlayingView::serviceValues();
    // Values are percent-encoded: ":" → %3A, space → %20, "<" and ">" → %3C and %3E, and non-ASCII
    // letters become their UTF-8 bytes. PROXY is the host and port of mediaurl with the scheme and
    // path removed.
    EXPECT_EQ(PlayingView::dedicateAddress(*track),
              "http://" + values.strServer + "/external/ClientServices.aspx?" + values.strWhite +
                  "&SPEED=UNK&FEED=DEDICATE&UID=" + values.strUID +
                  "&ID=123456&PROXY=relay.example%3A8000&SERVERUTC=2026-12-15%2010%3A00%3A00"
                  "&ARTIST=Sigur%20R%C3%B3s&SONG=Hopp%C3%ADpolla%20%3Clive%3E");

    // Without a scheme the whole address is taken as the host, so its "/" becomes %2F. An empty
    // address gives an empty PROXY.
    for (const auto& [address, host] : std::vector<std::pair<std::string, std::string>>{
             {"http://relay.example", "relay.example"}, {"relay.example/x", "relay.example%2Fx"}, {"", ""}}) {
        track->mediaurl = address;
        EXPECT_NE(PlayingView::dedicateAddress(*track).find("&PROXY=" + host + "&SERVERUTC="), std::string::npos)
            << address;
    }
}

TEST_F(ControlsTest, ShareMailsTheLinkOfASingleNodeReplyAndOtherwiseSaysItFailed) {
    std::vector<std::string> opened;
    // The first slot is left empty. The second records each address opened and reports success, so
    // no real mail client starts.
    platform::ui::Launcher::replaceForTesting({nullptr, [&opened](const std::string& address) {
                                                   opened.push_back(address);
                                                   return true;
                                               }});
    const std::string link = "http://share.example/l/1";
    const std::string node = "<NOD name=\"Share\" url=\"" + link + "\"/>";
    struct Case {
        std::string reply;
        std::string album;
        bool mailed;
        std::string description;
    };
    // Only a reply holding exactly one NOD leads to a mail; an empty DIR or two NODs both fail.
    // The description is "artist - title", with " - album" added only when the album is not empty.
    const Case cases[] = {
        {"<DIR name=\"Share\"></DIR>", "", false, ""},
        {"<DIR name=\"Share\">" + node + "</DIR>", "Takk", true, "Artist - Title - Takk"},
        {"<DIR name=\"Share\">" + node + "</DIR>", "", true, "Artist - Title"},
        {"<DIR name=\"Share\">" + node + node + "</DIR>", "", false, ""},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.reply);
        opened.clear();
        // Every share request gets this case's canned reply.
        service.reply("/external/ClientServices.aspx", testkit::CannedReply(200, item.reply, "text/xml"));
        showTracks(1, 0);
        const auto track = screen->currentTracklist->trackAt(0);
        track->artist = "Artist";
        track->title = "Title";
        track->album = item.album;

        screen->onEmail();
        // Checked right after onEmail returns, so the request has already been made by then.
        ASSERT_FALSE(service.requests().empty());
        // The share request uses the same DEDICATE feed as dedicateAddress.
        EXPECT_EQ(service.requests().back().param("FEED"), "DEDICATE");
        if (!item.mailed) {
            EXPECT_EQ(alertText(), "Email Failed: Please verify your connection.");
            EXPECT_TRUE(opened.empty());
            AlertView::visibleAlerts().back()->dismissWithClickedButtonIndex(0);
            continue;
        }
        platform::ui::MailMessage message;
        message.subject = "Check out Skyrell Select!!";
        message.body = "I was just listening to Skyrell Select and heard '" + item.description +
                       "'.\nJust click below in the next 6 hours and you can listen to it as well.\n" + link;
        // The launcher is asked exactly once, with the mailto address built from this subject and
        // a body that ends with the link.
        EXPECT_EQ(opened, std::vector<std::string>{platform::ui::MailComposer::mailtoAddress(message)});
        EXPECT_TRUE(AlertView::visibleAlerts().empty());
    }
}

}  // namespace
