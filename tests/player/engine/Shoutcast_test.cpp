/*
 * Drives the engine's Shoutcast path in two ways: some tests feed a canned ICY response straight
 * into takeIcyBytes, others start a real stream against an IcyServer and wait on the track, the
 * recording screen and the captured sound. Each test checks how interleaved metadata is split from
 * the audio, what lands in the track file, which title reaches the artist field, and which screen
 * calls follow. TearDown stops the fixture's player and waits for its done flag before the
 * documents finish their work and the playing view is cleared.
 */
#include "player/EngineHarness.h"

#include "platform/runtime/Threads.h"
#include "player/engine/Player.h"
#include "testkit/IcyServer.h"
#include "testkit/LogCapture.h"
#include "testkit/ScratchFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using namespace enginetest;
using testing::HasSubstr;
using testkit::IcyServer;

namespace {

class ShoutcastTest : public EngineTest {
protected:
    // Builds the tones once for the whole suite, each a name with its list of frequency and
    // seconds; the 20-second "440 long" gives the starving test four five-second blocks to hold
    // back.
    static void SetUpTestSuite() { makeSuiteTones({{"440", {{440, 6.0}}}, {"440 long", {{440, 20.0}}}}); }
    // Stops the stream and waits for the done flag first, so the stream has ended before the
    // documents finish their work; the playing view is cleared last because some tests replace it.
    void TearDown() override {
        player->stopStream();
        EXPECT_TRUE(waitFor([&] { return player->info().bStreamDone.load(); }));
        docs.finishWork();
        PlayerScreen::setCurrentPlayingView(nullptr);
    }

    std::shared_ptr<XMLTracklist> streamList(const std::string& url) { return shoutcastTracklist(url, "icy"); }

    // Reads the whole track file back as bytes, for exact comparison with the audio that was sent.
    static std::string fileOf(const XMLTrack& track) { return testkit::readBytes(track.filename.get()); }
};

// The read sizes of a connection change nothing: states carry over from read to read.
TEST_F(ShoutcastTest, ReadsOfAnySizeGiveTheSameAudioTitlesAndGrowth) {
    const IcyServer::Stream stream{.audio = tone("440"), .metaint = 8192, .bitrate = 64,
                                   .titles = {"It's One", "Two"}};
    const std::string bytes = "ICY 200 OK\r\nicy-metaint: 8192\r\nicy-br: 64\r\n\r\n" + IcyServer::interleave(stream);
    // Number of whole intervals in the tone; one metadata event is expected per interval, and
    // whether this count is odd decides which title is shown last.
    const std::size_t blocks = stream.audio.size() / 8192;
    // A read size of 1 splits every header line and metadata length byte, 7 lands at shifting
    // offsets, and 4096 takes half an interval per call.
    for (const std::size_t readSize : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
        SCOPED_TRACE(readSize);
        auto engine = Player::init();
        const auto list = streamList("http://radio.example/");
        const auto track = list->trackAt(0);
        // Each pass uses its own guidSong, so the three passes do not share a track identity.
        track->guidSong = "icy-" + std::to_string(readSize);
        engine->tracklist = list;
        engine->info().writeTrack = track;
        screen = std::make_shared<RecordingScreen>();
        PlayerScreen::setCurrentPlayingView(screen);
        for (std::size_t at = 0; at < bytes.size(); at += readSize) {
            // The last slice is shorter: count is what remains after at, so the loop never reads
            // past the end of bytes.
            const auto count = std::min(readSize, bytes.size() - at);
            engine->takeIcyBytes(reinterpret_cast<const std::uint8_t*>(bytes.data() + at), count);
        }
        // Closes the track file first, so fileOf reads back everything that was written.
        engine->closewritefile(*track);
        // The file must hold the audio alone: every header and metadata byte is stripped, whatever
        // the read size.
        EXPECT_TRUE(fileOf(*track) == stream.audio);
        // The length must come out the same for each read size.
        EXPECT_EQ(track->length, 7372800);
        // With an odd count of blocks the last title is the first one, and its apostrophe is
        // expected to be dropped.
        EXPECT_EQ(track->artist.get(), blocks % 2 ? "Its One" : "Two");
        EXPECT_EQ(screen->indexesOf(PlayerEventMetadata).size(), blocks);
        // Buffered is reported once, for the track at index 0, not once per read.
        EXPECT_EQ(screen->indexesOf(PlayerEventTrackBuffered), std::vector<int>{0});
    }
}

TEST_F(ShoutcastTest, ZeroMetadataLengthsAndInvalidTitlesLeaveAudioAndArtistAlone) {
    // Whole intervals, each followed by a zero length; then one more interval and a title that is
    // no UTF-8.
    const IcyServer::Stream stream{.audio = tone("440").substr(0, 5 * 4000), .metaint = 4000, .titles = {}};
    // The 4000 'x' bytes fill exactly one metaint interval, so they count as audio; the block
    // after them carries the title that is no UTF-8.
    const std::string bytes = "ICY 200 OK\r\nicy-metaint: 4000\r\n\r\n" + IcyServer::interleave(stream) +
                              std::string(4000, 'x') + IcyServer::metadataBlock("\xff\xfe bad");
    const auto list = streamList("http://radio.example/");
    const auto track = list->trackAt(0);
    track->artist = "Before";
    player->tracklist = list;
    info().writeTrack = track;
    player->takeIcyBytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    player->closewritefile(*track);
    // Zero-length blocks add nothing to the file; only the tone's audio and the 4000 filler bytes
    // remain.
    EXPECT_TRUE(fileOf(*track) == stream.audio + std::string(4000, 'x'));
    // Neither the zero lengths nor the bad title may overwrite the artist set before.
    EXPECT_EQ(track->artist.get(), "Before");
    // One metadata event is expected in all, although six blocks follow the intervals.
    EXPECT_EQ(screen->indexesOf(PlayerEventMetadata).size(), 1u);
}

TEST_F(ShoutcastTest, IcyStreamPlaysWithItsTitlesAndSendsTheRadioHeaders) {
    IcyServer server({.audio = tone("440"), .metaint = 8192, .titles = {"First", "Second"}});
    const auto list = streamList(server.url());
    player->startStream(list, Player::kTypeShoutcast);
    const auto track = list->trackAt(0);
    // Whole before playback: a stream shorter than the resume margin that ran dry would stay dry.
    ASSERT_TRUE(waitFor([&] { return track->current == static_cast<std::int64_t>(tone("440").size()); }));
    ASSERT_TRUE(renderUntil(sound, *player, [&] { return recentLevel(sound, 440) > 0.2; }));
    // Same parity rule as in the first test: an odd block count leaves the first title as the
    // artist.
    const std::size_t blocks = tone("440").size() / 8192;
    EXPECT_EQ(track->artist.get(), blocks % 2 ? "First" : "Second");
    ASSERT_FALSE(server.requests().empty());
    // The first request must ask the server for interleaved metadata.
    EXPECT_THAT(server.requests()[0], HasSubstr("\r\nIcy-MetaData: 1"));
    EXPECT_THAT(server.requests()[0], HasSubstr("\r\nUser-Agent: WinampMPEG/5.35\r\n"));
    player->stopStream();
    // Stopping a Shoutcast stream ends with exactly one shoutcastComplete call on the screen.
    ASSERT_TRUE(waitFor([&] { return screen->calls("shoutcastComplete") == 1; }));
}

TEST_F(ShoutcastTest, AacPlusStreamPlaysItsAdtsFrames) {
    ScratchFolder folder;
    testkit::makeAdts(folder.path() / "tone.aac", {.tones = {{660, 6.0}}}, 64);
    const std::string audio = testkit::readBytes(folder.path() / "tone.aac");
    // An AAC+ content type with metadata every 4096 bytes; the engine has to recognize the ADTS
    // frames between the blocks.
    IcyServer server({.audio = audio, .contentType = "audio/aacp", .metaint = 4096, .bitrate = 64});
    const auto list = streamList(server.url());
    player->startStream(list, Player::kTypeShoutcast);
    const auto track = list->trackAt(0);
    ASSERT_TRUE(waitFor([&] { return track->current == static_cast<std::int64_t>(audio.size()); }));
    ASSERT_TRUE(renderUntil(sound, *player, [&] { return recentLevel(sound, 660) > 0.2; }));
    // bAdts records that the stream was taken as ADTS frames.
    EXPECT_TRUE(info().bAdts);
    player->closewritefile(*track);
    // The file holds the ADTS bytes exactly, with every metadata block removed.
    EXPECT_TRUE(fileOf(*track) == audio);
}

// A live stream that ran dry plays on once 12 seconds are ahead again, not before.
TEST_F(ShoutcastTest, AStreamThatRanDryPlaysOnOnceTwelveSecondsAreAhead) {
    const std::string& audio = tone("440 long");
    // Five seconds of bytes: kKbps times 128 bytes per second.
    const int fiveSeconds = 5 * 128 * kKbps;
    // With metaint equal to five seconds and heldAfterEachTitle, the server stops after each
    // five-second block and its title until releaseNext.
    IcyServer server({.audio = audio, .metaint = fiveSeconds, .bitrate = kKbps, .heldAfterEachTitle = true});
    const auto list = streamList(server.url());
    player->startStream(list, Player::kTypeShoutcast);
    const auto track = list->trackAt(0);
    ASSERT_TRUE(renderUntil(sound, *player, [&] { return screen->calls("onStarving") > 0; },
                            [&] { return info().bStarving.load(); }));
    ASSERT_TRUE(testkit::firstNonSilentFrame(sound.mono())) << "the first five seconds played";

    // Releases one more block and waits until the file holds that many seconds; seconds / 5 is
    // integer division, so releaseUpTo(12) would still mean two blocks, and the total is capped at
    // the tone's size.
    const auto releaseUpTo = [&](int seconds) {
        server.releaseNext();
        const auto bytes = std::min<std::int64_t>(seconds / 5 * fiveSeconds, static_cast<std::int64_t>(audio.size()));
        return waitFor([&] { return track->current == bytes; });
    };
    ASSERT_TRUE(releaseUpTo(10));
    ASSERT_TRUE(releaseUpTo(15));
    // About five seconds were played before the stream ran dry, so 15 seconds received leave
    // roughly ten ahead, below the twelve needed.
    EXPECT_TRUE(info().bStarving) << "ten seconds ahead are not enough";
    EXPECT_EQ(screen->calls("onBuffered"), 0);
    ASSERT_TRUE(releaseUpTo(20));
    // At 20 seconds received about fifteen are ahead, so buffered is reported exactly once.
    ASSERT_TRUE(waitFor([&] { return screen->calls("onBuffered") == 1; }));
    // Clears the captured sound, so the level check only sees audio rendered after the recovery.
    sound.clear();
    ASSERT_TRUE(renderUntil(sound, *player, [&] { return recentLevel(sound, 440) > 0.2; }));
}

TEST_F(ShoutcastTest, HttpHeadsNoMetadataReconnectsAndEarlyClosesAllReachTheFile) {
    // Each case is one server setup; expected is only a prefix of the file, since the engine may
    // write more before it stops.
    struct Case {
        const char* name;
        IcyServer::Stream stream;
        std::string expected;  // the start of the file
    };
    const std::string& audio = tone("440");
    // Each connection of the last case gives its first 10000 body bytes: audio, one title, audio.
    const std::string perConnection = audio.substr(0, 10000 - IcyServer::metadataBlock("First Song").size());
    const std::vector<Case> cases = {
        {"http head", {.audio = audio, .metaint = 8192, .icyHead = false}, audio},
        {"no metaint", {.audio = audio, .metaint = 0}, audio},
        {"closed before the head", {.audio = audio, .metaint = 8192, .closeBeforeHeadTimes = 2}, audio},
        {"reconnect", {.audio = audio, .metaint = 8192, .closeAfter = 10000}, perConnection + perConnection},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh server and engine for each case, running with quickTiming.
        IcyServer server(c.stream);
        auto engine = Player::init();
        engine->timing = quickTiming();
        const auto list = streamList(server.url());
        const auto track = list->trackAt(0);
        // &c - cases.data() is the case index, 0 to 3, giving each case its own guidSong.
        track->guidSong = std::string("icy-") + std::to_string(&c - cases.data());
        engine->startStream(list, Player::kTypeShoutcast);
        // Waits only until at least the expected prefix has arrived.
        EXPECT_TRUE(waitFor([&] { return track->current >= static_cast<std::int64_t>(c.expected.size()); }));
        engine->stopStream();
        // The done flag must be set before the file is read back.
        ASSERT_TRUE(waitFor([&] { return engine->info().bStreamDone.load(); }));
        const std::string file = fileOf(*track);
        // In the reconnect case the second connection sends the stream again from its first byte,
        // so the expected file holds the same audio twice.
        EXPECT_TRUE(file.substr(0, c.expected.size()) == c.expected) << file.size();
    }
}

// A station that never stops sending fills its file up to the bound and no further, and is not
// asked for more: playback goes on from what the file holds.
TEST_F(ShoutcastTest, AnEndlessStreamFillsItsFileOnlyUpToItsBound) {
    // metaint 0 sends plain audio with no metadata blocks, and endless keeps it coming.
    IcyServer radio({.audio = tone("440"), .metaint = 0, .endless = true});
    testkit::LogCapture log(0);
    // Two seconds at the stream's 128 kbit/s.
    player->limits.trackFileSeconds = 2;
    // 2 × 128 × 128 = 32768 bytes, the most the file may hold.
    constexpr std::int64_t kBound = 2 * 128 * 128;
    const auto list = streamList(radio.url());
    player->startStream(list, Player::kTypeShoutcast);
    // The engine logs when the bound is reached.
    ASSERT_TRUE(waitFor([&] { return log.contains("no more is fetched"); }));
    // After that it closes its connection rather than keep reading past the bound.
    ASSERT_TRUE(waitFor([&] { return radio.openConnections() == 0; }));
    const auto track = list->trackAt(0);
    EXPECT_EQ(track->current, kBound);
    EXPECT_EQ(std::int64_t(fileOf(*track).size()), kBound);
    // The server sent more than the bound, so the file stopped at its limit and not at the end of
    // the data.
    EXPECT_GT(radio.bytesSent(), std::size_t(kBound));
    // No reconnect follows once the bound is reached.
    EXPECT_EQ(radio.connections(), 1);
}

// Connections that fail at once are tried again after growing waits, a bounded number of times;
// then the screen hears that the connection is lost, and the stream ends.
TEST_F(ShoutcastTest, AStationThatKeepsFailingIsTriedAFewTimesThenGivenUp) {
    // 1000 closes before the head outlast any number of tries used here, so every connection
    // fails.
    IcyServer radio({.audio = tone("440"), .closeBeforeHeadTimes = 1000});
    player->timing.reconnectTries = 4;
    player->startStream(streamList(radio.url()), Player::kTypeShoutcast);
    ASSERT_TRUE(waitFor([&] { return screen->calls("shoutcastComplete") == 1; }));
    // Four tries give five connections in all.
    EXPECT_EQ(radio.connections(), 5) << "the first connection and four more";
    EXPECT_EQ(screen->calls("onCantConnect"), 1);
}

// A disk short of free space takes no audio: each connection ends at its first audio, and after
// the tries the station is given up; nothing was written.
TEST_F(ShoutcastTest, NothingIsWrittenWhileTheDiskIsShortOfSpace) {
    IcyServer radio({.audio = tone("440"), .metaint = 0});
    testkit::LogCapture log(0);
    // No disk can report this much free space, so every audio write is refused.
    player->limits.minFreeBytes = std::numeric_limits<std::int64_t>::max();
    player->timing.reconnectTries = 2;
    const auto list = streamList(radio.url());
    player->startStream(list, Player::kTypeShoutcast);
    ASSERT_TRUE(waitFor([&] { return screen->calls("shoutcastComplete") == 1; }));
    EXPECT_EQ(list->trackAt(0)->current, 0);
    // reconnectTries 2 gives three connections, each ending at its first audio.
    EXPECT_EQ(radio.connections(), 3);
    EXPECT_EQ(screen->calls("onCantConnect"), 1);
    // The refused write is logged.
    EXPECT_TRUE(log.contains("track file not written"));
}

}  // namespace
