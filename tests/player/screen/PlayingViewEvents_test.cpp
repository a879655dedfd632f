// The player screen as the engine's screen: event codes from the engine's threads, the
// buffering and failure alerts, and the page events it fires.
#include "player/PlayerScreenFixture.h"

#include "platform/media/Video.h"
#include "platform/runtime/Threads.h"
#include "platform/script/ScriptText.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ApplicationState.h"
#include "player/engine/Player.h"
#include "player/records/XMLTrack.h"
#include "player/records/XMLTracklist.h"
#include "player/screen/PlayingView.h"
#include "testkit/AudioFixtures.h"
#include "testkit/LoopbackAudio.h"
#include "testkit/LoopbackServer.h"
#include "testkit/PngPicture.h"
#include "testkit/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using platform::RunLoop;
using platform::ui::AlertView;

namespace {

// Shared by the "Station Unavailable" and "Connection Lost" cases below, since both reports show
// this same message.
constexpr const char* kNetworkCutOut = "Oops - the network cut out on you. Please try again later.";

// Counts the repaints the events ask for.
class CountingScreen : public PlayingView {
public:
    using PlayingView::PlayingView;
    // Counts first and then calls the base repaint, so the screen still repaints as usual and the
    // event test can check for exactly one repaint per code.
    void repaint() override {
        ++repaints;
        PlayingView::repaint();
    }
    int repaints = 0;
};

// A non-tablet portrait screen whose bold text measures 10 wide per character and 20 high, so
// "Artist 1" (8 characters) is 80 by 20 and layout never depends on real fonts.
PlayingView::Environment portraitPhone() {
    PlayingView::Environment environment;
    environment.tablet = false;
    environment.orientation = [] { return int(platform::ui::InterfaceOrientationPortrait); };
    environment.measureBoldText = [](const std::string& text, double) {
        return platform::ui::Size{10.0 * double(text.size()), 20};
    };
    return environment;
}

// Builds tracks named "Artist 0", "Artist 1", and so on, each marked as listened; a count of 0
// gives an empty list.
std::shared_ptr<XMLTracklist> tracklist(int count) {
    auto list = std::make_shared<XMLTracklist>();
    for (int i = 0; i < count; ++i) {
        auto track = std::make_shared<XMLTrack>();
        track->artist = "Artist " + std::to_string(i);
        track->listened = true;
        list->appendChild(track);
    }
    return list;
}

// "R" for each track that resumes, "." for the others.
std::string resumingMarks(const XMLTracklist& list) {
    // For example, three tracks with only the second resuming give ".R.".
    std::string marks;
    for (const auto& track : list.tracks()) marks += track->resuming ? 'R' : '.';
    return marks;
}

using Events = std::vector<std::pair<PlayerEvent, int>>;

// Keeps the alerts' order, so one vector comparison checks both how many alerts there are and what
// each is called.
std::vector<std::string> titlesOf(const std::vector<std::shared_ptr<AlertView>>& alerts) {
    std::vector<std::string> titles;
    for (const auto& alert : alerts) titles.push_back(alert->title());
    return titles;
}

class ScreenEventsTest : public PlayerScreenTest {
protected:
    // The virtual clock goes on first so timers started during setup wait for the test to pump.
    // The factory is set before the base SetUp so any player screen it hands out there is
    // countingScreen. createViews comes last so myCoverCenter, myPlay and the other views exist
    // before any case touches them.
    void SetUp() override {
        RunLoop::useVirtualClock(true);
        screen = countingScreen;
        VantoroViewController::setPlayerScreenFactory([this] { return screen; });
        PlayerScreenTest::SetUp();
        screen->createViews();
    }

    // As the engine sends them: from a thread of its own, one after the other.
    void sendFromEngineThread(const Events& events) {
        // The thread captures by reference, which only works because join returns after every
        // processEvent call has been made; the screen's visible changes still wait for the main
        // loop to be pumped.
        std::thread engine([&] {
            for (const auto& [event, index] : events) screen->processEvent(event, index);
        });
        engine.join();
    }

    // Counts the views that were sent this event's script without fields.
    std::size_t heard(const std::string& event) {
        return log.viewsThatGot(platform::EventScript::fieldless(event)).size();
    }

    // Built with the fixture, so SetUp can hand the same object both to screen and to the factory.
    std::shared_ptr<CountingScreen> countingScreen = std::make_shared<CountingScreen>(portraitPhone());
};

// Each case is a starting tracklist, centre and start index, plus the codes sent. For example, in
// "the next track plays" the centre moves from 0 to 1, the start index becomes 1 and the resume
// mark moves from the first track to the second. In "the centre past the tracks" a centre of 3 on
// a 3-track list leaves everything unchanged.
TEST_F(ScreenEventsTest, EngineEventsMoveTheCentreAndTheResumeMarksOnTheMainThreadInOrder) {
    struct Case {
        const char* name;
        int tracks;
        int currentIndex;
        int startindex;
        Events events;
        int expectedIndex;
        int expectedStart;
        bool centreEnabled;
        std::string resuming;  // the first track starts resuming
    };
    const Case cases[] = {
        {"an insert before the centre", 8, 5, 0, {{PlayerEventTrackInserted, 2}}, 6, 0, false, "R......."},
        {"an insert at the centre", 8, 5, 0, {{PlayerEventTrackInserted, 5}}, 5, 0, false, "R......."},
        {"the first track plays", 3, 0, 2, {{PlayerEventTrackPlaying, 0}}, 0, 2, true, "R.."},
        {"the next track plays", 3, 0, 0, {{PlayerEventTrackPlaying, 1}}, 1, 1, true, ".R."},
        {"a track behind the centre plays", 3, 2, 0, {{PlayerEventTrackPlaying, 1}}, 2, 1, true, ".R."},
        {"the centre past the tracks", 3, 3, 0, {{PlayerEventTrackPlaying, 1}}, 3, 0, false, "R.."},
        {"an insert, then the track after the moved centre plays", 4, 1, 0,
         {{PlayerEventTrackInserted, 0}, {PlayerEventTrackPlaying, 3}}, 3, 3, true, "R..R"},
        {"codes without a change", 3, 1, 0,
         {{PlayerEventCoversChanged, 0}, {PlayerEventRecordingEnded, 1}, {PlayerEventSelectionChanged, -1}}, 1, 0, false,
         "R.."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        screen->currentTracklist = tracklist(c.tracks);
        screen->currentTracklist->startindex = c.startindex;
        screen->currentTracklist->trackAt(0)->resuming = true;
        screen->currentIndex = c.currentIndex;
        // Disabling the centre before each case means a true result can only come from the codes
        // that were sent.
        screen->myCoverCenter->setEnabled(false);
        countingScreen->repaints = 0;

        sendFromEngineThread(c.events);
        EXPECT_EQ(screen->currentIndex, c.currentIndex) << "nothing changes on the engine's thread";
        // Only this pump applies the changes the engine's thread queued, which is why the index is
        // checked unchanged just before it.
        RunLoop::pump(0.1);

        EXPECT_EQ(screen->currentIndex, c.expectedIndex);
        EXPECT_EQ(screen->currentTracklist->startindex, c.expectedStart);
        EXPECT_EQ(screen->myCoverCenter->isEnabled(), c.centreEnabled);
        EXPECT_EQ(resumingMarks(*screen->currentTracklist), c.resuming);
        // Codes that change nothing, such as the three in the last case, still count one repaint
        // each.
        EXPECT_EQ(countingScreen->repaints, int(c.events.size())) << "one repaint per code";
    }
}

TEST_F(ScreenEventsTest, BufferedAndDownloadedTracksHaveTheirCoversFetchedInTheForeground) {
    ScratchFolder folder;
    // A 160 by 160 single-colour cover, served over loopback so each fetch shows up in the
    // server's request count.
    ASSERT_TRUE(testkit::writePngPicture(folder.path() / "cover.png", 160, 160, [](int, int) {
        return testkit::Rgba{200, 40, 40, 255};
    }));
    testkit::LoopbackServer server;
    server.reply("/cover.png", testkit::CannedReply(200, testkit::readBytes(folder.path() / "cover.png"), "image/png"));
    const auto first = PlayingView::init(portraitPhone());  // where the process keeps its covers
    struct Case {
        const char* name;
        PlayerEvent event;
        int index;
        bool hasCover;
        bool inBackground;
        bool fetched;
    };
    // A buffered track is fetched even when it already has a cover, while a downloaded one is
    // fetched only without one. Index 2 lies past the two tracks, and a minimized window fetches
    // nothing.
    const Case cases[] = {
        {"buffered", PlayerEventTrackBuffered, 1, false, false, true},
        {"buffered, with a cover already", PlayerEventTrackBuffered, 1, true, false, true},
        {"downloaded", PlayerEventTrackDownloaded, 1, false, false, true},
        {"downloaded, with a cover already", PlayerEventTrackDownloaded, 1, true, false, false},
        {"buffered, past the tracks", PlayerEventTrackBuffered, 2, false, false, false},
        {"buffered in the background", PlayerEventTrackBuffered, 1, false, true, false},
        {"downloaded in the background", PlayerEventTrackDownloaded, 1, false, true, false},
    };
    int song = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        screen->currentTracklist = tracklist(2);
        for (const auto& track : screen->currentTracklist->tracks()) {
            track->stationid = 42;
            // song keeps counting across cases, so guids never repeat: song-1 and song-2 in the
            // first case, song-3 and song-4 in the next.
            track->guidSong = "song-" + std::to_string(++song);  // a cover file of its own
            track->imageurl = server.url("/cover.png");
            if (c.hasCover) track->original = std::make_shared<platform::ui::Image>(4, 4);
        }
        platform::ui::ApplicationState::shared().setMainWindowMinimized(c.inBackground);
        const std::size_t before = server.requests().size();
        sendFromEngineThread({{c.event, c.index}});
        RunLoop::pump(0.1);
        // Waits up to 60 for the fetching threads to end, so the request count is final before it
        // is compared.
        ASSERT_TRUE(platform::Threads::joinAll(60));
        EXPECT_EQ(server.requests().size() - before, c.fetched ? 1u : 0u);
    }
    // Puts the window back in the foreground so later tests don't start as minimized.
    platform::ui::ApplicationState::shared().setMainWindowMinimized(false);
}

TEST_F(ScreenEventsTest, MetadataIsPublishedForAShoutcastTrackOnly) {
    struct Case {
        const char* name;
        bool shoutcast;
        int index;
        bool published;
    };
    const Case cases[] = {
        {"a shoutcast title", true, 1, true},
        {"a station's track", false, 1, false},
        {"an index past the tracks", true, 2, false},
        {"a negative index", true, -1, false},
    };
    // Matched as a substring, because the published script carries the track's fields after the
    // event name.
    const std::string change = platform::EventScript("vantoro.player.track.change").str();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.entries.clear();
        screen->currentTracklist = tracklist(2);
        screen->currentTracklist->shoutcasting = c.shoutcast;
        // The quotes in this artist test that the published script escapes them.
        screen->currentTracklist->trackAt(1)->artist = "Now \"Live\" - DJ";
        sendFromEngineThread({{PlayerEventMetadata, c.index}});
        RunLoop::pump(0.1);
        std::size_t changes = 0;
        for (const auto& entry : log.entries) {
            if (entry.script.find(change) == std::string::npos) continue;
            ++changes;
            EXPECT_NE(entry.script.find(R"(artist:"Now \"Live\" - DJ")"), std::string::npos) << entry.script;
        }
        EXPECT_EQ(changes, c.published ? 1u : 0u);
    }
}

// Starving reports set the play picture to the play image and disable all three controls. Being
// buffered sets the pause image and enables them again.
TEST_F(ScreenEventsTest, OneBufferingAlertPerStartClosingAfterTenSecondsOrWhenBufferedAgain) {
    screen->onStarving();
    screen->onStarving();
    ASSERT_EQ(AlertView::visibleAlerts().size(), 1u) << "one alert for two starving reports";
    const auto alert = AlertView::visibleAlerts().front();
    EXPECT_EQ(alert->title(), "Audio Buffering");
    EXPECT_EQ(alert->message(), "We have run out of buffered audio. Station will resume automatically.");
    EXPECT_EQ(alert->buttonTitles(), std::vector<std::string>{"OK"});
    EXPECT_EQ(screen->myPlay->currentPicture(), screen->images.myPlayImage);
    EXPECT_FALSE(screen->myPrev->isEnabled() || screen->myNext->isEnabled() || screen->myPlay->isEnabled());

    // The alert is checked at 9.9 s and again at 10.1 s, which brackets its ten-second timer.
    RunLoop::pump(9.9);
    EXPECT_TRUE(alert->isVisible());
    RunLoop::pump(0.2);
    EXPECT_FALSE(alert->isVisible()) << "closed 10 s after it opened";
    screen->onStarving();
    EXPECT_TRUE(AlertView::visibleAlerts().empty()) << "shown once for the start";

    // A new start may warn again; being buffered closes it, and the old timer leaves it be.
    screen->bWarnBuffering = false;
    // Five seconds pass so that the next alert opens at a different time from the first one's
    // timer.
    RunLoop::pump(5);
    screen->onStarving();
    ASSERT_EQ(AlertView::visibleAlerts().size(), 1u);
    // Reset again just before onBuffered, so the check that follows rests on onBuffered and not on
    // a leftover flag.
    screen->bWarnBuffering = false;
    screen->onBuffered();
    EXPECT_TRUE(AlertView::visibleAlerts().empty());
    EXPECT_EQ(screen->myPlay->currentPicture(), screen->images.myPauseImage);
    EXPECT_TRUE(screen->myPrev->isEnabled() && screen->myNext->isEnabled() && screen->myPlay->isEnabled());
    // The third alert opens 1 s after the second was closed, so the second one's 10 s timer fires
    // 9 s into the third's life. Pumping 9.5 s passes that moment while the third stays up, and
    // 0.6 s more passes its own 10 s.
    RunLoop::pump(1);
    screen->onStarving();
    const auto third = AlertView::visibleAlerts();
    ASSERT_EQ(third.size(), 1u);
    RunLoop::pump(9.5);
    EXPECT_TRUE(third.front()->isVisible()) << "the timer of the closed alert closes no other";
    RunLoop::pump(0.6);
    EXPECT_FALSE(third.front()->isVisible());
}

TEST_F(ScreenEventsTest, FailureAlertsNeedACurrentPlayer) {
    struct Case {
        const char* title;
        const char* message;
        std::function<void(PlayingView&)> report;
    };
    const Case cases[] = {
        {"Station Error", "The track server is down for maintenance",
         [](PlayingView& view) { view.onFail("The track server is down for maintenance"); }},
        {"Station Unavailable", kNetworkCutOut, [](PlayingView& view) { view.onUnsupported(); }},
        {"Connection Lost", kNetworkCutOut, [](PlayingView& view) { view.onCantConnect(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // Without a current player, each report is dropped and no alert appears.
        delegate.myPlayer.reset();
        c.report(*screen);
        EXPECT_TRUE(AlertView::visibleAlerts().empty()) << "nothing without a player";

        delegate.myPlayer = Player::init();
        c.report(*screen);
        const auto shown = AlertView::visibleAlerts();
        ASSERT_EQ(titlesOf(shown), std::vector<std::string>{c.title});
        EXPECT_EQ(shown.front()->message(), c.message);
        EXPECT_EQ(shown.front()->buttonTitles(), std::vector<std::string>{"OK"});
        // Pressing OK has to dismiss the alert, because the next case starts by expecting none to
        // be visible.
        EXPECT_TRUE(shown.front()->pressButton(0));
    }
    // Leaves no player behind for later tests.
    delegate.myPlayer.reset();
}

TEST_F(ScreenEventsTest, EndsOfStreamsReachThePageAsStopEvents) {
    // Both calls come before any pump, so each stop event must be queued for the main loop and
    // sent exactly once.
    screen->stationComplete();
    screen->shoutcastComplete();
    EXPECT_EQ(heard("vantoro.player.station.stop"), 0u) << "fired from the main loop, later";
    RunLoop::pump(0.1);
    EXPECT_EQ(heard("vantoro.player.station.stop"), 1u);
    EXPECT_EQ(heard("vantoro.player.shoutcast.stop"), 1u);
}

TEST_F(ScreenEventsTest, TheEngineSeesTheScreenHiddenFromItsOwnThreads) {
    // Reads isHiding from another thread, as the engine does. Each pump of 1 s lets the push or
    // pop finish before the next read.
    const auto hidingSeenByEngine = [this] {
        bool hiding = false;
        std::thread caching([&] { hiding = screen->isHiding(); });
        caching.join();
        return hiding;
    };
    EXPECT_TRUE(hidingSeenByEngine()) << "the master makes it hidden";
    controller->pushPlayerView();
    RunLoop::pump(1);
    EXPECT_FALSE(hidingSeenByEngine());
    controller->popPlayerView();
    RunLoop::pump(1);
    EXPECT_TRUE(hidingSeenByEngine());
}

TEST_F(ScreenEventsTest, TheScreenIsTheEnginesScreen) {
    // Clears the process-wide screen, so the first init below is the first of the process.
    PlayingView::resetForTests();
    const auto first = PlayingView::init(portraitPhone());
    EXPECT_EQ(PlayerScreen::currentPlayingView(), first);
    const auto second = PlayingView::init(portraitPhone());
    EXPECT_EQ(PlayerScreen::currentPlayingView(), first) << "the first screen of the process";
}

// Podcast videos: one at a time, never over a station, heard
// through the sound layer, with their start and stop told to the page.
class PodcastVideoTest : public ScreenEventsTest {
protected:
    // Makes a 2 s clip with a 440 Hz tone once for the whole suite. Only its bytes are kept, so
    // each test serves them without writing a file.
    static void SetUpTestSuite() {
        clip_ = new std::string;
        ScratchFolder folder;
        testkit::makeVideoClip(folder.path() / "clip.mp4", 2.0, 440.0);
        *clip_ = testkit::readBytes(folder.path() / "clip.mp4");
    }
    // Frees the bytes made for the suite and clears the pointer.
    static void TearDownTestSuite() {
        delete clip_;
        clip_ = nullptr;
    }
    // The base SetUp runs first. The served file name "episode-12.final.mp4" then gives the
    // podcast name "episode-12".
    void SetUp() override {
        ScreenEventsTest::SetUp();
        server.reply("/podcasts/episode-12.final.mp4", testkit::CannedReply(200, *clip_, "video/mp4"));
    }
    // Runs before the base TearDown while the screen still exists, so no test leaves a video
    // playing.
    void TearDown() override {
        screen->viewWillAppear();  // closes a video still shown
        ScreenEventsTest::TearDown();
    }

    std::string clipAddress() const { return server.url("/podcasts/episode-12.final.mp4"); }

    // The order the page heard the podcast events in.
    std::vector<std::string> podcastEvents() {
        // Holds log.mutex while reading the entries. Only exact matches of the three event scripts
        // without fields are kept, in the order they were logged.
        std::vector<std::string> heardEvents;
        std::lock_guard hold(log.mutex);
        for (const auto& entry : log.entries) {
            for (const char* name : {"busy", "start", "stop"}) {
                const std::string event = std::string("vantoro.player.podcast.") + name;
                if (entry.script == platform::EventScript::fieldless(event)) heardEvents.push_back(name);
            }
        }
        return heardEvents;
    }

    testkit::LoopbackServer server;

private:
    static inline std::string* clip_ = nullptr;
};

TEST_F(PodcastVideoTest, AVideoIsHeardBetweenItsStartAndStopEvents) {
    // playVideo sets both the podcast name and the video player before it returns, which is why
    // both are checked at once.
    screen->playVideo(clipAddress());
    EXPECT_EQ(screen->podcastName, "episode-12");
    const auto video = screen->videoPlayer.load();
    ASSERT_TRUE(video);
    // The device renders as fast as the video hands it sound, until the page hears the end.
    const auto stopped = [this] { return heard("vantoro.player.podcast.stop") > 0; };
    // Each pass waits in real time, up to 60 s, until the video has written more sound frames than
    // the device has rendered, and then renders one step. The device therefore never pulls sound
    // ahead of the video. The loop ends once the stop event reaches the page.
    while (!stopped()) {
        ASSERT_TRUE(RunLoop::pumpUntilRealTime(
            [&] { return stopped() || video->soundFramesWritten() > sound.frames(); }, 60))
            << "the video never ended";
        if (!stopped()) sound.renderFrames(testkit::LoopbackAudio::kStepFrames);
    }
    EXPECT_EQ(podcastEvents(), (std::vector<std::string>{"start", "stop"}));
    EXPECT_FALSE(screen->videoPlayer.load());
    // The tone is measured from the first frame that isn't silent, so any delay before the video
    // starts doesn't matter.
    const auto mono = sound.mono();
    const auto from = testkit::firstNonSilentFrame(mono);
    ASSERT_TRUE(from);
    EXPECT_GT(testkit::goertzelLevel(mono, *from, std::size_t(testkit::LoopbackAudio::kRate), 440.0), 0.05)
        << "the sine was heard";
}

TEST_F(PodcastVideoTest, BusyWhileAStationOrAnotherVideoPlays) {
    struct Case {
        const char* name;
        std::function<void()> occupy;
    };
    // A station counts as playing here through bPlaying alone; the second case occupies the screen
    // with a video that is already running.
    const Case cases[] = {
        {"a station plays",
         [this] {
             delegate.myPlayer = Player::init();
             delegate.myPlayer->bPlaying = true;
         }},
        {"another video plays", [this] { screen->playVideo(clipAddress()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.entries.clear();
        c.occupy();
        const auto before = screen->videoPlayer.load();
        screen->playVideo(clipAddress());
        RunLoop::pump(0.1);
        // The video player is compared by identity, so a replacement video would fail the check
        // even if one were still set.
        EXPECT_EQ(screen->videoPlayer.load(), before) << "nothing new plays";
        const auto events = podcastEvents();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), "busy");
        EXPECT_EQ(std::count(events.begin(), events.end(), "busy"), 1);

        // Clears the station and closes the video, so the next case starts with nothing playing.
        delegate.myPlayer.reset();
        screen->viewWillAppear();
        EXPECT_FALSE(screen->videoPlayer.load()) << "the screen coming back closes the video";
    }
}

TEST_F(PodcastVideoTest, AnAddressNoVideoPlaysFromEndsAtOnce) {
    // A file address, an ftp address and a name without a scheme each end at once with only a stop
    // event and no video player.
    for (const std::string address : {"file:///etc/hosts", "ftp://example.com/show.mp4", "show.mp4"}) {
        SCOPED_TRACE(address);
        log.entries.clear();
        screen->playVideo(address);
        RunLoop::pump(0.1);
        EXPECT_EQ(podcastEvents(), std::vector<std::string>{"stop"});
        EXPECT_FALSE(screen->videoPlayer.load());
    }
}

TEST(PodcastName, TheLastPathElementUpToItsFirstDot) {
    const std::pair<std::string, std::string> cases[] = {
        {"http://example.com/shows/episode-12.final.mp4", "episode-12"},
        {"http://example.com/shows/episode", "episode"},
        {"http://example.com/shows/", ""},
        {"/episode.mp4", ""},
        {"episode.mp4", ""},
        {"", ""},
    };
    testkit::TempDocuments documents;
    const auto view = std::make_shared<PlayingView>(portraitPhone());
    for (const auto& [address, name] : cases) {
        // Resetting the name to "previous" before each address shows that every call overwrites
        // the name, even when the result is empty; by the table, "/episode.mp4" and "episode.mp4"
        // both give "".
        view->podcastName = "previous";
        view->getPodcastName(address);
        EXPECT_EQ(view->podcastName, name) << address;
    }
}

}  // namespace
