/*
 * Checks the engine's tracklist download: the byte windows it asks of a station or a track's file,
 * what lands in each track file, which screen events follow, and what is heard on the loopback
 * device. Most tests start the fixture's player against a FakeTrackServer, whose modes, cuts and
 * releases shape the answers, then wait on track fields, recorded ranges and screen calls. Table
 * tests start a second engine per case with startEngine and stop it with stopEngine. rangeHeader
 * and rangeOf build and parse the inclusive "bytes=first-last" form, so that expected ranges can
 * be written and checked as numbers.
 */
#include "player/EngineHarness.h"

#include "platform/runtime/Threads.h"
#include "player/engine/Player.h"
#include "testkit/AudioFixtures.h"
#include "testkit/FakeTrackServer.h"
#include "testkit/FileSizeLimit.h"
#include "testkit/LoopbackAudio.h"
#include "testkit/LoopbackServer.h"
#include "testkit/ScratchFolder.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>

#include <atomic>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <map>
#include <string>
#include <vector>

using namespace enginetest;
using testkit::FakeTrack;
using testkit::FakeTrackServer;
using testkit::goertzelLevel;

namespace {

// The tracklist download against the fake track service, on the real engine and the loopback device.
class TrackDownloadTest : public EngineTest {
protected:
    // Frequencies differ from track to track, so goertzelLevel can tell which track is playing;
    // "660 short" is a single second.
    static void SetUpTestSuite() {
        makeSuiteTones({{"440", {{440, 5}}},
                        {"660", {{660, 5}}},
                        {"880", {{880, 5}}},
                        {"440 long", {{440, 7}}},
                        {"660 short", {{660, 1}}},
                        // Over 34 s: no short-track exception after them.
                        {"440 36", {{440, 36}}},
                        {"660 36", {{660, 36}}},
                        {"880 36", {{880, 36}}}});
    }
    // Stops only the fixture's player; engines from startEngine are stopped by stopEngine inside
    // their own tests.
    void TearDown() override {
        player->stopStream();
        EXPECT_TRUE(waitFor([&] { return player->info().bStreamDone.load(); }));
        docs.finishWork();
        PlayerScreen::setCurrentPlayingView(nullptr);
    }

    // A station list whose first track knows only the station's address.
    std::shared_ptr<XMLTracklist> stationList(const std::string& url) {
        // Only the first track exists, and it holds just the station address; the engine has to
        // append the others as the station answers, which is why tests wait on tracks().size().
        auto list = std::make_shared<XMLTracklist>();
        list->stationid = kStation;
        list->bitrate = kKbps;
        list->station = "Loopback FM";
        auto first = std::make_shared<XMLTrack>();
        first->stationid = kStation;
        first->bitrate = kKbps;
        first->mediaurl = url;
        list->appendChild(first);
        return list;
    }

    static std::string fileOf(const XMLTrack& track) { return testkit::readBytes(track.filename.get()); }

    // A second engine in the same test, for tables of cases; stopped by stopEngine.
    std::shared_ptr<Player> startEngine(const std::shared_ptr<XMLTracklist>& list) {
        auto engine = Player::init();
        // Timing is set before startStream, so it is already in place for the stream's first
        // request.
        engine->timing = quickTiming();
        // Type 0, the same value the fixture's tests pass for station lists, as opposed to
        // kTypeShoutcast.
        engine->startStream(list, 0);
        return engine;
    }
    // Stops the engine and waits for its done flag, so files are read only after the stream has
    // ended.
    static void stopEngine(Player& engine) {
        engine.stopStream();
        EXPECT_TRUE(waitFor([&] { return engine.info().bStreamDone.load(); }));
    }

    // Byte size of a named tone, as a signed count so it compares directly with track offsets.
    std::int64_t sizeOf(const std::string& name) { return static_cast<std::int64_t>(tone(name).size()); }
};

// The range is inclusive at both ends: rangeHeader(0, 98303) gives "bytes=0-98303", a range of
// 98304 bytes.
std::string rangeHeader(std::int64_t first, std::int64_t last) {
    return "bytes=" + std::to_string(first) + "-" + std::to_string(last);
}

// Skips the six characters of "bytes=" and parses the numbers before and after the dash; a side
// where from_chars finds no number stays -1.
std::pair<std::int64_t, std::int64_t> rangeOf(const std::string& header) {
    std::int64_t first = -1;
    std::int64_t last = -1;
    const auto dash = header.find('-');
    std::from_chars(header.data() + 6, header.data() + dash, first);
    std::from_chars(header.data() + dash + 1, header.data() + header.size(), last);
    return {first, last};
}

TEST_F(TrackDownloadTest, StationTracksArriveWholeInTheirFilesAndPlayInOrder) {
    FakeTrackServer server({{.audio = tone("440"), .mflid = "m1", .cacheid = "c1", .title = "One"},
                            {.audio = tone("660"), .mflid = "m2", .cacheid = "c2", .title = "Two"},
                            {.audio = tone("880"), .mflid = "m3", .cacheid = "c3", .metadata = "Jingle"}});
    const auto list = stationList(server.url());
    player->startStream(list, 0);
    // Renders until the third track plays, then four seconds more so that its middle is captured.
    ASSERT_TRUE(renderUntil(sound, *player, [&] { return info().readIndex >= 2; }));
    renderFor(sound, *player, 4.0);

    ASSERT_EQ(list->tracks().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto track = list->trackAt(i);
        // cached is set once a track's file is complete.
        EXPECT_TRUE(track->cached) << i;
        EXPECT_EQ(fileOf(*track), tone(i == 0 ? "440" : i == 1 ? "660" : "880")) << i;
        // Each track's offset is where it starts in the station stream.
        EXPECT_EQ(track->offset, server.offsetOf(i));
    }
    // A track that carries metadata instead of a title gets the station name as its artist and the
    // metadata as its title.
    EXPECT_EQ(list->trackAt(2)->artist.get(), "Loopback FM");
    EXPECT_EQ(list->trackAt(2)->title.get(), "Jingle");
    // Each track asked for from where it starts in the station, to where it ends.
    const auto ranges = server.ranges();
    ASSERT_GE(ranges.size(), 3u);
    // The first request knows only the station, so it asks for a fixed window from byte 0.
    EXPECT_EQ(ranges[0], "bytes=0-98303");
    // Later tracks are asked from their station offset to the byte before the next track's offset.
    EXPECT_EQ(ranges[1], "bytes=" + std::to_string(server.offsetOf(1)) + "-" + std::to_string(server.offsetOf(2) - 1));
    // Two insertions for the appended tracks, and one downloaded and one buffered event for each
    // of the three tracks.
    EXPECT_EQ(screen->indexesOf(PlayerEventTrackInserted), (std::vector<int>{0, 1}));
    EXPECT_EQ(screen->indexesOf(PlayerEventTrackDownloaded), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(screen->indexesOf(PlayerEventTrackBuffered), (std::vector<int>{0, 1, 2}));

    const auto mono = sound.mono();
    const auto first = testkit::firstNonSilentFrame(mono);
    ASSERT_TRUE(first);
    // Levels are measured over 0.2 s windows in the middle of each five-second tone, counted from
    // the first audible frame.
    const std::size_t window = frames(0.2);
    EXPECT_GT(goertzelLevel(mono, *first + frames(2.5), window, 440), 0.2);
    EXPECT_GT(goertzelLevel(mono, *first + frames(7.5), window, 660), 0.2);
    EXPECT_GT(goertzelLevel(mono, *first + frames(12.5), window, 880), 0.2);
    // The middle of the second tone must hold no trace of the first.
    EXPECT_LT(goertzelLevel(mono, *first + frames(7.5), window, 440), 0.05);
}

TEST_F(TrackDownloadTest, TracksOfUnknownLengthComeInWindowsUntilTheStationMovesOn) {
    // Neither track announces its length, so the engine can only learn where a track ends from
    // what the station sends.
    FakeTrackServer server({{.audio = tone("440 long"), .mflid = "m1", .cacheid = "c1", .announceLength = false},
                            {.audio = tone("660 short"), .mflid = "m2", .cacheid = "c2", .announceLength = false}});
    const auto list = stationList(server.url());
    player->startStream(list, 0);
    ASSERT_TRUE(waitFor([&] { return list->tracks().size() == 2 && list->trackAt(0)->cached; }));

    const auto first = list->trackAt(0);
    // The length found equals the tone's size even though none was announced.
    EXPECT_EQ(first->length, static_cast<std::int64_t>(tone("440 long").size()));
    EXPECT_EQ(fileOf(*first), tone("440 long"));
    // The next track starts where the first one was found to end.
    const auto second = list->trackAt(1);
    // current counts in station positions, so the second track is complete when it reaches the
    // track's offset plus its size.
    ASSERT_TRUE(waitFor([&] { return second->current == server.offsetOf(1) + std::int64_t(tone("660 short").size()); }));
    EXPECT_EQ(second->offset, server.offsetOf(1));
    EXPECT_EQ(fileOf(*second), tone("660 short"));
    const auto ranges = server.ranges();
    ASSERT_GE(ranges.size(), 3u);
    // Two consecutive fixed windows: the first track is longer than one window.
    EXPECT_EQ(ranges[0], "bytes=0-98303");
    EXPECT_EQ(ranges[1], "bytes=98304-196607");
    // No request may ask for a reversed range.
    for (const auto& range : ranges) {
        const auto [from, to] = rangeOf(range);
        EXPECT_LE(from, to) << range;
    }
}

TEST_F(TrackDownloadTest, ServerFailuresReachTheScreen) {
    FakeTrackServer server({{.audio = tone("660 short"), .mflid = "m1", .cacheid = "c1"}});
    // Fail mode answers with an error text that the screen must receive unchanged.
    server.setMode(FakeTrackServer::Mode::Fail, "Station off the air");
    player->startStream(stationList(server.url()), 0);
    ASSERT_TRUE(waitFor([&] { return screen->calls("onFail") > 0; }));
    EXPECT_EQ(screen->failure(), "Station off the air");

    // Switching to NotFound while the stream runs must mark the first track as not found.
    server.setMode(FakeTrackServer::Mode::NotFound);
    const auto track = player->tracklist.get()->trackAt(0);
    ASSERT_TRUE(waitFor([&] { return track->notfound.load(); }));
}

TEST_F(TrackDownloadTest, ATrackWithoutAddressCannotConnectAndEndsTheThread) {
    // An empty address, so there is nothing to connect to.
    const auto list = stationList("");
    player->startStream(list, 0);
    // Each call comes exactly once: the failed connection and the end of the station.
    ASSERT_TRUE(waitFor([&] { return screen->calls("onCantConnect") == 1 && screen->calls("stationComplete") == 1; }));
    EXPECT_TRUE(player->info().bStreamDone);
}

TEST_F(TrackDownloadTest, RedirectedTracksAskForPositionsInsideTheirFiles) {
    FakeTrackServer server({{.audio = tone("440 long"), .mflid = "m1", .cacheid = "c1"},
                            {.audio = tone("660 short"), .mflid = "m2", .cacheid = "c2"}});
    // Redirect mode sends the engine from the station request on to a file for each track.
    server.setMode(FakeTrackServer::Mode::Redirect);
    // The second file breaks off 5000 bytes in until released.
    server.cutAt(1, FakeTrackServer::Interruption::Drop, 5000);
    auto list = stationList(server.url());
    list->skycasting = true;
    player->startStream(list, 0);
    // current minus offset is what the second track's file holds; the wait ends at the cut 5000
    // bytes in.
    ASSERT_TRUE(waitFor([&] { return list->tracks().size() == 2 && list->trackAt(1)->current - list->trackAt(1)->offset == 5000; }));
    server.release();
    ASSERT_TRUE(waitFor([&] { return list->trackAt(1)->cached.load(); }));

    EXPECT_EQ(fileOf(*list->trackAt(0)), tone("440 long"));
    EXPECT_EQ(fileOf(*list->trackAt(1)), tone("660 short"));
    // The second track starts in the station right after the end of the first.
    EXPECT_EQ(list->trackAt(1)->offset, sizeOf("440 long"));
    std::vector<std::string> station;
    std::vector<std::string> second;
    for (const auto& asked : server.asked()) {
        if (asked.path == "/station") station.push_back(asked.range);
        // The first file is asked once, for the whole track in its own positions starting at 0.
        if (asked.path == "/file/0") {
            EXPECT_EQ(asked.range, rangeHeader(0, sizeOf("440 long") - 1));
        }
        if (asked.path == "/file/1") second.push_back(asked.range);
    }
    // The station in its own positions; each file from where its track file ends.
    EXPECT_EQ(station, (std::vector<std::string>{rangeHeader(0, 98303),
                                                 rangeHeader(sizeOf("440 long"), sizeOf("440 long") + sizeOf("660 short") - 1)}));
    // The second file is asked at least twice: once whole, then again after the drop.
    ASSERT_GE(second.size(), 2u);
    EXPECT_EQ(second.front(), rangeHeader(0, sizeOf("660 short") - 1));
    // Every retry resumes at byte 5000 of the file, where the track file ends, and not at the
    // station offset.
    for (std::size_t i = 1; i < second.size(); ++i) EXPECT_EQ(second[i], rangeHeader(5000, sizeOf("660 short") - 1));
}

TEST_F(TrackDownloadTest, AutoshuffleFetchesWholeFilesWithoutRanges) {
    FakeTrackServer server({{.audio = tone("440"), .mflid = "m1", .cacheid = "shuffle-1"},
                            {.audio = tone("660"), .mflid = "m2", .cacheid = "shuffle-2"}});
    server.setMode(FakeTrackServer::Mode::Redirect);
    auto list = stationList(server.url());
    list->skycasting = true;
    // With autoshuffle the files are fetched whole.
    list->autoshuffle = true;
    player->startStream(list, 0);
    ASSERT_TRUE(waitFor([&] { return list->tracks().size() == 2 && list->trackAt(1)->cached; }));

    EXPECT_EQ(fileOf(*list->trackAt(0)), tone("440"));
    EXPECT_EQ(fileOf(*list->trackAt(1)), tone("660"));
    EXPECT_EQ(list->trackAt(1)->length, sizeOf("660"));
    int files = 0;
    for (const auto& asked : server.asked()) {
        if (!asked.path.starts_with("/file/")) continue;
        ++files;
        // No file request carries a range.
        EXPECT_EQ(asked.range, "") << asked.path;
    }
    EXPECT_EQ(files, 2);
    EXPECT_EQ(screen->indexesOf(PlayerEventTrackDownloaded), (std::vector<int>{1, 2}));
}

TEST_F(TrackDownloadTest, PodcastFilesThatRefuseRangesKeepWhatCameWhole) {
    struct Case {
        const char* name;
        // refuseFrom is the first byte from which the server refuses ranges; 0 refuses them all.
        std::int64_t refuseFrom;
        std::string expected;
        // The number of onUnsupported calls the case expects.
        int unsupportedCalls;
    };
    const std::string& audio = tone("440 long");
    const std::vector<Case> cases = {
        // No ranges at all: the file comes whole without one.
        {"no ranges", 0, audio, 0},
        // Ranges refused past the first window: the track ends with the bytes it has.
        {"second window refused", 98304, audio.substr(0, 98304), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With empty ids, the single track is a plain podcast file reached through fileUrl.
        FakeTrackServer server({{.audio = audio, .mflid = "", .cacheid = ""}});
        server.refuseRangesFrom(c.refuseFrom);
        // A new screen for each case, so call counts start at zero.
        screen = std::make_shared<RecordingScreen>();
        PlayerScreen::setCurrentPlayingView(screen);
        auto list = stationList(server.fileUrl(0));
        list->podcasting = true;
        const auto track = list->trackAt(0);
        // The case index gives each case its own guidSong.
        track->guidSong = std::string("podcast-") + std::to_string(&c - cases.data());
        const auto engine = startEngine(list);
        ASSERT_TRUE(waitFor([&] { return track->cached.load(); }));
        // Both cases mark the track unsupported, even the one where the whole file came.
        EXPECT_TRUE(track->unsupported);
        // In the refused case the length shrinks to the 98304 bytes of the first window.
        EXPECT_EQ(track->length, static_cast<std::int64_t>(c.expected.size()));
        stopEngine(*engine);
        EXPECT_TRUE(fileOf(*track) == c.expected) << fileOf(*track).size();
        // Only a refusal that comes after bytes have arrived is reported to the screen.
        EXPECT_EQ(screen->calls("onUnsupported"), c.unsupportedCalls);
        // The last request has no range when ranges are refused from 0, and is the refused second
        // window otherwise.
        EXPECT_EQ(server.ranges().back(), c.refuseFrom == 0 ? "" : rangeHeader(98304, sizeOf("440 long") - 1));
    }
}

TEST_F(TrackDownloadTest, StalledAndDroppedAnswersResumeWhereTheFileEnds) {
    // Stall holds the answer open and Drop closes it; both must resume the same way.
    for (const auto how : {FakeTrackServer::Interruption::Stall, FakeTrackServer::Interruption::Drop}) {
        const bool stall = how == FakeTrackServer::Interruption::Stall;
        SCOPED_TRACE(stall ? "stall" : "drop");
        const std::string suffix = stall ? "-stall" : "-drop";
        FakeTrackServer server({{.audio = tone("440 long"), .mflid = "m1", .cacheid = "c1" + suffix},
                                {.audio = tone("660 short"), .mflid = "m2", .cacheid = "c2" + suffix}});
        // The first track breaks off 40000 bytes in until it is released.
        server.cutAt(0, how, 40000);
        auto list = stationList(server.url());
        const auto engine = startEngine(list);
        const auto first = list->trackAt(0);
        // The first track's offset is 0, so current reaching 40000 means the file holds 40000
        // bytes.
        ASSERT_TRUE(waitFor([&] { return first->current == 40000; }));
        server.release();
        ASSERT_TRUE(waitFor([&] { return first->cached.load(); }));
        stopEngine(*engine);
        EXPECT_TRUE(fileOf(*first) == tone("440 long"));
        const auto ranges = server.ranges();
        ASSERT_GE(ranges.size(), 2u);
        EXPECT_EQ(ranges[0], rangeHeader(0, 98303));
        // The retry asks from byte 40000 to the end, so the file continues with no gap and no
        // overlap.
        EXPECT_EQ(ranges[1], rangeHeader(40000, sizeOf("440 long") - 1));
    }
}

TEST_F(TrackDownloadTest, ShortTracksAndRecordingsLetTheDownloadRunAheadOfPlayback) {
    struct Case {
        const char* name;
        std::vector<std::string> tones;
        bool recording;
    };
    const std::vector<Case> cases = {
        {"short tracks", {"440", "660", "880"}, false},
        {"recording", {"440 36", "660 36", "880 36"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<FakeTrack> tracks;
        for (std::size_t i = 0; i < c.tones.size(); ++i) {
            // An id unique across cases and tracks, so no two tracks share an mflid or a cacheid.
            const std::string id = std::to_string(&c - cases.data()) + "-" + std::to_string(i);
            tracks.push_back({.audio = tone(c.tones[i]), .mflid = "m" + id, .cacheid = "c" + id});
        }
        FakeTrackServer server(tracks);
        auto list = stationList(server.url());
        list->recording = c.recording;
        if (c.recording) list->stopGuid = "m-later";  // a track the station has not reached yet
        const auto engine = startEngine(list);
        // Nothing is rendered, so playback stays on the first track.
        ASSERT_TRUE(waitFor([&] { return list->tracks().size() == 3 && list->trackAt(2)->cached; }));
        // Playback is still on the first track while the third is already complete.
        EXPECT_EQ(engine->info().readIndex, 0);
        // The recording flag is left as it was set.
        EXPECT_EQ(list->recording, c.recording);
        stopEngine(*engine);
    }
}

TEST_F(TrackDownloadTest, LongTracksDownloadAtMostOneTrackAhead) {
    FakeTrackServer server({{.audio = tone("440 36"), .mflid = "m1", .cacheid = "c1"},
                            {.audio = tone("660 36"), .mflid = "m2", .cacheid = "c2"},
                            {.audio = tone("880 36"), .mflid = "m3", .cacheid = "c3"}});
    // The observer can run apart from the test thread, so tooFarAhead is guarded by lock.
    std::mutex lock;
    std::vector<std::string> tooFarAhead;
    std::atomic<bool> thirdAsked{false};
    // Called with the index of each requested track; any track more than one past the playing
    // index is recorded.
    server.observe([&](std::size_t track) {
        const int playing = info().readIndex;
        if (static_cast<int>(track) > playing + 1) {
            std::lock_guard hold(lock);
            tooFarAhead.push_back(std::to_string(track) + " while playing " + std::to_string(playing));
        }
        if (track == 2) thirdAsked = true;
    });
    const auto list = stationList(server.url());
    player->startStream(list, 0);
    ASSERT_TRUE(waitFor([&] { return list->tracks().size() == 3 && list->trackAt(1)->cached; }));
    // Moves playback to the second track, after which asking for the third is only one ahead.
    player->switchtrack(1);
    ASSERT_TRUE(waitFor([&] { return thirdAsked.load(); }));
    // Holds the lock while reading, since the observer may still be called.
    std::lock_guard hold(lock);
    // front() is read only when the expectation fails, so never on an empty vector.
    EXPECT_TRUE(tooFarAhead.empty()) << tooFarAhead.front();
}

TEST_F(TrackDownloadTest, ASwitchToATrackNotYetDownloadedStaysSilentUntil12SecondsAreThere) {
    FakeTrackServer server({{.audio = tone("440 36"), .mflid = "m1", .cacheid = "c1"},
                            {.audio = tone("660 36"), .mflid = "m2", .cacheid = "c2"},
                            {.audio = tone("880 36"), .mflid = "m3", .cacheid = "c3"}});
    // The third track stops 8 s in until released.
    constexpr std::int64_t kEightSeconds = 8 * kKbps * 128;
    // 8 × kKbps × 128 bytes: the third track stops after eight seconds of audio.
    server.cutAt(2, FakeTrackServer::Interruption::Stall, kEightSeconds);
    const auto list = stationList(server.url());
    player->startStream(list, 0);
    ASSERT_TRUE(renderUntil(sound, *player, [&] { return recentLevel(sound, 440) > 0.2; }));
    ASSERT_TRUE(waitFor([&] { return list->tracks().size() == 3 && list->trackAt(1)->cached; }));
    const auto third = list->trackAt(2);
    // onBuffered calls so far, so a new one can be told from earlier ones.
    const int buffered = screen->calls("onBuffered");

    player->switchtrack(2);
    // Eight seconds held for the third track while playback starves: fewer than the twelve needed.
    ASSERT_TRUE(waitFor([&] { return third->current - third->offset == kEightSeconds && info().bStarving; }));
    renderFor(sound, *player, 1.0, [] { return true; });
    // The last 0.9 s of output stays silent.
    EXPECT_LT(recentRms(sound, 0.9), 0.01);
    // No buffered report while fewer than twelve seconds are held.
    EXPECT_EQ(screen->calls("onBuffered"), buffered);

    server.release();
    ASSERT_TRUE(waitFor([&] { return screen->calls("onBuffered") > buffered; }));
    // woffset minus offset is what the file holds, and it is at least twelve seconds of bytes when
    // playback resumes.
    EXPECT_GE(third->woffset - third->offset, 12 * kKbps * 128);
    ASSERT_TRUE(renderUntil(sound, *player, [&] { return recentLevel(sound, 880) > 0.2; }));
}

TEST_F(TrackDownloadTest, StarvingWithoutAnswersRepeatsCantConnect) {
    FakeTrackServer server({{.audio = tone("440 long"), .mflid = "m1", .cacheid = "c1"}});
    // Five seconds arrive, then every answer breaks off at once.
    server.cutAt(0, FakeTrackServer::Interruption::Drop, 5 * kKbps * 128);
    // A slow machine may use up the tries before playback has run dry, and only calls made while
    // it is dry count here; the giving up is another case's.
    player->timing.reconnectTries = 1000;
    player->startStream(stationList(server.url()), 0);
    // Playback runs dry; more than five empty requests, then one call for every further one.
    ASSERT_TRUE(renderUntil(sound, *player, [&] { return screen->calls("onCantConnect") >= 3; },
                            [&] { return info().bStarving.load(); }));
    // One request brought the five seconds and more than five came back empty, so more than six
    // requests were made.
    EXPECT_GT(server.ranges().size(), 6u);
    EXPECT_TRUE(info().bStarving);
}

// A go-back recording from its address to the stop track: the station's answer for the stop
// track ends the recording and clears the engine's tracklist while the last recorded track plays;
// that track plays out, both recorded tracks are heard, their files hold their audio, and nothing
// of the stop track is downloaded or heard.
TEST_F(TrackDownloadTest, AGoBackRecordingIsHeardAndKeptUpToItsStopTrack) {
    FakeTrackServer server({{.audio = tone("440 long"), .mflid = "m1", .cacheid = "c1-back"},
                            {.audio = tone("660"), .mflid = "m2", .cacheid = "c2-back", .announceLength = false},
                            {.audio = tone("880"), .mflid = "m3", .cacheid = "c3-back"}});
    // The stop track is answered once playback is on the last recorded track.
    std::mutex gateLock;
    std::condition_variable gateOpened;
    bool open = false;
    server.observe([&](std::size_t track) {
        if (track != 2) return;
        std::unique_lock hold(gateLock);
        // wait rechecks open under the lock, so a notify that comes before the wait is not lost.
        gateOpened.wait(hold, [&] { return open; });
    });
    const auto openGate = [&] {
        {
            // open is set under the lock and notified only after the lock is released.
            std::lock_guard hold(gateLock);
            open = true;
        }
        gateOpened.notify_all();
    };
    auto list = stationList(server.url());
    list->recording = true;
    list->stopGuid = "m3";
    player->startStream(list, 0);
    const bool onSecond = renderUntil(sound, *player, [&] { return info().readIndex == 1; });
    // The gate opens before the assertion, so a failed wait still frees the blocked request
    // instead of leaving the server stuck.
    openGate();
    ASSERT_TRUE(onSecond);
    ASSERT_TRUE(renderUntil(sound, *player, [&] { return !screen->indexesOf(PlayerEventRecordingEnded).empty(); }));
    // Then the last recorded track plays out until playback starves.
    ASSERT_TRUE(renderUntil(sound, *player, [&] { return info().bStarving.load(); }, [&] { return info().bStarving.load(); }));

    // The engine dropped its tracklist when the recording ended.
    EXPECT_EQ(player->tracklist.get(), nullptr);
    // The event carries index 1, the last recorded track.
    EXPECT_EQ(screen->indexesOf(PlayerEventRecordingEnded), std::vector<int>{1});
    ASSERT_EQ(list->tracks().size(), 2u) << "no track after the recording's last";
    EXPECT_TRUE(fileOf(*list->trackAt(0)) == tone("440 long"));
    EXPECT_TRUE(fileOf(*list->trackAt(1)) == tone("660"));
    EXPECT_EQ(list->trackAt(1)->guidIndex.get(), "m2");
    // The last recorded track is marked terminating.
    EXPECT_TRUE(list->trackAt(1)->terminating);

    const auto mono = sound.mono();
    const auto first = testkit::firstNonSilentFrame(mono);
    ASSERT_TRUE(first);
    const std::size_t window = frames(0.2);
    // 3.5 s falls inside the seven-second first tone, and 9.5 s is 2.5 s into the second.
    EXPECT_GT(goertzelLevel(mono, *first + frames(3.5), window, 440), 0.2);
    EXPECT_GT(goertzelLevel(mono, *first + frames(9.5), window, 660), 0.2) << "the last recorded track plays out";
    // The stop track's tone must never be heard.
    EXPECT_LT(peakLevel(sound, 880), 0.05) << "the stop track is not part of the recording";
}

// A disk that takes no more: the request ends at the byte the file took, the engine reports the
// failure as any failed download, and once there is room the file goes on from its true end.
TEST_F(TrackDownloadTest, AFullDiskEndsTheRequestWithoutShiftingTheFile) {
    // Five seconds of the seven: enough for playback to start, and to run dry.
    constexpr std::int64_t kRoom = 5 * kKbps * 128;
    FakeTrackServer server({{.audio = tone("440 long"), .mflid = "m1", .cacheid = "c1-full"}});
    const auto list = stationList(server.url());
    const auto first = list->trackAt(0);
    // The engine waits for room as long as the test needs, not giving up.
    player->timing.reconnectTries = 1000;
    {
        // While this scope lasts, the file can grow to kRoom bytes and no further.
        const testkit::FileSizeLimit full(kRoom);
        player->startStream(list, 0);
        const bool reported = renderUntil(sound, *player, [&] { return screen->calls("onCantConnect") >= 1; },
                                [&] { return info().bStarving.load(); });
        ASSERT_TRUE(reported);
        // current and woffset both stop exactly at kRoom: no partial or shifted write.
        EXPECT_EQ(first->current, kRoom);
        EXPECT_EQ(first->woffset, kRoom);
        EXPECT_TRUE(fileOf(*first) == tone("440 long").substr(0, kRoom));
        const auto ranges = server.ranges();
        ASSERT_GE(ranges.size(), 3u);
        // Every request after the first starts at kRoom.
        for (std::size_t i = 1; i < ranges.size(); ++i) {
            EXPECT_EQ(rangeOf(ranges[i]).first, kRoom) << "request " << i << " goes on where the file ends";
        }
    }
    // The limit is gone after the scope, and rendering continues until the track is complete.
    ASSERT_TRUE(renderUntil(sound, *player, [&] { return first->cached.load(); }, [&] { return info().bStarving.load(); }));
    EXPECT_TRUE(fileOf(*first) == tone("440 long")) << "no byte shifted by the failed writes";
}

// A track server decides what it sends; the engine keeps only the bytes of the window it asked
// for, and an answer for other bytes than those asked ends the download with the lost
// connection, after which nothing more is asked.
TEST_F(TrackDownloadTest, ADownloadKeepsOnlyTheBytesItAskedFor) {
    constexpr std::int64_t kWindow = 98304;
    testkit::LoopbackServer server;
    // Every answer claims the asked range and sends without end.
    server.handle("/endless", [](const testkit::ReceivedRequest& request, testkit::CannedReply& reply) {
        // Reads the asked range and repeats it in Content-Range, with an unknown total.
        const auto [first, last] = rangeOf(request.header("Range"));
        reply = testkit::CannedReply(206, std::string(4096, 'e'), "audio/mpeg").endless();
        reply.withHeader("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/*");
    });
    // Every answer: the same window, claiming two bytes of an unknown length.
    server.reply("/repeated", testkit::CannedReply(206, std::string(kWindow, 'r'), "audio/mpeg")
                                  .withHeader("Content-Range", "bytes 0-1/-5"));
    // kept is the number of bytes expected in the file, ranges the expected Range headers in
    // order, and lostConnections the expected onCantConnect calls; for /repeated the first answer
    // keeps bytes 0-1, the next request asks from byte 2, and its answer again claims 0-1, bytes
    // not asked, so one lost connection ends it with 2 bytes kept.
    const struct {
        const char* path;
        std::int64_t kept;
        std::vector<std::string> ranges;
        int lostConnections;
    } cases[] = {
        // Three windows fill the file's bound, which ends the track.
        {"/endless", 3 * kWindow,
         {rangeHeader(0, kWindow - 1), rangeHeader(kWindow, 2 * kWindow - 1), rangeHeader(2 * kWindow, 3 * kWindow - 1)},
         0},
        {"/repeated", 2, {rangeHeader(0, kWindow - 1), rangeHeader(2, kWindow - 1)}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        screen = std::make_shared<RecordingScreen>();
        PlayerScreen::setCurrentPlayingView(screen);
        // Requests already made by earlier cases, removed from the list below.
        const std::size_t before = server.requests().size();
        auto list = stationList(server.url(c.path));
        const auto track = list->trackAt(0);
        // c.path + 1 skips the slash, giving "keptendless" and "keptrepeated".
        track->guidSong = std::string("kept") + (c.path + 1);
        auto engine = Player::init();
        engine->timing = quickTiming();
        // A slow machine may leave playback dry between windows; asking a window again then is
        // right, but not what this case counts.
        engine->timing.starvingGrace = 60;
        // 18 s at 128 kbit/s: three windows.
        engine->limits.trackFileSeconds = 18;
        engine->startStream(list, 0);
        // Ends once the track is complete or a lost connection has been reported.
        ASSERT_TRUE(waitFor([&] {
            return (track->length > 0 && track->current - track->offset == track->length) ||
                   screen->calls("onCantConnect") > 0;
        }));
        stopEngine(*engine);
        std::vector<std::string> ranges;
        for (const auto& request : server.requests()) ranges.push_back(request.header("Range"));
        ranges.erase(ranges.begin(), ranges.begin() + std::ptrdiff_t(before));
        EXPECT_EQ(ranges, c.ranges);
        // The bytes held, current minus offset, must match both kept and the file size.
        EXPECT_EQ(track->current - track->offset, c.kept);
        EXPECT_EQ(std::int64_t(fileOf(*track).size()), c.kept);
        EXPECT_EQ(screen->calls("onCantConnect"), c.lostConnections);
    }
}

}  // namespace
