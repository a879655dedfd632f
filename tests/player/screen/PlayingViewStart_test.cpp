// Starting stations on the real engine: the directory request, the tracklists it builds, the
// hand-over from the playing engine to the new one, and every way a start fails.
#include "player/PlayerScreenFixture.h"

#include "platform/runtime/Threads.h"
#include "platform/script/ScriptText.h"
#include "platform/ui/AlertView.h"
#include "player/records/XMLNode.h"
#include "player/screen/PlayingView.h"
#include "testkit/FakeTrackServer.h"
#include "testkit/IcyServer.h"
#include "testkit/LoopbackServer.h"
#include "testkit/RefusedAddress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <chrono>
#include <optional>
#include <thread>

using namespace enginetest;
using platform::RunLoop;
using platform::ui::AlertView;
using testkit::CannedReply;
using testkit::FakeTrackServer;

namespace {

// Message half of the alert shown when a station start fails; alertText joins it to the "Problem
// Connecting" title, so the expected alerts below read "Problem Connecting: " followed by this
// text.
constexpr const char* kStationProblem =
    "This station is temporarily not available. Please verify your internet connection and try again later.";
// The same message for starts from a Shoutcast node, such as a node whose nodeshout names a
// playlist; the "empty playlist" and slow-playlist cases expect this text, not kStationProblem.
constexpr const char* kShoutcastProblem =
    "This Shoutcast station is temporarily not available. Please verify your internet connection and try again later.";
// The names events() filters the page log by. Stop events are left out, so tests that must see a
// stop ask pageEvents for their own list of names.
const std::vector<std::string> kEvents = {"vantoro.player.station.start", "vantoro.player.station.error",
                                          "vantoro.player.shoutcast.start", "vantoro.player.shoutcast.error"};

// A node that names only a station id. The screen sends it as the directory's ID parameter,
// escaped: "12345678&X=1" goes out as ID=12345678%26X%3D1.
std::shared_ptr<XMLNode> stationNode(const std::string& id) {
    auto node = std::make_shared<XMLNode>();
    node->nodeid = id;
    return node;
}

// A node that names a Shoutcast address. The name given here reappears as the tracklist's station,
// which AShoutcastPlaylistStartsItsFirstStream checks.
std::shared_ptr<XMLNode> shoutcastNode(const std::string& address) {
    auto node = std::make_shared<XMLNode>();
    node->nodeshout = address;
    node->nodename = "Loopback Radio";
    return node;
}

// One "NOD" of a FEED=PLAY reply.
std::string nodeElement(const std::string& attributes) { return "<NOD " + attributes + "/>"; }

// Wraps NOD elements in one DIR element. An empty vector gives a DIR with no child, which the "no
// child node" case uses to make a station start fail.
std::string directoryReply(const std::vector<std::string>& nodes) {
    std::string body = "<DIR name=\"Play\">";
    for (const auto& node : nodes) body += node;
    return body + "</DIR>";
}

// The master view (for the page's events), the delegate holding the engines, the radio
// directory on a loopback server and a player screen asking it.
class StationStartTest : public PlayerScreenTest {
protected:
    // Registers the tones the tests fetch with tone("440") and tone("radio"); they are made once
    // for the whole suite, not once per test.
    static void SetUpTestSuite() { makeSuiteTones({{"440", {{440, 3}}}, {"radio", {{660, 10}}}}); }

    // engineScreen is made current before the screen under test is built. That screen is built
    // against the loopback directory's port, so every directory request of a test lands on
    // `directory` and can be counted there.
    void SetUp() override {
        PlayerScreenTest::SetUp();
        PlayerScreen::setCurrentPlayingView(engineScreen);
        screen = stationScreen("127.0.0.1:" + std::to_string(directory.port()));
    }

    // randomNumber is pinned to 20000, so anything the screen draws from it comes out the same on
    // every run. AfterARestartAResumeStartTakesUpTheListTheStopKept calls this again to stand in
    // for a new process.
    static std::shared_ptr<PlayingView> stationScreen(const std::string& host) {
        auto made = makeScreen(host);
        made->randomNumber = [] { return 20000; };
        return made;
    }

    // An engine playing a stored tone, as the delegate's player.
    std::shared_ptr<Player> playingEngine() {
        // Waiting for bReady means the takeover test starts from an engine that is already heard.
        // The volume of 0.3 is checked later to have carried over to the new engine.
        auto engine = Player::init();
        engine->timing = quickTiming();
        engine->fVolume = 0.3f;
        engine->startStream(cachedTracklist(*engine, {tone("440")}), 0);
        EXPECT_TRUE(waitFor([&] { return engine->bReady.load(); }));
        delegate.myPlayer = engine;
        return engine;
    }

    // Queues the node and waits until the screen no longer reports a start under way, then lets
    // the events reach the log. A failed ASSERT here returns only from this helper, and the
    // calling test goes on.
    void start(std::shared_ptr<XMLNode> node) {
        screen->queueNextNode(std::move(node));
        ASSERT_TRUE(waitFor([&] { return !screen->bStarting; }));
        settleLoop();
    }

    // The events go through the main loop twice: posted by the screen or engine, then by the page.
    static void settleLoop() {
        // Each round posts a marker and waits until the loop has run it, one round for each hop
        // named above. The flag is shared, so the lambda still points at live memory if waitFor
        // gives up and this function returns first.
        for (int round = 0; round < 2; ++round) {
            auto done = std::make_shared<bool>(false);
            RunLoop::post([done] { *done = true; });
            ASSERT_TRUE(waitFor([done] { return *done; }));
        }
    }

    // The start and error events the page got, in order.
    std::vector<std::string> events() { return pageEvents(kEvents); }

    // The events of those names the page got, in order.
    std::vector<std::string> pageEvents(const std::vector<std::string>& names) {
        // Matches are collected in log order and repeats are kept, so two starts give the name
        // twice (see the restart test). The mutex is held for the whole scan because entries are
        // appended from the loop.
        std::vector<std::string> fired;
        std::lock_guard hold(log.mutex);
        for (const auto& entry : log.entries) {
            for (const auto& name : names) {
                if (entry.script == platform::EventScript::fieldless(name)) fired.push_back(name);
            }
        }
        return fired;
    }

    // Only the newest visible alert counts. With no alert the result is "", which the failure
    // table uses to mean that no alert was shown.
    static std::string alertText() {
        const auto alerts = AlertView::visibleAlerts();
        if (alerts.empty()) return "";
        return alerts.back()->title() + ": " + alerts.back()->message();
    }

    // The view made current in SetUp, separate from `screen`, the screen under test.
    std::shared_ptr<RecordingScreen> engineScreen = std::make_shared<RecordingScreen>();
    // Serves the radio directory. Its request log shows whether a start asked the directory or
    // resumed a list instead.
    testkit::LoopbackServer directory;
};

// The cases pin parsePlaylist's rules. An empty text or zero entries gives no streams. Titles are
// ignored. CRLF and LF both end lines. Keys match in any letter case. Leading spaces are skipped.
// Numbering runs from File1 and stops at the first gap, so File3 without File2 is dropped. Entries
// come out by number, not by position in the text, and a repeated File2 is listed once.
TEST_F(StationStartTest, PlaylistsGiveTheirNumberedEntriesInOrder) {
    const struct {
        const char* text;
        std::vector<std::string> streams;
    } cases[] = {
        {"", {}},
        {"[playlist]\nNumberOfEntries=0\n", {}},
        {"[playlist]\nFile1=http://a/1\nTitle1=One\nFile2=http://b/2\n", {"http://a/1", "http://b/2"}},
        {"[playlist]\r\nFile1=http://a/1\r\nFile2=http://b/2\r\n", {"http://a/1", "http://b/2"}},
        {"file1=http://a/1\nFILE2=http://b/2", {"http://a/1", "http://b/2"}},
        {"File1=http://a/1\nFile3=http://c/3\n", {"http://a/1"}},
        {"File2=http://b/2\nFile1=http://a/1\nFile2=http://b/2\n", {"http://a/1", "http://b/2"}},
        {"  File1=http://a/1?x=1\n", {"http://a/1?x=1"}},
    };
    // The playlist text is streamed with a failure, so a wrong case is named in the output.
    for (const auto& c : cases) EXPECT_EQ(PlayingView::parsePlaylist(c.text), c.streams) << c.text;
}

// getBitrate gives 128 when the address has no BITRATE key (or is empty). The key matches in any
// case and may appear anywhere in the query. An empty value after it gives 0, not the default.
TEST_F(StationStartTest, TheBitRateIsTheNumberAfterItsKey) {
    const struct {
        const char* address;
        int kbps;
    } cases[] = {
        {"", 128},
        {"http://tracks.example/play?ID=4", 128},
        {"http://tracks.example/play?ID=4&BITRATE=64", 64},
        {"http://tracks.example/play?bitrate=32&ID=4", 32},
        {"http://tracks.example/play?BitRate=", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(PlayingView::getBitrate(c.address), c.kbps) << c.address;
}

// Boundaries of resumeAge as the cases show them. More than five hours is TooOld. Exactly five
// hours, or 36 minutes, is BehindLive. Thirty minutes is Fresh. Autoshuffle makes 36 minutes
// Fresh, while a saved list makes 30 minutes BehindLive. Offline makes even an old list Fresh. A
// list without tracks is judged by its own timecode.
TEST_F(StationStartTest, AResumedTracklistIsJudgedByTheTimeOfItsNewestTrack) {
    using Age = PlayingView::ResumeAge;
    const struct {
        const char* name;
        double secondsOld;  // of the newest track, or of the list without tracks
        bool tracks;
        bool autoshuffle;
        bool saved;
        bool offline;
        Age age;
    } cases[] = {
        {"5 h 1 s", 18001, true, false, false, false, Age::TooOld},
        {"5 h exactly", 18000, true, false, false, false, Age::BehindLive},
        {"36 min", 36 * 60, true, false, false, false, Age::BehindLive},
        {"36 min, autoshuffle", 36 * 60, true, true, false, false, Age::Fresh},
        {"30 min", 30 * 60, true, false, false, false, Age::Fresh},
        {"30 min, saved", 30 * 60, true, false, true, false, Age::BehindLive},
        {"no tracks, 5 h 1 s", 18001, false, false, false, false, Age::TooOld},
        {"offline", 18001, true, false, true, true, Age::Fresh},
    };
    for (const auto& c : cases) {
        XMLTracklist list;
        list.autoshuffle = c.autoshuffle;
        list.saved = c.saved;
        // With tracks, the list itself is stamped now, so only the tracks' times can make it old.
        list.timecode = c.tracks ? kNow : kNow - c.secondsOld;
        if (c.tracks) {
            // Only the newest counts.
            for (const double secondsOld : {c.secondsOld + 7200, c.secondsOld}) {
                auto track = stationTrack("t", 1000);
                track->timecode = kNow - secondsOld;
                list.appendChild(track);
            }
        }
        // The list is judged half a second after kNow, so "5 h exactly" is 18000.5 s old and still
        // BehindLive, while the 18001 cases are 18001.5 s old and TooOld.
        EXPECT_EQ(PlayingView::resumeAge(list, kNow + 0.5, c.offline), c.age) << c.name;
    }
}

// A full station start. The directory answers with the live station plus two earlier hours, and
// the new engine must take over from one already playing.
TEST_F(StationStartTest, AStationStartsFromItsDirectoryAndTakesOverFromThePlayingEngine) {
    FakeTrackServer tracks({{.audio = tone("440"), .mflid = "m1", .cacheid = "c1"}});
    // The first NOD is the live station, with its id, session, BITRATE=96 in its url, expdays and
    // shuffleOK. The other two are skyback hours. The built list places the older hour first and
    // the live station last.
    directory.reply("/external/ClientServices.aspx",
                    CannedReply(200,
                                directoryReply({nodeElement("name=\"Loopback FM\" id=\"12345678\" sid=\"S1\" url=\"" +
                                                            tracks.url() + "?BITRATE=96\" expdays=\"2\" shuffleOK=\"1\""),
                                                nodeElement("name=\"An hour ago\" url=\"http://back/1\" skyback=\"1\""),
                                                nodeElement("name=\"Two hours ago\" url=\"http://back/2\" skyback=\"1\"")}),
                                "text/xml"));
    // This engine is the one the start must hand over from.
    const auto old = playingEngine();

    // The old engine is heard until the new one is ready, and the new one only once the old one stopped.
    std::vector<std::string> faults;
    bool overlapped = false;
    // Every 10 ms, while a next engine exists, the timer checks both hand-over rules. overlapped
    // records that at least one tick saw the next engine while the old one still played, so an
    // empty fault list cannot come from a hand-over that was never watched.
    const auto watch = RunLoop::every(0.01, [&] {
        const auto next = delegate.nextPlayer;
        if (!next) return;
        if (!next->bReady && !old->bPlaying) faults.push_back("old stopped before the new was ready");
        if (!next->bPaused && old->bPlaying) faults.push_back("new heard while the old plays");
        if (old->bPlaying) overlapped = true;
    });
    // The screen prints the directory address it asks, and the check below reads it from stdout.
    testing::internal::CaptureStdout();
    start(stationNode("12345678&X=1"));
    const std::string printed = testing::internal::GetCapturedStdout();
    RunLoop::cancel(watch);

    // The station id's & and = are percent-escaped as %26 and %3D, so they cannot split the query
    // into extra parameters.
    const std::string query =
        "WL=VANTORO&SPEED=UNK&FEED=PLAY&ID=12345678%26X%3D1&UID=00000000-0000-0000-0000-000000000000";
    ASSERT_EQ(directory.requests().size(), 1u);
    EXPECT_EQ(directory.requests()[0].query, query);
    EXPECT_NE(printed.find(" CLIENT SERVICES URL --- http://127.0.0.1:" + std::to_string(directory.port()) +
                           "/external/ClientServices.aspx?" + query + "\n"),
              std::string::npos)
        << printed;

    const auto list = screen->currentTracklist;
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->tracks().size(), 3u);
    // The skyback hours come before the live track, oldest first, and take their titles from their
    // NODs and their artist from the live station's name.
    EXPECT_EQ(list->trackAt(0)->mediaurl.get(), "http://back/2");
    EXPECT_EQ(list->trackAt(1)->mediaurl.get(), "http://back/1");
    EXPECT_EQ(list->trackAt(2)->mediaurl.get(), tracks.url() + "?BITRATE=96");
    EXPECT_EQ(list->trackAt(0)->title.get(), "Two hours ago");
    EXPECT_EQ(list->trackAt(0)->artist.get(), "Loopback FM");
    // The skyback tracks count as already listened; the live track is not skyback.
    EXPECT_TRUE(list->trackAt(0)->skyback && list->trackAt(0)->listened);
    EXPECT_FALSE(list->trackAt(2)->skyback);
    // 96 comes from the url's BITRATE key; expdays is copied from the live station's NOD onto the
    // skyback tracks as well.
    EXPECT_EQ(list->trackAt(2)->bitrate, 96);
    EXPECT_EQ(list->trackAt(0)->expdays, 2);
    EXPECT_EQ(list->trackAt(0)->guidSong.get(), "500000000.000000");
    // The list, and the screen with it, start at the live track, index 2, not at the oldest hour.
    EXPECT_EQ(list->startindex, 2);
    EXPECT_EQ(screen->currentIndex, 2);
    EXPECT_EQ(list->stationid, 123456);
    EXPECT_EQ(list->station.get(), "Loopback FM");
    EXPECT_EQ(list->session.get(), "S1");
    // Skyback NODs make the list skycasting, and shuffleOK="1" makes it shuffleable.
    EXPECT_TRUE(list->skycasting && list->continuing && list->shuffleable);
    EXPECT_FALSE(list->deleteable);
    // The list takes the screen's adindex at the time of the start.
    EXPECT_EQ(list->adindex, screen->adindex);
    EXPECT_EQ(screen->iResume, 12345678);
    EXPECT_EQ(screen->currentNode->nodename.get(), "Loopback FM");

    // gtest builds the message only when the expectation fails, so front() is read only when
    // faults holds an entry.
    EXPECT_TRUE(faults.empty()) << faults.front();
    EXPECT_TRUE(overlapped);
    ASSERT_NE(delegate.myPlayer, nullptr);
    // The new engine replaced the old one in myPlayer and the next-player slot was emptied. It
    // plays unpaused at the old engine's volume.
    EXPECT_NE(delegate.myPlayer, old);
    EXPECT_EQ(delegate.nextPlayer, nullptr);
    EXPECT_FALSE(old->bPlaying);
    EXPECT_FALSE(delegate.myPlayer->bPaused);
    EXPECT_FLOAT_EQ(delegate.myPlayer->fVolume, 0.3f);
    EXPECT_EQ(delegate.myPlayer->tracklist.get(), list);
    // Exactly one start event reaches the page, and no error event does.
    EXPECT_EQ(events(), std::vector<std::string>{"vantoro.player.station.start"});
    // Neither the junk flag nor the lock is left set, and the play control is enabled again.
    EXPECT_FALSE(screen->bJunk);
    EXPECT_FALSE(screen->myLock);
    EXPECT_TRUE(screen->myPlay->isEnabled());
    EXPECT_TRUE(AlertView::visibleAlerts().empty());
}

TEST_F(StationStartTest, AShoutcastPlaylistStartsItsFirstStream) {
    // Enough for the engine to start playing ahead of it.
    testkit::IcyServer radio({.audio = tone("radio")});
    testkit::LoopbackServer playlists;
    playlists.reply("/radio.pls", CannedReply(200, "[playlist]\r\nFile1=" + radio.url() +
                                                       "\r\nFile3=http://127.0.0.1:1/never\r\n"));
    start(shoutcastNode(playlists.url("/radio.pls")));

    ASSERT_EQ(playlists.requests().size(), 1u);
    // The playlist is fetched with this User-Agent header.
    EXPECT_EQ(playlists.requests()[0].header("User-Agent"), "WinampMPEG/5.35");
    const auto list = screen->currentTracklist;
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->tracks().size(), 1u);
    const auto track = list->trackAt(0);
    EXPECT_EQ(track->mediaurl.get(), radio.url());
    // 128 matches getBitrate's default for an address with no BITRATE key, as the stream address
    // here has none.
    EXPECT_EQ(track->length, 128 * 230400);
    EXPECT_DOUBLE_EQ(track->timecode, kNow + 2);
    EXPECT_EQ(track->guidIndex.get(), "500000000.000000");
    EXPECT_TRUE(list->shoutcasting && list->continuing);
    EXPECT_EQ(list->station.get(), "Loopback Radio");
    // A Shoutcast start leaves no station to resume.
    EXPECT_EQ(screen->iResume, 0);
    ASSERT_NE(delegate.myPlayer, nullptr);
    EXPECT_TRUE(delegate.myPlayer->bShoutcast);
    EXPECT_EQ(events(), std::vector<std::string>{"vantoro.player.shoutcast.start"});
    // The engine did connect to the stream named in the playlist.
    EXPECT_GE(radio.connections(), 1);
}

// A node with only nodeurl plays that one file as a single-track podcast list. Unlike station and
// Shoutcast starts, it sends the page no start event.
TEST_F(StationStartTest, APodcastPlaysItsOneAddressAndTellsThePageNothing) {
    FakeTrackServer files({{.audio = tone("radio"), .mflid = "", .cacheid = ""}});
    auto node = std::make_shared<XMLNode>();
    node->nodeurl = files.fileUrl(0);
    node->nodename = "Talk";
    // A resume id set beforehand is cleared by the podcast start.
    screen->iResume = 9;
    start(node);

    const auto list = screen->currentTracklist;
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->tracks().size(), 1u);
    const auto track = list->trackAt(0);
    EXPECT_EQ(track->mediaurl.get(), files.fileUrl(0));
    EXPECT_EQ(track->title.get(), "Talk");
    EXPECT_EQ(track->length, 117964800);
    EXPECT_TRUE(list->podcasting && list->continuing);
    EXPECT_FALSE(list->shoutcasting);
    EXPECT_EQ(screen->iResume, 0);
    ASSERT_NE(delegate.myPlayer, nullptr);
    EXPECT_FALSE(delegate.myPlayer->bShoutcast);
    EXPECT_EQ(screen->currentNode, node);
    EXPECT_TRUE(events().empty());
}

// A saved list of five: a skyback placeholder, a downloaded track, one never downloaded, one
// downloaded with its cover already in memory, and a live placeholder. The start keeps only the
// tracks with audio plus the live placeholder, and the list starts at 0.
TEST_F(StationStartTest, ASavedTracklistPlaysWhatItsFilesHoldFromEightSecondsBeforeItsEnd) {
    // The files, as an earlier engine wrote them.
    auto writer = Player::init();
    auto list = std::make_shared<XMLTracklist>();
    list->stationid = kStation;
    list->bitrate = kKbps;
    list->cached = true;
    const auto placeholder = [](bool back) {
        auto track = stationTrack(back ? "back" : "live", 0);
        (back ? track->skyback : track->skylive) = true;
        return track;
    };
    auto stored = stationTrack("stored", 1000000);
    download(*writer, *stored, tone("radio"));
    const std::int64_t held = std::int64_t(tone("radio").size());
    // roffset at the end of the file, marked resuming: the start must rewind it.
    stored->roffset = held;
    stored->resuming = true;
    // Covers not in memory are fetched again; one in memory is kept.
    directory.reply("/cover.png", testkit::CannedReply(200, platform::ui::Image(4, 4).encodePng(), "image/png"));
    stored->imageurl = directory.url("/cover.png");
    auto shown = stationTrack("shown", 1000000);
    download(*writer, *shown, tone("440"));
    shown->imageurl = directory.url("/cover.png");
    shown->original = std::make_shared<platform::ui::Image>(2, 2);
    list->appendChild(placeholder(true));
    list->appendChild(stored);
    list->appendChild(stationTrack("never downloaded", 1000000));
    list->appendChild(shown);
    list->appendChild(placeholder(false));
    list->startindex = 2;
    auto node = std::make_shared<XMLNode>();
    node->tracklist = list;
    start(node);

    ASSERT_EQ(list->tracks().size(), 3u);
    EXPECT_EQ(list->trackAt(0), stored);
    EXPECT_TRUE(list->trackAt(2)->skylive);
    ASSERT_TRUE(waitFor([&] { return stored->original.get() != nullptr; }));
    // The 2x2 image in memory is kept, not replaced by the 4x4 download.
    EXPECT_EQ(shown->original.get()->width(), 2);
    EXPECT_EQ(directory.requests().size(), 1u);
    EXPECT_EQ(list->startindex, 0);
    EXPECT_EQ(stored->length, held);
    EXPECT_TRUE(stored->buffered && stored->cached);
    // The engine reads on from the rewound mark: 8 s back, not from the start, not from the end.
    EXPECT_GE(stored->roffset, held - kKbps * 1024);
    EXPECT_LT(stored->roffset, held);
    EXPECT_TRUE(list->saved);
    EXPECT_DOUBLE_EQ(list->timecode, kNow - 86400);
    // A tracklist start sets the resume id to the list's station.
    EXPECT_EQ(screen->iResume, kStation);
    EXPECT_EQ(screen->currentNode, node);
    ASSERT_NE(delegate.myPlayer, nullptr);
    EXPECT_EQ(delegate.myPlayer->tracklist.get(), list);
    // A saved tracklist plays without telling the page.
    EXPECT_TRUE(events().empty());
}

// Each case gives the stored list an age. By resumeAge's table, TooOld adds the live placeholder
// and the "Go Live Now?" question, BehindLive adds only the placeholder, and Fresh adds neither.
// The list is resumed from allTracklists in every case, so the directory is never asked.
TEST_F(StationStartTest, AResumedTracklistGetsTheGoLivePlaceholderAndQuestionByItsAge) {
    const struct {
        const char* name;
        double secondsOld;
        bool autoshuffle;
        bool saved;
        bool placeholder;
        bool question;
    } cases[] = {
        {"5 h 1 s", 18001, false, false, true, true},
        {"36 min", 36 * 60, false, false, true, false},
        {"30 min", 30 * 60, false, false, false, false},
        {"30 min, saved", 30 * 60, false, true, true, false},
    };
    for (const auto& c : cases) {
        auto writer = Player::init();
        auto list = std::make_shared<XMLTracklist>();
        list->stationid = kStation;
        list->bitrate = kKbps;
        list->autoshuffle = c.autoshuffle;
        list->saved = c.saved;
        auto stored = stationTrack(c.name, 1000000);
        download(*writer, *stored, tone("radio"));
        stored->timecode = kNow - c.secondsOld;
        list->appendChild(stored);
        // allTracklists and the resume id are reset in each case, so a case sees only its own
        // list.
        screen->allTracklists = {list};
        screen->iResume = kStation;
        screen->bResumeMode = true;
        start(stationNode(std::to_string(kStation)));

        const auto tracks = list->tracks();
        EXPECT_EQ(!tracks.empty() && tracks.back()->skylive, c.placeholder) << c.name;
        const auto alerts = AlertView::visibleAlerts();
        const bool asked = std::any_of(alerts.begin(), alerts.end(), [](const auto& alert) { return alert->title() == "Go Live Now?"; });
        EXPECT_EQ(asked, c.question) << c.name;
        EXPECT_EQ(screen->currentTracklist, list) << c.name;
        EXPECT_TRUE(directory.requests().empty()) << c.name;
        // Dismissing every alert and stopping the engine lets the next case start from no alert
        // and no playing engine.
        for (const auto& alert : alerts) alert->dismissWithClickedButtonIndex(1);
        if (delegate.myPlayer) stopEngine(*delegate.myPlayer);
        delegate.myPlayer = nullptr;
    }
}

// The list a stop in resume mode keeps is there to be resumed, also by a new process: the engine
// and the screen are built again from the files on disk, and the station's next start in resume
// mode plays the kept list instead of asking the directory again and deleting it.
TEST_F(StationStartTest, AfterARestartAResumeStartTakesUpTheListTheStopKept) {
    // The first start fetches the list from the directory. The stop in resume mode must keep it on
    // disk, including the recordings file and the cached track file.
    FakeTrackServer tracks({{.audio = tone("radio"), .mflid = "m1", .cacheid = "c1"}});
    directory.reply("/external/ClientServices.aspx",
                    CannedReply(200,
                                directoryReply({nodeElement("name=\"Loopback FM\" id=\"4242\" url=\"" + tracks.url() +
                                                            "\" expdays=\"2\" expplays=\"-1\"")}),
                                "text/xml"));
    screen->bResumeMode = true;
    start(stationNode("4242"));
    const auto played = screen->currentTracklist;
    ASSERT_NE(played, nullptr);
    const auto first = played->trackAt(0);
    // The stop comes only once the first track is cached, so there is a file to keep.
    ASSERT_TRUE(waitFor([&] { return first->cached.load(); }));
    screen->onStop();
    ASSERT_TRUE(std::filesystem::exists(documents.documents() / "recordings.dat"));
    const std::string file = first->filename;
    // The kept audio is read now, so the resumed start can be shown to play it unchanged.
    const std::string audio = testkit::readBytes(file);

    // The restart: nothing of the old process is left but its files.
    screen.reset();
    Player::resetDirectoriesForTests();
    screen = stationScreen("127.0.0.1:" + std::to_string(directory.port()));
    EXPECT_EQ(screen->iResume, 4242);
    screen->bResumeMode = true;
    start(stationNode("4242"));

    // The directory's only request is the first start's; the second start came from disk.
    EXPECT_EQ(directory.requests().size(), 1u) << "resumed, not asked for again";
    const auto resumed = screen->currentTracklist;
    ASSERT_NE(resumed, nullptr);
    // A new list object built from disk, naming the same cache id and the same file.
    EXPECT_NE(resumed, played);
    EXPECT_EQ(resumed->stationid, 4242);
    ASSERT_GE(resumed->childCount(), 1u);
    EXPECT_EQ(resumed->trackAt(0)->guidSong.get(), "c1");
    EXPECT_EQ(resumed->trackAt(0)->filename.get(), file);
    EXPECT_TRUE(testkit::readBytes(file) == audio) << "the kept file is played, not deleted";
    ASSERT_NE(delegate.myPlayer, nullptr);
    EXPECT_EQ(delegate.myPlayer->tracklist.get(), resumed);
    // Both starts, the fetched and the resumed, send the page a start event.
    EXPECT_EQ(events(), (std::vector<std::string>{"vantoro.player.station.start", "vantoro.player.station.start"}));
}

// With an engine playing and iResume already 77, queuing station 77 returns at once. Nothing is
// queued, no start begins, and adindex and the play control are untouched.
TEST_F(StationStartTest, StartingTheStationThatPlaysChangesNothing) {
    const auto old = playingEngine();
    screen->iResume = 77;
    screen->myPlay->setEnabled(true);
    const int adindex = screen->adindex;
    screen->queueNextNode(stationNode("77"));
    EXPECT_FALSE(screen->bStarting);
    EXPECT_TRUE(screen->myNodeQueue.empty());
    EXPECT_EQ(screen->adindex, adindex);
    EXPECT_TRUE(screen->myPlay->isEnabled());
    // Two tenths of a second give any deferred work time to show up before the checks below.
    RunLoop::pump(0.2);
    EXPECT_EQ(delegate.myPlayer, old);
    EXPECT_TRUE(directory.requests().empty());
    EXPECT_TRUE(events().empty());
}

TEST_F(StationStartTest, FailedStartsClearBothEnginesAndTellThePage) {
    // The track server stalls at byte 0, so the new engine of the "new engine never ready" case
    // never becomes ready.
    FakeTrackServer tracks({{.audio = tone("440"), .mflid = "m1", .cacheid = "c1"}});
    // The new engine never gets a byte.
    tracks.cutAt(0, FakeTrackServer::Interruption::Stall, 0);
    testkit::LoopbackServer playlists;
    playlists.reply("/empty.pls", CannedReply(200, ""));
    const testkit::RefusedAddress refused;
    // A directory reply with one playable station, for the cases that reach the engines.
    const std::string oneNode = directoryReply({nodeElement("name=\"Loopback FM\" id=\"42\" url=\"" + tracks.url() + "\"")});

    enum class Old { None, Playing, NeverStopping };
    const struct Case {
        const char* name;
        std::shared_ptr<XMLNode> node;
        // A case with no directory reply is pointed at a refused address, including the cases that
        // never ask the directory.
        std::string reply;  // of the directory; "": the service refuses the connection
        Old old;
        bool virtualClock;
        std::string alert;  // "": none
        std::vector<std::string> events;
    } cases[] = {
        {"refused", stationNode("42"), "", Old::Playing, false, std::string("Problem Connecting: ") + kStationProblem,
         {"vantoro.player.station.error"}},
        {"no child node", stationNode("42"), directoryReply({}), Old::None, false,
         std::string("Problem Connecting: ") + kStationProblem, {"vantoro.player.station.error"}},
        {"empty playlist", shoutcastNode(playlists.url("/empty.pls")), "", Old::None, false,
         std::string("Problem Connecting: ") + kShoutcastProblem, {"vantoro.player.shoutcast.error"}},
        // Cleared quietly: the engines went as asked.
        {"new engine never ready", stationNode("42"), oneNode, Old::Playing, false, "", {"vantoro.player.station.error"}},
        {"old engine never stopping", stationNode("42"), oneNode, Old::NeverStopping, true,
         std::string("Problem Connecting: ") + kStationProblem, {"vantoro.player.station.error"}},
        {"naming nothing", std::make_shared<XMLNode>(), "", Old::None, false, "", {}},
    };
    // Each case builds a fresh screen and clears the log, so events and alerts are judged per
    // case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        screen = stationScreen("127.0.0.1:" + std::to_string(c.reply.empty() ? refused.port() : directory.port()));
        directory.reply("/external/ClientServices.aspx", CannedReply(200, c.reply, "text/xml"));
        // Only the never-stopping case runs its 30-second timeout with the virtual clock switched
        // on. The others get 1 s, so a case that times out costs about a second.
        screen->myStartupTimeout = c.virtualClock ? 30 : 1;
        {
            std::lock_guard hold(log.mutex);
            log.entries.clear();
        }
        if (c.old == Old::Playing) playingEngine();
        if (c.old == Old::NeverStopping) {
            // A bare engine flagged as playing, which nothing ever stops, so the hand-over waits
            // out the timeout.
            delegate.myPlayer = Player::init();
            delegate.myPlayer->bPlaying = true;
        }
        // The virtual clock is switched on just for this start and off again, so it cannot leak
        // into the checks or the next case.
        RunLoop::useVirtualClock(c.virtualClock);
        start(c.node);
        RunLoop::useVirtualClock(false);

        EXPECT_EQ(alertText(), c.alert);
        // The junk flag is set exactly when an alert was shown: not for the quiet engine failure,
        // and not for a node naming nothing.
        EXPECT_EQ(screen->bJunk, !c.alert.empty());
        EXPECT_EQ(events(), c.events);
        EXPECT_EQ(screen->currentNode, nullptr);
        EXPECT_EQ(delegate.nextPlayer, nullptr);
        if (c.old == Old::NeverStopping) {
            // The engine that never stopped is dropped from the delegate, not left in myPlayer.
            EXPECT_EQ(delegate.myPlayer, nullptr);
        } else if (c.old == Old::Playing && delegate.myPlayer) {
            // Untouched when the start failed before it reached the engines.
            EXPECT_TRUE(delegate.myPlayer->bPlaying);
            stopEngine(*delegate.myPlayer);
            delegate.myPlayer = nullptr;
        }
        EXPECT_FALSE(screen->bStarting);
        EXPECT_FALSE(screen->myLock);
        // Pressing the first button of every alert clears them for the next case.
        for (const auto& alert : AlertView::visibleAlerts()) alert->pressButton(0);
    }
}

TEST_F(StationStartTest, APlaylistThatNeverComesGivesUpAfterFiveSeconds) {
    testkit::LoopbackServer playlists;
    // The playlist reply stalls, so the start must give up on its own.
    playlists.reply("/slow.pls", CannedReply(200, "[playlist]\nFile1=http://127.0.0.1:1/x\n").stallingAfter(3));
    const double began = RunLoop::now();
    start(shoutcastNode(playlists.url("/slow.pls")));
    // The lower bound of 4.5 leaves half a second of slack under the five seconds in the test's
    // name.
    EXPECT_GE(RunLoop::now() - began, 4.5);
    EXPECT_EQ(alertText(), std::string("Problem Connecting: ") + kShoutcastProblem);
    EXPECT_EQ(events(), std::vector<std::string>{"vantoro.player.shoutcast.error"});
}

// The playlist and the directory come on a worker: while the server holds its answer the main
// loop keeps turning, so a timer of the window fires meanwhile.
TEST_F(StationStartTest, PlaylistsAndDirectoriesAreAwaitedWithTheMainLoopTurning) {
    // Declared before the cases, which hold it by reference.
    testkit::LoopbackServer playlists;
    const struct {
        const char* name;
        testkit::LoopbackServer& server;
        std::string path;
        std::shared_ptr<XMLNode> node;
    } cases[] = {
        {"playlist", playlists, "/held.pls", shoutcastNode(playlists.url("/held.pls"))},
        {"directory", directory, "/external/ClientServices.aspx", stationNode("123456")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Atomics, because the handler runs on a server thread while the timer runs on the main
        // loop.
        std::atomic<bool> fired{false};
        std::atomic<bool> firedWhileHeld{false};
        // The handler holds its answer for up to 4 s, waiting for the timer. It records whether
        // the timer fired before it answers with an empty 200, which then ends the start.
        c.server.handle(c.path, [&](const testkit::ReceivedRequest&, CannedReply& reply) {
            // Held until the main loop's timer fires, or long enough to show it never did.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
            while (!fired && std::chrono::steady_clock::now() < until) std::this_thread::yield();
            firedWhileHeld = fired.load();
            reply = CannedReply(200, "");
        });
        // A 50 ms timer on the main loop; it can fire during the wait only if the screen waits
        // without blocking the loop.
        const auto timer = RunLoop::every(0.05, [&fired] { fired = true; });
        start(c.node);
        RunLoop::cancel(timer);
        EXPECT_TRUE(firedWhileHeld);
        // The empty answers end each start with an alert, which is cleared before the next case.
        for (const auto& alert : AlertView::visibleAlerts()) alert->pressButton(0);
    }
}

// A stop is obeyed whenever it comes, as a page's calls come: between turns of the main loop,
// also while a start waits in it. The start plays nothing, its connection closes, every engine
// thread ends and the page hears the stop and nothing else.
class StartStopTest : public StationStartTest {
protected:
    // The error_code overload makes a folder that does not exist count as 0 files instead of
    // throwing.
    static int regularFilesUnder(const std::filesystem::path& folder) {
        std::error_code error;
        int count = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
            count += entry.is_regular_file();
        }
        return count;
    }

    // By default a call may run as soon as its turn comes.
    struct Call {
        std::function<void()> what;
        std::function<bool()> when = [] { return true; };
    };
    // Makes the calls one by one from a timer, each once its moment has come, so each comes while
    // whatever waits in the main loop then waits, as a page's calls come.
    void callInTurn(std::vector<Call> calls) {
        // Each timer tick runs at most one call, and only when that call's `when` holds. The calls
        // are copied into the timer; the counter is shared, so waitFor sees its progress.
        auto next = std::make_shared<std::size_t>(0);
        const auto timer = RunLoop::every(0.001, [calls, next] {
            if (*next < calls.size() && calls[*next].when()) calls[(*next)++].what();
        });
        ASSERT_TRUE(waitFor([&] { return *next == calls.size(); }));
        RunLoop::cancel(timer);
    }

    // What the player command does: a start while one is under way only tells the page it is busy.
    std::function<void()> startCall(const std::string& address) {
        // Checks bStarting first, as the player command does.
        return [this, address] {
            if (!screen->bStarting) screen->queueNextNode(shoutcastNode(address));
        };
    }
    std::function<void()> stopCall() {
        return [this] { screen->onStop(); };
    }
};

// Each case stops a start that waits on the station, either once or 200 times in a row. Afterwards
// nothing may be left: no engine, no open connection, no thread, no track file, and the page may
// have heard only stops.
TEST_F(StartStopTest, AStopIsObeyedWhateverTheStartWaitsFor) {
    using Stream = testkit::IcyServer::Stream;
    const struct {
        const char* name;
        Stream stream;
        int pairs;
    } cases[] = {
        {"the audio comes only after the stop", Stream{.audio = tone("radio"), .heldBeforeAudio = true}, 1},
        {"the head never comes", Stream{.silent = true}, 1},
        {"200 starts and stops, the last call a stop", Stream{.audio = tone("radio"), .heldBeforeAudio = true}, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::IcyServer radio(c.stream);
        {
            std::lock_guard hold(log.mutex);
            log.entries.clear();
        }
        std::vector<Call> calls;
        for (int pair = 0; pair < c.pairs; ++pair) {
            calls.push_back({startCall(radio.url())});
            calls.push_back({stopCall()});
        }
        // A single start is stopped while it waits on the station: connected, its head in or not.
        if (c.pairs == 1) calls.back().when = [&radio] { return radio.connections() > 0; };
        callInTurn(calls);
        // Waits until the start has ended and every station connection is closed.
        ASSERT_TRUE(waitFor([&] { return !screen->bStarting && radio.openConnections() == 0; }));
        EXPECT_TRUE(platform::Threads::joinAll(kWaitSeconds)) << "an engine thread still runs";
        // Releasing held audio only now lets bytesSent show that no audio left after the stop
        // closed the connection.
        radio.releaseNext();
        settleLoop();
        EXPECT_EQ(delegate.myPlayer, nullptr);
        EXPECT_EQ(delegate.nextPlayer, nullptr);
        EXPECT_EQ(radio.openConnections(), 0);
        EXPECT_EQ(radio.bytesSent(), 0u) << "no audio left the station after the stop";
        const auto fired = pageEvents({"vantoro.player.shoutcast.start", "vantoro.player.shoutcast.error",
                                       "vantoro.player.shoutcast.stop"});
        ASSERT_FALSE(fired.empty());
        // Every event heard is a stop, and there is at least one.
        EXPECT_EQ(std::count(fired.begin(), fired.end(), "vantoro.player.shoutcast.stop"), long(fired.size()))
            << "only stops";
        EXPECT_TRUE(AlertView::visibleAlerts().empty()) << alertText();
        EXPECT_EQ(screen->currentTracklist, nullptr);
        // No track file may remain under the listener folder.
        EXPECT_EQ(regularFilesUnder(documents.documents() / Player::kListenerFolder), 0) << "no track file is left";
    }
}

// A directory that does not come holds no stop: the start ends at once, the page hears the
// station's stop, and the late directory starts nothing.
TEST_F(StartStopTest, AStopWhileTheDirectoryIsAwaitedEndsTheStart) {
    // asked tells the stop when the request has arrived. released lets the handler's thread finish
    // once the start has ended without it.
    std::atomic<bool> released{false};
    std::atomic<bool> asked{false};
    directory.handle("/external/ClientServices.aspx", [&](const testkit::ReceivedRequest&, CannedReply& reply) {
        asked = true;
        while (!released) std::this_thread::yield();
        reply = CannedReply(200, directoryReply({nodeElement(R"(name="Late" id="123456" url="http://127.0.0.1:1/t")")}));
    });
    // The stop is made only once the directory has the request, so it lands while the start waits
    // for the answer.
    callInTurn({{[this] { screen->queueNextNode(stationNode("123456")); }}, {stopCall(), [&asked] { return asked.load(); }}});
    ASSERT_TRUE(waitFor([&] { return !screen->bStarting; }));
    // The late answer is let go only after the start ended; the checks below show it starts
    // nothing.
    released = true;
    EXPECT_TRUE(platform::Threads::joinAll(kWaitSeconds));
    settleLoop();
    // The page hears only the station's stop, with no start or error event.
    EXPECT_EQ(pageEvents({"vantoro.player.station.start", "vantoro.player.station.error", "vantoro.player.station.stop"}),
              std::vector<std::string>{"vantoro.player.station.stop"});
    EXPECT_EQ(delegate.myPlayer, nullptr);
    EXPECT_EQ(delegate.nextPlayer, nullptr);
    EXPECT_EQ(screen->currentTracklist, nullptr);
    EXPECT_TRUE(AlertView::visibleAlerts().empty()) << alertText();
}

}  // namespace

// The application quits while a start waits on a station that holds its audio: the start ends at
// once as a stop would end it, quietly, and the run loop returns; it does not wait out its time.
TEST_F(StartStopTest, AQuitEndsTheStartAtOnce) {
    // The station holds its audio after connecting, so the start stays waiting until the quit.
    testkit::IcyServer radio(testkit::IcyServer::Stream{.audio = tone("radio"), .heldBeforeAudio = true});
    // With a 10 s timeout, a start that waited out its time would fire a Shoutcast error, which
    // the event check below rules out.
    screen->myStartupTimeout = 10;
    // Posted, so the start is queued from inside RunLoop::run.
    RunLoop::post([&] { screen->queueNextNode(shoutcastNode(radio.url())); });
    const auto quitOnceConnected = RunLoop::every(0.01, [&radio] {
        // Quits the loop once the start is connected to the station and waiting on it.
        if (radio.connections() > 0) RunLoop::quit();
    });
    // A start that never reaches the station must not hold the test for ever.
    const auto giveUp = RunLoop::after(kWaitSeconds, [] { RunLoop::quit(); });
    RunLoop::run();
    RunLoop::cancel(quitOnceConnected);
    RunLoop::cancel(giveUp);
    ASSERT_GT(radio.connections(), 0);

    // The start is over as soon as run returns.
    EXPECT_FALSE(screen->bStarting);
    ASSERT_TRUE(waitFor([&] { return radio.openConnections() == 0; }));
    EXPECT_TRUE(platform::Threads::joinAll(kWaitSeconds)) << "an engine thread still runs";
    settleLoop();
    // Neither a start nor an error event: the quit ended the start quietly.
    EXPECT_EQ(pageEvents({"vantoro.player.shoutcast.start", "vantoro.player.shoutcast.error"}),
              std::vector<std::string>{})
        << "the start neither went on nor timed out";
    EXPECT_EQ(delegate.myPlayer, nullptr);
    EXPECT_EQ(delegate.nextPlayer, nullptr);
    EXPECT_TRUE(AlertView::visibleAlerts().empty()) << alertText();
}

// A start asked while another start or a stop waits in the main loop (the go-live's restart, a
// page switching stations) begins once that one has returned, never inside its wait: the engine
// that plays at the end is the last one asked for, and no other is left playing unowned.
TEST_F(StartStopTest, AStartAskedDuringAnotherWaitBeginsOnceThatHasReturned) {
    // first holds its audio, so a start on it waits; second sends at once, so the final start can
    // finish.
    testkit::IcyServer first(testkit::IcyServer::Stream{.audio = tone("radio"), .heldBeforeAudio = true});
    testkit::IcyServer second(testkit::IcyServer::Stream{.audio = tone("radio")});
    std::shared_ptr<Player> stillPlaying;
    const struct {
        const char* name;
        std::function<void()> before;
        Call waitingCall;          // what waits when the second start is asked
        Call lettingGo;            // what ends that wait
    } cases[] = {
        {"during a start", [] {},
         {[&] { screen->queueNextNode(shoutcastNode(first.url())); }},
         {[&] { first.releaseNext(); }}},
        {"during a stop", [&] {
             // A bare engine flagged as playing keeps the stop waiting until lettingGo clears the
             // flag.
             stillPlaying = Player::init();
             stillPlaying->bPlaying = true;
             delegate.myPlayer = stillPlaying;
         },
         {stopCall()},
         {[&] { stillPlaying->bPlaying = false; }}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        // Asked as the go-live asks, past the player command's busy check.
        const Call secondStart{[&] { screen->queueNextNode(shoutcastNode(second.url())); },
                               [&first] { return first.connections() > 0; }};
        callInTurn({c.waitingCall,
                    {secondStart.what, std::string(c.name) == "during a start" ? secondStart.when : Call().when},
                    c.lettingGo});
        // Waits until no start is under way and an engine is held.
        ASSERT_TRUE(waitFor([&] { return !screen->bStarting && delegate.myPlayer; }));
        const auto playing = delegate.myPlayer;
        // The engine that ends up playing is the second start's; the one asked on first does not
        // win.
        EXPECT_EQ(playing->node.get()->nodeshout.get(), second.url()) << "the last start asked for plays";
        EXPECT_EQ(screen->currentTracklist, playing->tracklist.get());
        EXPECT_EQ(delegate.nextPlayer, nullptr);
        stopEngine(*playing);
        delegate.myPlayer = nullptr;
        // After stopping the held engine, no connection may stay open on either station; an open
        // one would belong to an engine nobody holds.
        EXPECT_TRUE(waitFor([&] { return first.openConnections() == 0 && second.openConnections() == 0; }))
            << "an engine plays on that nobody holds";
        EXPECT_TRUE(platform::Threads::joinAll(kWaitSeconds)) << "an engine thread still runs";
        for (const auto& alert : AlertView::visibleAlerts()) alert->pressButton(0);
    }
}
