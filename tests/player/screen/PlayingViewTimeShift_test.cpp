// Time-shift on the player screen with real engines: the centre cover on a normal, a go-back
// and a go-live track, the live address fetched from a loopback directory, the restart of a
// resumed station, and the "Go Live Now?" question on the virtual clock.
#include "player/PlayerScreenFixture.h"

#include "platform/media/Video.h"
#include "platform/runtime/WallClock.h"
#include "platform/script/ScriptText.h"
#include "platform/ui/AlertView.h"
#include "player/records/XMLNode.h"
#include "player/screen/PlayingView.h"
#include "testkit/FakeTrackServer.h"
#include "testkit/LoopbackServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace enginetest;
using platform::RunLoop;
using platform::ui::AlertView;
using testkit::CannedReply;

namespace {

// The directory path the screen uses for a station's play feed; feedRequests keeps only requests
// to this path whose FEED parameter is PLAY, so other traffic to the loopback directory is never
// counted.
constexpr const char* kServicePath = "/external/ClientServices.aspx";
// One station id is shared by the list, every track and the node, so a feed request's ID parameter
// can be checked against it.
constexpr int kStationId = 123456;

// Per-track flags for showTracks: an empty {} is a plain listened track, .skyback marks a go-back
// track and .skylive marks the go-live track.
struct TrackKind {
    bool skyback = false;
    bool skylive = false;
};

class TimeShiftTest : public PlayerScreenTest {
protected:
    // The tones are built once for the whole suite and later looked up by name through tone();
    // recentLevel tells them apart by frequency.
    static void SetUpTestSuite() { makeSuiteTones({{"440", {{440, 30}}}, {"880", {{880, 30}}}}); }

    void SetUp() override {
        PlayerScreenTest::SetUp();
        screen = makeScreen("127.0.0.1:" + std::to_string(directory.port()));
    }

    // A station tracklist of listened tracks as the screen shows it, centred on `index`.
    std::shared_ptr<XMLTracklist> showTracks(const std::vector<TrackKind>& kinds, int index) {
        auto list = std::make_shared<XMLTracklist>();
        list->stationid = kStationId;
        list->skycasting = true;
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            auto track = std::make_shared<XMLTrack>();
            track->stationid = kStationId;
            // Every track is marked listened because the centre cover ignores a track that is not,
            // as the "not listened" case shows.
            track->listened = true;
            track->skyback = kinds[i].skyback;
            track->skylive = kinds[i].skylive;
            track->title = "Title " + std::to_string(i);
            track->artist = "Artist " + std::to_string(i);
            track->guidSong = "song-" + std::to_string(i);
            track->mediaurl = "http://tracks.example/" + std::to_string(i);
            list->appendChild(track);
        }
        // The list, the index and an enabled centre cover are set directly rather than through a
        // station start, so onCenter sees exactly this list.
        screen->currentTracklist = list;
        screen->currentIndex = index;
        screen->myCoverCenter->setEnabled(true);
        return list;
    }

    // The delegate's engine, made but not started: it only takes the screen's switches.
    std::shared_ptr<Player> idleEngine() {
        // Putting the engine in delegate.myPlayer makes it the screen's engine. The tests then
        // read its pendingSwitch to see whether onCenter asked for a switch.
        delegate.myPlayer = Player::init();
        return delegate.myPlayer;
    }

    // The delegate's engine playing the tones from their files.
    std::shared_ptr<Player> playingEngine(const std::vector<std::string>& names) {
        auto engine = Player::init();
        engine->timing = quickTiming();
        std::vector<std::string> mp3s;
        for (const auto& name : names) mp3s.push_back(tone(name));
        // The list is built from the tone files, and each track is then marked listened so
        // onCenter accepts it.
        auto list = cachedTracklist(*engine, mp3s);
        for (const auto& track : list->tracks()) track->listened = true;
        // Playback starts at index 0, and the screen is given the same list, so currentIndex
        // points into the tracks that are actually playing.
        engine->startStream(list, 0);
        delegate.myPlayer = engine;
        screen->currentTracklist = list;
        screen->currentIndex = 0;
        return engine;
    }

    // A node whose id is the station id, made the screen's currentNode; tests read its
    // nodeisJumping and tracklist after going live.
    std::shared_ptr<XMLNode> stationNode() {
        auto node = std::make_shared<XMLNode>();
        node->nodeid = std::to_string(kStationId);
        screen->currentNode = node;
        return node;
    }

    // Counts logged scripts equal to the fieldless event of that name, reading the entries under
    // the log's own mutex.
    int eventsNamed(const std::string& name) {
        std::lock_guard hold(log.mutex);
        return int(std::count_if(log.entries.begin(), log.entries.end(), [&](const ScriptLog::Entry& entry) {
            return entry.script == platform::EventScript::fieldless(name);
        }));
    }

    // Rebuilt from the directory's requests on each call, so the result grows as the screen sends
    // more.
    std::vector<testkit::ReceivedRequest> feedRequests() const {
        std::vector<testkit::ReceivedRequest> feeds;
        for (const auto& request : directory.requests()) {
            if (request.path == kServicePath && request.param("FEED") == "PLAY") feeds.push_back(request);
        }
        return feeds;
    }

    // True if any one of the previous, next or play buttons is enabled; the go-back test needs all
    // three off.
    static bool transportEnabled(const PlayingView& shown) {
        return shown.myPrev->isEnabled() || shown.myNext->isEnabled() || shown.myPlay->isEnabled();
    }

    // Loopback server standing in for the directory service; each test sets its answer with
    // reply() or handle() before the screen asks.
    testkit::LoopbackServer directory;
};

TEST_F(TimeShiftTest, AGoBackTrackBecomesTheTrackBeforeLive) {
    const auto engine = idleEngine();
    // Five tracks are shown: plain, three go-back and live, centred on the first go-back track.
    // After onCenter the list is plain, tapped and live. The two go-back tracks between tapped and
    // live are removed, and tapped loses its go-back mark and song details. Tapped also becomes
    // start index 1, and the engine is asked to switch to 1.
    const auto list = showTracks({{}, {.skyback = true}, {.skyback = true}, {.skyback = true}, {.skylive = true}}, 1);
    const auto tapped = list->trackAt(1);
    const auto live = list->trackAt(4);

    screen->onCenter();
    ASSERT_EQ(list->childCount(), 3u);
    EXPECT_EQ(list->trackAt(1), tapped);
    EXPECT_EQ(list->trackAt(2), live);
    EXPECT_FALSE(tapped->skyback);
    EXPECT_EQ(tapped->title.get(), "");
    EXPECT_EQ(tapped->artist.get(), "");
    EXPECT_EQ(tapped->guidSong.get(), "");
    EXPECT_EQ(list->startindex, 1);
    EXPECT_TRUE(list->skybacking);
    EXPECT_TRUE(list->recording);
    EXPECT_EQ(engine->info().pendingSwitch, 1);
    // While that switch is pending, the centre cover and transport are off and the play button
    // shows the pause picture.
    EXPECT_FALSE(screen->myCoverCenter->isEnabled());
    EXPECT_FALSE(transportEnabled(*screen));
    EXPECT_EQ(screen->myPlay->currentPicture(), screen->images.myPauseImage);
}

// In each case onCenter must do nothing: pendingSwitch stays the same, the go-back mark is kept
// and the cover stays enabled.
TEST_F(TimeShiftTest, TheCentreCoverIgnoresWhatCannotPlay) {
    struct Case {
        const char* name;
        void (*change)(XMLTracklist&, XMLTrack&, PlayingView&);
        bool withEngine;
    };
    const Case cases[] = {
        {"no engine", [](XMLTracklist&, XMLTrack&, PlayingView&) {}, false},
        {"shoutcast", [](XMLTracklist& list, XMLTrack&, PlayingView&) { list.shoutcasting = true; }, true},
        {"delayed", [](XMLTracklist&, XMLTrack& track, PlayingView&) { track.delayed = true; }, true},
        {"not listened", [](XMLTracklist&, XMLTrack& track, PlayingView&) { track.listened = false; }, true},
        {"past the end", [](XMLTracklist&, XMLTrack&, PlayingView& shown) { shown.currentIndex = 2; }, true},
        {"before the start", [](XMLTracklist&, XMLTrack&, PlayingView& shown) { shown.currentIndex = -1; }, true},
    };
    for (const Case& c : cases) {
        // The delegate is cleared first so the "no engine" case has none; there the engine comes
        // from Player::init only to read pendingSwitch and is never handed to the delegate.
        delegate.myPlayer = nullptr;
        const auto engine = c.withEngine ? idleEngine() : Player::init();
        const auto list = showTracks({{}, {.skyback = true}}, 1);
        // The change is applied to a freshly shown list each round. Index 2 is past the end of
        // this two-track list, and -1 is before its start.
        c.change(*list, *list->trackAt(1), *screen);
        const int switchBefore = engine->info().pendingSwitch;

        screen->onCenter();
        EXPECT_EQ(engine->info().pendingSwitch, switchBefore) << c.name;
        EXPECT_TRUE(list->trackAt(1)->skyback) << c.name;
        EXPECT_TRUE(screen->myCoverCenter->isEnabled()) << c.name;
    }
}

// Plays the 440 tone, pauses it, then centres on the second track. onCenter must unpause, play 880
// in place of 440 and log exactly one station.play event.
TEST_F(TimeShiftTest, TheCentredTrackPlaysAndAPausedStationSaysSo) {
    const auto engine = playingEngine({"440", "880"});
    ASSERT_TRUE(renderUntil(sound, *engine, [&] { return recentLevel(sound, 440) > 0.1; }));
    engine->togglePause();
    ASSERT_TRUE(waitFor([&] { return engine->bPaused.load(); }));

    screen->currentIndex = 1;
    screen->onCenter();
    EXPECT_FALSE(engine->bPaused);
    ASSERT_TRUE(renderUntil(sound, *engine, [&] { return recentLevel(sound, 880) > 0.1; }))
        << "the second tone never played";
    // Another 0.3 seconds are rendered so the recent levels reflect only the tone now playing.
    renderFor(sound, *engine, 0.3);
    EXPECT_GT(recentLevel(sound, 880), 0.2);
    EXPECT_LT(recentLevel(sound, 440), 0.05) << "the first tone plays on";
    // The event is awaited first, then counted, so that a second copy would still fail the check.
    EXPECT_TRUE(waitFor([&] { return eventsNamed("vantoro.player.station.play") > 0; }));
    EXPECT_EQ(eventsNamed("vantoro.player.station.play"), 1);
}

TEST_F(TimeShiftTest, GoingLiveOnALiveStationFetchesTheLiveAddressAndKeepsTheList) {
    // The reply holds one node with a url. onCenter sends a PLAY feed request for the station and
    // puts the returned address on the live track. It also clears the track's live mark and song
    // details, sets start index 1 and marks the node jumping. The same list stays shown with no
    // alert.
    directory.reply(kServicePath, CannedReply(200, "<DIR name=\"Play\"><NOD name=\"Live\" url=\"http://live.example/now\"/></DIR>",
                                              "text/xml"));
    const auto engine = idleEngine();
    const auto node = stationNode();
    const auto list = showTracks({{}, {.skylive = true}}, 1);
    const auto live = list->trackAt(1);

    screen->onCenter();
    ASSERT_EQ(feedRequests().size(), 1u);
    EXPECT_EQ(feedRequests()[0].param("ID"), std::to_string(kStationId));
    EXPECT_EQ(live->mediaurl.get(), "http://live.example/now");
    EXPECT_FALSE(live->skylive);
    EXPECT_EQ(live->artist.get(), "");
    EXPECT_EQ(live->guidSong.get(), "");
    EXPECT_EQ(list->startindex, 1);
    EXPECT_TRUE(node->nodeisJumping);
    EXPECT_EQ(engine->info().pendingSwitch, 1);
    EXPECT_EQ(screen->currentTracklist, list);
    EXPECT_TRUE(AlertView::visibleAlerts().empty());
}

TEST_F(TimeShiftTest, GoingLiveWithoutALiveAddressSaysSo) {
    // An empty DIR gives no live address. The result is a single alert, an untouched track address
    // and no switch at all (kNone).
    directory.reply(kServicePath, CannedReply(200, "<DIR name=\"Play\"></DIR>", "text/xml"));
    const auto engine = idleEngine();
    const auto list = showTracks({{}, {.skylive = true}}, 1);

    screen->onCenter();
    ASSERT_EQ(AlertView::visibleAlerts().size(), 1u);
    const auto alert = AlertView::visibleAlerts().front();
    EXPECT_EQ(alert->title(), "Problem Connecting");
    EXPECT_EQ(alert->message(),
              "We're sorry but we were unable to Go Live. Please try again later or another station.");
    EXPECT_EQ(list->trackAt(1)->mediaurl.get(), "http://tracks.example/1");
    EXPECT_EQ(engine->info().pendingSwitch, PlayerInfo::kNone);
}

// The listener stops while the service is asked for the live address, and another station
// plays by the time it answers: the answer is for a track no longer shown, and neither switches
// the new engine nor stops it.
TEST_F(TimeShiftTest, ALiveAddressThatComesAfterAStopIsDropped) {
    // Both answers must be dropped, whether they carry a live address or none.
    const struct {
        const char* name;
        std::string reply;
    } cases[] = {
        {"a live address", "<DIR name=\"Play\"><NOD name=\"Live\" url=\"http://live.example/now\"/></DIR>"},
        {"no live address", "<DIR name=\"Play\"></DIR>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        idleEngine();
        stationNode();
        const auto list = showTracks({{}, {.skylive = true}}, 1);
        std::shared_ptr<Player> next;
        auto ran = std::make_shared<std::atomic<bool>>(false);
        // The handler posts the stop and the new station to the run loop, then spins until they
        // have run. So the reply only goes out once a different list is shown. ran is shared by
        // pointer between the posted closure and the spinning handler.
        directory.handle(kServicePath, [&, ran](const testkit::ReceivedRequest&, CannedReply& reply) {
            RunLoop::post([&, ran] {
                screen->onStop();
                next = idleEngine();
                // Three plain tracks centred on index 2 replace the list, so the live track from
                // the first list is no longer shown.
                showTracks({{}, {}, {}}, 2);
                *ran = true;
            });
            while (!*ran) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            reply = CannedReply(200, c.reply, "text/xml");
        });

        screen->onCenter();
        ASSERT_TRUE(*ran);
        // Past what the screen put on the loop for after the answer (a stop follows a failed one).
        auto past = std::make_shared<bool>(false);
        // The checks below wait until this zero-delay marker has fired.
        RunLoop::after(0, [past] { *past = true; });
        ASSERT_TRUE(waitFor([past] { return *past; }));
        EXPECT_EQ(next->info().pendingSwitch, PlayerInfo::kNone);
        EXPECT_EQ(list->trackAt(1)->mediaurl.get(), "http://tracks.example/1");
        EXPECT_TRUE(AlertView::visibleAlerts().empty());
        EXPECT_EQ(delegate.myPlayer, next) << "the new station plays on";
        // Cleared so the next case starts without this case's engine.
        delegate.myPlayer = nullptr;
    }
}

TEST_F(TimeShiftTest, TheGoLiveTrackFollowsItsList) {
    // addGoLive appends a listened live track titled "Jump back to Live", with the list's station
    // name as artist. It copies the list's bitrate and expiry, and its station id matches the
    // list's. Its timecode comes from the wall clock (kNow + 60), while the list's timecode 12.5
    // becomes the guid, printed with six decimals as "12.500000".
    const auto list = showTracks({{}}, 0);
    list->station = "Loopback FM";
    list->bitrate = 96;
    list->expdays = 3;
    list->expplays = 5;
    list->timecode = 12.5;
    platform::WallClock::setForTests(kNow + 60);

    screen->addGoLive();
    ASSERT_EQ(list->childCount(), 2u);
    const auto live = list->trackAt(1);
    EXPECT_TRUE(live->skylive);
    EXPECT_TRUE(live->listened);
    EXPECT_EQ(live->title.get(), "Jump back to Live");
    EXPECT_EQ(live->artist.get(), "Loopback FM");
    EXPECT_EQ(live->stationid, kStationId);
    EXPECT_EQ(live->bitrate, 96);
    EXPECT_EQ(live->expdays, 3);
    EXPECT_EQ(live->expplays, 5);
    EXPECT_EQ(live->timecode, kNow + 60);
    EXPECT_EQ(live->guidSong.get(), "12.500000");
}

TEST_F(TimeShiftTest, GoLiveNowClosesByItselfAndPlaybackGoesOn) {
    const auto engine = playingEngine({"440"});
    ASSERT_TRUE(renderUntil(sound, *engine, [&] { return recentLevel(sound, 440) > 0.1; }));
    const auto node = stationNode();
    // The virtual clock makes the alert's timeout exact, advanced only by RunLoop::advance.
    RunLoop::useVirtualClock(true);

    screen->onTooLong();
    ASSERT_EQ(AlertView::visibleAlerts().size(), 1u);
    const auto alert = AlertView::visibleAlerts().front();
    EXPECT_EQ(alert->title(), "Go Live Now?");
    EXPECT_EQ(alert->message(),
              "It's been too long and we are no longer able to resume this station. We will play what you already "
              "have cached. Click below to move playback to live.");
    EXPECT_EQ(alert->buttonTitles(), std::vector<std::string>{"Go Live Now"});
    EXPECT_TRUE(screen->bAsking);

    // The alert is still up at 6.9 seconds and gone by 7.1, so it closes itself between those
    // times. Closing clears bAsking and leaves the node not jumping.
    RunLoop::advance(6.9);
    EXPECT_TRUE(alert->isVisible());
    RunLoop::advance(0.2);
    EXPECT_FALSE(alert->isVisible());
    EXPECT_FALSE(screen->bAsking);
    EXPECT_FALSE(node->nodeisJumping);
    // Ten more seconds show that nothing is fetched later and the same engine keeps playing,
    // unpaused.
    RunLoop::advance(10);
    EXPECT_TRUE(feedRequests().empty());
    EXPECT_EQ(delegate.myPlayer, engine);
    EXPECT_TRUE(engine->bPlaying);
    EXPECT_FALSE(engine->bPaused);
}

TEST_F(TimeShiftTest, GoLiveNowsButtonGoesLiveThreeSecondsLater) {
    directory.reply(kServicePath, CannedReply(200, "<DIR name=\"Play\"></DIR>", "text/xml"));
    idleEngine();
    const auto node = stationNode();
    const auto list = showTracks({{}, {.skylive = true}}, 0);
    list->saved = true;
    // The saved list on the node lets the test see it is dropped rather than reused once the
    // station starts again.
    node->tracklist = list;
    RunLoop::useVirtualClock(true);

    screen->onTooLong();
    ASSERT_EQ(AlertView::visibleAlerts().size(), 1u);
    // Pressing the button clears bAsking, marks the node jumping and disables the centre cover.
    // For 2.9 seconds nothing is fetched and the saved list stays on the node.
    ASSERT_TRUE(AlertView::visibleAlerts().front()->pressButton(0));
    EXPECT_FALSE(screen->bAsking);
    EXPECT_TRUE(node->nodeisJumping);
    EXPECT_FALSE(screen->myCoverCenter->isEnabled());
    RunLoop::advance(2.9);
    EXPECT_TRUE(feedRequests().empty());
    EXPECT_EQ(node->tracklist.get(), list);

    RunLoop::advance(0.2);
    // The feed request goes out over the loopback once virtual time passes 3 seconds, so it is
    // awaited in real time together with the end of bStarting.
    ASSERT_TRUE(waitFor([&] { return !screen->bStarting && !feedRequests().empty(); }));
    EXPECT_EQ(feedRequests()[0].param("ID"), std::to_string(kStationId));
    EXPECT_EQ(node->tracklist.get(), nullptr) << "the station starts afresh, not from the saved list";
}

TEST_F(TimeShiftTest, GoingLiveOnASavedListRestartsTheStation) {
    // The track server offers one track with the 880 tone, and the directory's answer points the
    // station at that server's url.
    testkit::FakeTrackServer tracks({{.audio = tone("880"), .mflid = "m1", .cacheid = "c1"}});
    directory.reply(kServicePath, CannedReply(200,
                                              "<DIR name=\"Play\"><NOD name=\"Loopback FM\" id=\"" +
                                                  std::to_string(kStationId) + "\" url=\"" + tracks.url() +
                                                  "\"/></DIR>",
                                              "text/xml"));
    const auto engine = playingEngine({"440"});
    ASSERT_TRUE(renderUntil(sound, *engine, [&] { return recentLevel(sound, 440) > 0.1; }));
    const auto node = stationNode();
    const auto saved = showTracks({{}, {.skylive = true}}, 1);
    saved->saved = true;
    node->tracklist = saved;
    // With iResume equal to the station and a saved list on the node, centring on its live track
    // restarts the station rather than switching to a track.
    screen->iResume = kStationId;

    screen->onCenter();
    EXPECT_TRUE(node->nodeisJumping);
    EXPECT_TRUE(feedRequests().empty()) << "the restart waits for the main loop";
    ASSERT_TRUE(waitFor([&] { return !feedRequests().empty(); }));
    // The old engine keeps rendering while the start runs.
    ASSERT_TRUE(renderUntil(sound, *engine, [&] { return !screen->bStarting; }, [&] { return !engine->bPlaying; }));
    EXPECT_EQ(feedRequests().size(), 1u);
    EXPECT_EQ(node->tracklist.get(), nullptr);
    ASSERT_NE(screen->currentTracklist, saved);
    // The new list is a skycasting one whose first track comes from the track server, and it plays
    // on a new engine. The start logs exactly one start event and no error event.
    EXPECT_TRUE(screen->currentTracklist->skycasting);
    EXPECT_EQ(screen->currentTracklist->trackAt(0)->mediaurl.get(), tracks.url());
    EXPECT_NE(delegate.myPlayer, engine);
    EXPECT_NE(delegate.myPlayer, nullptr);
    EXPECT_EQ(screen->oldTracklist, nullptr) << "the saved list goes once the start ends";
    EXPECT_TRUE(waitFor([&] { return eventsNamed("vantoro.player.station.start") > 0; }));
    EXPECT_EQ(eventsNamed("vantoro.player.station.start"), 1);
    EXPECT_EQ(eventsNamed("vantoro.player.station.error"), 0);
}

TEST_F(TimeShiftTest, AVideoListPlaysTheCentredEpisodeInPlaceOfTheOneShown) {
    ScratchFolder folder;
    const auto list = showTracks({{}, {}}, 0);
    // In a video list, onCenter plays the centred episode's file in a movie player and clears
    // iResume. Centring another episode makes a new player and stops the first.
    list->video = true;
    for (int i = 0; i < 2; ++i) {
        const auto file = folder.path() / ("episode-" + std::to_string(i) + ".mp4");
        testkit::makeVideoClip(file, 5, 440);
        list->trackAt(i)->filename = file.string();
    }
    screen->iResume = kStationId;

    screen->onCenter();
    const auto first = screen->videoPlayer.load();
    ASSERT_TRUE(first && first->isPlaying());
    EXPECT_EQ(screen->iResume, 0);
    screen->currentIndex = 1;
    screen->onCenter();
    const auto second = screen->videoPlayer.load();
    ASSERT_TRUE(second && second->isPlaying());
    EXPECT_NE(second, first);
    EXPECT_FALSE(first->isPlaying()) << "one movie player at a time";
    // The second player is still playing when the test ends, so it is stopped here.
    second->stop();
}

}  // namespace
