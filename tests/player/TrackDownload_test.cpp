/*
 * Runs the real player engine against a fake track server and a loopback sound device, and checks
 * what a station download leaves behind. stationList gives the engine a list whose only track
 * holds the server's address; startStream then fetches byte ranges, appends the station's further
 * tracks and writes each one to its own file. The tests compare those files, offsets and lengths
 * with the served tones, read the Range headers the server recorded and the screen's events, and
 * listen to the rendered sound.
 */
#include "EngineHarness.h"

#include "platform/runtime/Threads.h"
#include "player/Player.h"
#include "testkit/AudioFixtures.h"
#include "testkit/FakeTrackServer.h"
#include "testkit/LoopbackAudio.h"
#include "testkit/ScratchFolder.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>

#include <charconv>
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
    static void SetUpTestSuite() {
        // Five-second tones at 440, 660 and 880 Hz, plus a seven-second and a one-second one, are
        // made once for the whole suite and fetched by name through tone().
        makeSuiteTones({{"440", {{440, 5}}},
                        {"660", {{660, 5}}},
                        {"880", {{880, 5}}},
                        {"440 long", {{440, 7}}},
                        {"660 short", {{660, 1}}}});
    }
    void TearDown() override {
        player->stopStream();
        // The wait for bStreamDone comes first, so the stream has finished before the documents'
        // work and the playing view are torn down.
        EXPECT_TRUE(waitFor([&] { return player->info().bStreamDone.load(); }));
        docs.finishWork();
        PlayerScreen::setCurrentPlayingView(nullptr);
    }

    // A station list whose first track knows only the station's address.
    std::shared_ptr<XMLTracklist> stationList(const std::string& url) {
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

    // The downloaded file's whole contents, compared byte for byte with the served tone.
    static std::string fileOf(const XMLTrack& track) { return testkit::readBytes(track.filename.get()); }
};

// Splits a Range header such as "bytes=98304-196607" into {98304, 196607}; the first number starts
// after the six characters of "bytes=" and ends at the dash. A number that does not parse stays
// -1.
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
    // Track three is read from readIndex 2, about ten seconds in, and four more seconds carry the
    // render past its 12.5-second probe.
    ASSERT_TRUE(renderUntil(sound, *player, [&] { return info().readIndex >= 2; }));
    renderFor(sound, *player, 4.0);

    ASSERT_EQ(list->tracks().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto track = list->trackAt(i);
        EXPECT_TRUE(track->cached) << i;
        EXPECT_EQ(fileOf(*track), tone(i == 0 ? "440" : i == 1 ? "660" : "880")) << i;
        EXPECT_EQ(track->offset, server.offsetOf(i));
    }
    // The third track's metadata becomes its title, and its artist is the station's name.
    EXPECT_EQ(list->trackAt(2)->artist.get(), "Loopback FM");
    EXPECT_EQ(list->trackAt(2)->title.get(), "Jingle");
    // Each track asked for from where it starts in the station, to where it ends.
    const auto ranges = server.ranges();
    ASSERT_GE(ranges.size(), 3u);
    // The first request is a fixed 98304-byte window from byte 0, whatever the track's length.
    EXPECT_EQ(ranges[0], "bytes=0-98303");
    EXPECT_EQ(ranges[1], "bytes=" + std::to_string(server.offsetOf(1)) + "-" + std::to_string(server.offsetOf(2) - 1));
    EXPECT_EQ(screen->indexesOf(PlayerEventTrackInserted), (std::vector<int>{0, 1}));
    EXPECT_EQ(screen->indexesOf(PlayerEventTrackDownloaded), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(screen->indexesOf(PlayerEventTrackBuffered), (std::vector<int>{0, 1, 2}));

    const auto mono = sound.mono();
    const auto first = testkit::firstNonSilentFrame(mono);
    ASSERT_TRUE(first);
    const std::size_t window = frames(0.2);
    // Each 0.2-second window sits mid-tone: 2.5, 7.5 and 12.5 seconds after the first sound fall
    // in the middle of the three five-second tones.
    EXPECT_GT(goertzelLevel(mono, *first + frames(2.5), window, 440), 0.2);
    EXPECT_GT(goertzelLevel(mono, *first + frames(7.5), window, 660), 0.2);
    EXPECT_GT(goertzelLevel(mono, *first + frames(12.5), window, 880), 0.2);
    // No 440 Hz at 7.5 seconds shows that the first track ended before the second one played.
    EXPECT_LT(goertzelLevel(mono, *first + frames(7.5), window, 440), 0.05);
}

TEST_F(TrackDownloadTest, TracksOfUnknownLengthComeInWindowsUntilTheStationMovesOn) {
    FakeTrackServer server({{.audio = tone("440 long"), .mflid = "m1", .cacheid = "c1", .announceLength = false},
                            {.audio = tone("660 short"), .mflid = "m2", .cacheid = "c2", .announceLength = false}});
    const auto list = stationList(server.url());
    player->startStream(list, 0);
    // The second track appears only once the station has moved past the first, whose length the
    // server never gave.
    ASSERT_TRUE(waitFor([&] { return list->tracks().size() == 2 && list->trackAt(0)->cached; }));

    const auto first = list->trackAt(0);
    // The length comes from the bytes that arrived, since the server announced none.
    EXPECT_EQ(first->length, static_cast<std::int64_t>(tone("440 long").size()));
    EXPECT_EQ(fileOf(*first), tone("440 long"));
    // The next track starts where the first one was found to end.
    const auto second = list->trackAt(1);
    // current counts up from the track's station offset, so it equals offset plus the tone's size
    // once every byte is in.
    ASSERT_TRUE(waitFor([&] { return second->current == server.offsetOf(1) + std::int64_t(tone("660 short").size()); }));
    EXPECT_EQ(second->offset, server.offsetOf(1));
    EXPECT_EQ(fileOf(*second), tone("660 short"));
    const auto ranges = server.ranges();
    ASSERT_GE(ranges.size(), 3u);
    EXPECT_EQ(ranges[0], "bytes=0-98303");
    // Without a length, the first track comes in consecutive 98304-byte windows: 0-98303, then
    // 98304-196607.
    EXPECT_EQ(ranges[1], "bytes=98304-196607");
    // No request may ask for a reversed range.
    for (const auto& range : ranges) {
        const auto [from, to] = rangeOf(range);
        EXPECT_LE(from, to) << range;
    }
}

TEST_F(TrackDownloadTest, ServerFailuresReachTheScreen) {
    FakeTrackServer server({{.audio = tone("660 short"), .mflid = "m1", .cacheid = "c1"}});
    // The Fail mode's message is what the screen reports as its failure.
    server.setMode(FakeTrackServer::Mode::Fail, "Station off the air");
    player->startStream(stationList(server.url()), 0);
    ASSERT_TRUE(waitFor([&] { return screen->calls("onFail") > 0; }));
    EXPECT_EQ(screen->failure(), "Station off the air");

    server.setMode(FakeTrackServer::Mode::NotFound);
    // The list was passed as a temporary, so the track is taken from the player's own tracklist.
    const auto track = player->tracklist.get()->trackAt(0);
    ASSERT_TRUE(waitFor([&] { return track->notfound.load(); }));
}

TEST_F(TrackDownloadTest, ATrackWithoutAddressCannotConnectAndEndsTheThread) {
    const auto list = stationList("");
    player->startStream(list, 0);
    // An empty address reaches onCantConnect and stationComplete once each, and the stream then
    // reports done.
    ASSERT_TRUE(waitFor([&] { return screen->calls("onCantConnect") == 1 && screen->calls("stationComplete") == 1; }));
    EXPECT_TRUE(player->info().bStreamDone);
}

}  // namespace
