/*
 * Tests how the player reads the answer heads of the streaming server. First come the static
 * helpers: getHeaderValue finds a header by its whole line name, getHeaderValueInt turns it into a
 * number, and statusOf reads the status code. TrackHeadersTest then drives parsesrResponse on a
 * player that is never started. SetUp hands that player a tracklist with one write track and sets
 * its indexes by hand, and a RecordingScreen, set as the current playing view, records the events
 * and failures the parse raises. Each test feeds one or more heads and checks the write track, the
 * tracklist and the player's write state.
 */
#include "player/EngineHarness.h"

#include "player/engine/Player.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace enginetest;

namespace {

TEST(TrackHeaderValue, MatchesWholeLineNamesIgnoringCaseFirstOccurrence) {
    struct Case {
        std::string head;
        std::string key;
        std::optional<std::string> value;
    };
    // The cases give the rules. The key matches regardless of case and only as a line's name. The
    // value is trimmed, the first of repeated lines wins, and a line without CRLF or holding only
    // blanks gives no value.
    const std::vector<Case> cases = {
        {"HTTP/1.1 200 OK\r\nsr_title:  Blue  \r\n", "SR_TITLE:", "Blue"},
        {"HTTP/1.1 200 OK\r\nsr_title: One\r\nsr_title: Two\r\n", "sr_title:", "One"},
        {"HTTP/1.1 200 OK\r\nsr_title: no line end", "sr_title:", std::nullopt},
        {"HTTP/1.1 200 OK\r\nsr_title:   \r\n", "sr_title:", std::nullopt},
        {"HTTP/1.1 200 OK\r\nsr_artist: x\r\n", "sr_title:", std::nullopt},
        // Only at line starts: inside another header's value or name it is not that header.
        {"HTTP/1.1 200 OK\r\nContent-Location: /a\r\n", "Location:", std::nullopt},
        {"HTTP/1.1 200 OK\r\nsr_title: Location: /a\r\nLocation: /b\r\n", "Location:", "/b"},
    };
    for (const auto& c : cases) EXPECT_EQ(Player::getHeaderValue(c.head, c.key), c.value) << c.head;
}

TEST(TrackHeaderValue, IntegersAreZeroWhenMissingAndUnknownWhenNegative) {
    const std::string head = "HTTP/1.1 200 OK\r\nsr_length: 4096\r\nsr_syncbyte: -1\r\nsr_title: x\r\n";
    // A present number is returned as is and a negative one becomes kUnknownLength. A header that
    // is missing or not numeric gives 0, and srn_length does not match sr_length.
    EXPECT_EQ(Player::getHeaderValueInt(head, "sr_length:"), 4096);
    EXPECT_EQ(Player::getHeaderValueInt(head, "sr_syncbyte:"), Player::kUnknownLength);
    EXPECT_EQ(Player::getHeaderValueInt(head, "sr_title:"), 0);
    EXPECT_EQ(Player::getHeaderValueInt(head, "srn_length:"), 0);
    // The code comes only from the code field of an HTTP status line. A number in the reason
    // phrase is ignored and a status line that isn't HTTP gives 0.
    EXPECT_EQ(Player::statusOf("HTTP/1.1 404 Not Found\r\n"), 404);
    EXPECT_EQ(Player::statusOf("HTTP/1.1 200 Room 404 \r\n"), 200);
    EXPECT_EQ(Player::statusOf("ICY 200 OK\r\n"), 0);
}

// parsesrResponse against an engine that is not started: the write track and the list are set
// by hand, the events reach a recording screen.
class TrackHeadersTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The reset comes before init so the player picks up the temporary documents folder.
        Player::resetDirectoriesForTests();
        player = Player::init();
        PlayerScreen::setCurrentPlayingView(screen);
        list->stationid = kStation;
        list->station = "Loopback FM";
        list->appendChild(first);
        // offset = current = 1000 means nothing is downloaded yet for the first track; announced
        // tracks are positioned from this offset.
        first->offset = first->current = 1000;
        first->bitrate = kKbps;
        first->mediaurl = "http://tracks.example/station";
        player->tracklist = list;
        player->info().writeTrack = first;
        player->info().writeIndex = 0;
        player->info().readIndex = 0;
    }
    void TearDown() override {
        // Pumps the run loop so events a test posted are handled while the recording screen is
        // still the current view.
        platform::RunLoop::pump(0);
        PlayerScreen::setCurrentPlayingView(nullptr);
    }

    testkit::TempDocuments docs;
    std::shared_ptr<RecordingScreen> screen = std::make_shared<RecordingScreen>();
    std::shared_ptr<Player> player;
    std::shared_ptr<XMLTracklist> list = std::make_shared<XMLTracklist>();
    std::shared_ptr<XMLTrack> first = std::make_shared<XMLTrack>();
};

TEST_F(TrackHeadersTest, FirstAnswerFillsTheTrackAndAnnouncesTheNext) {
    // The sr_ headers describe the track being written; the srn_ headers announce the next track,
    // which is appended to the list.
    player->parsesrResponse(
        "HTTP/1.1 206 Partial Content\r\nContent-Type: audio/mpeg\r\nContent-Range: bytes 1000-99303/5000000\r\n"
        "sr_mflid: m1\r\nsr_cacheid: c1\r\nsr_artist: Ann\r\nsr_title: Song\r\nsr_length: 64000\r\n"
        "sr_syncbyte: -5\r\nsrn_mflid: m2\r\nsrn_cacheid: c2\r\nsrn_metadata: Jingle\r\nsrn_length: -1\r\n"
        "srn_syncbyte: 17\r\n\r\n");
    EXPECT_EQ(first->guidIndex.get(), "m1");
    EXPECT_EQ(first->guidSong.get(), "c1");
    EXPECT_EQ(first->artist.get(), "Ann");
    EXPECT_EQ(first->length, 64000);
    // A negative sr_syncbyte leaves the track unsynced, while srn_syncbyte 17 marks the next track
    // synced at 17.
    EXPECT_FALSE(first->synced);
    EXPECT_EQ(first->mediatype.get(), "audio/mpeg");
    EXPECT_EQ(list->stopGuid.get(), "m1");

    const auto next = list->trackAt(1);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->guidIndex.get(), "m2");
    // The next track begins where this one ends: 1000 (offset) + 64000 (sr_length).
    EXPECT_EQ(next->offset, 1000 + 64000);
    EXPECT_EQ(next->current, next->offset);
    EXPECT_EQ(next->length, Player::kUnknownLength);
    EXPECT_TRUE(next->synced);
    EXPECT_EQ(next->syncoff, 17);
    // Metadata only: the station names the artist.
    EXPECT_EQ(next->artist.get(), "Loopback FM");
    EXPECT_EQ(next->title.get(), "Jingle");
    EXPECT_EQ(next->mediaurl.get(), first->mediaurl.get());
    EXPECT_EQ(screen->indexesOf(PlayerEventTrackInserted), std::vector<int>{0});

    // The same announcement again inserts nothing.
    player->parsesrResponse("HTTP/1.1 206 Partial Content\r\nsr_mflid: m1\r\nsrn_mflid: m2\r\n\r\n");
    EXPECT_EQ(list->tracks().size(), 2u);
}

TEST_F(TrackHeadersTest, LengthComesFromTheRangeTotalWhenTheServerGivesNoOther) {
    // guidIndex is already m1, so no sr_mflid is needed. There is no sr_length, so the total after
    // the slash in Content-Range, 5000000, becomes the length and Content-Length's 98304 does not.
    first->guidIndex = "m1";  // answered before
    player->parsesrResponse("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-98303/5000000\r\n"
                            "Content-Length: 98304\r\n\r\n");
    EXPECT_EQ(first->length, 5000000);
}

TEST_F(TrackHeadersTest, NotFoundOnlyFromTheStatusAndFailuresReachTheScreen) {
    // "404" in a header value must not mark the track not found; only the 404 status does, and
    // that head still fills the title.
    player->parsesrResponse("HTTP/1.1 200 OK\r\nsr_title: Room 404 \r\n\r\n");
    EXPECT_FALSE(first->notfound);
    player->parsesrResponse("HTTP/1.1 404 Not Found\r\nsr_title: x\r\n\r\n");
    EXPECT_TRUE(first->notfound);
    EXPECT_EQ(first->title.get(), "Room 404");

    player->parsesrResponse("HTTP/1.1 200 OK\r\nsr_fail: Station off the air\r\n\r\n");
    // The failure reaches the screen asynchronously, so the test waits for onFail.
    ASSERT_TRUE(waitFor([&] { return screen->calls("onFail") == 1; }));
    EXPECT_EQ(screen->failure(), "Station off the air");
}

TEST_F(TrackHeadersTest, PodcastRedirectsAndRefusedRanges) {
    list->podcasting = true;
    // A redirect with an HTML body sets redirect and redirecting but not the length, since its
    // Content-Length of 300 belongs to that page.
    player->parsesrResponse("HTTP/1.1 302 Found\r\nContent-Type: text/html\r\nContent-Length: 300\r\n"
                            "Location: http://files.example/a.mp3\r\n\r\n");
    EXPECT_EQ(first->redirect.get(), "http://files.example/a.mp3");
    EXPECT_TRUE(first->redirecting);
    EXPECT_EQ(first->length, 0);

    const auto second = std::make_shared<XMLTrack>();
    list->appendChild(second);
    player->info().writeTrack = second;
    // A Location with the file scheme is not taken as a redirect.
    player->parsesrResponse("HTTP/1.1 302 Found\r\nContent-Type: audio/mpeg\r\nContent-Length: 7000\r\n"
                            "Location: file:///etc/passwd\r\n\r\n");
    EXPECT_EQ(second->redirect.get(), "");
    EXPECT_FALSE(second->redirecting);

    // The 416 status marks the current write track, the second one, as unsupported.
    player->parsesrResponse("HTTP/1.1 416 Range Not Satisfiable\r\n\r\n");
    EXPECT_TRUE(second->unsupported);
}

TEST_F(TrackHeadersTest, TrackChangeToTheAnnouncedTrackOrToAnUnknownOne) {
    first->guidIndex = "m1";
    first->length = 50000;
    first->current = 1000 + 3000;
    const auto second = std::make_shared<XMLTrack>();
    second->guidIndex = "m2";
    list->appendChild(second);

    // m2 is the track that follows, so the first is closed with length current − offset = 4000 −
    // 1000 = 3000 instead of the 50000 it claimed. It is then marked cached and writing moves to
    // the second.
    player->parsesrResponse("HTTP/1.1 206 Partial Content\r\nsr_mflid: m2\r\n\r\n");
    EXPECT_EQ(first->length, 3000);
    EXPECT_TRUE(first->cached);
    EXPECT_EQ(player->info().writeTrack.get(), second);
    EXPECT_EQ(screen->indexesOf(PlayerEventTrackDownloaded), std::vector<int>{0});

    // Nothing announced after the second: the station went elsewhere.
    player->info().writeIndex = 1;
    second->offset = second->current = 4000;
    second->current = 4500;
    // m9 is not the track after the second, so the second is cut at 4500 − 4000 = 500. A new track
    // is appended at index 2 from byte 4500, and writing and a pending restart both move to it.
    player->parsesrResponse("HTTP/1.1 206 Partial Content\r\nsr_mflid: m9\r\n\r\n");
    ASSERT_EQ(list->tracks().size(), 3u);
    EXPECT_EQ(second->length, 500);
    const auto added = list->trackAt(2);
    EXPECT_EQ(player->info().writeTrack.get(), added);
    EXPECT_EQ(added->offset, 4500);
    EXPECT_EQ(player->info().writeIndex, 2);
    EXPECT_EQ(player->info().pendingRestart, 2);
    EXPECT_EQ(screen->indexesOf(PlayerEventTrackInserted), std::vector<int>{2});
}

TEST_F(TrackHeadersTest, RecordingEndsAtItsTerminatingTrack) {
    list->recording = true;
    list->stopGuid = "m1";
    first->guidIndex = "m5";
    // srn_mflid equals stopGuid, so the current track is marked terminating and the announced
    // track is not appended.
    player->parsesrResponse("HTTP/1.1 206 Partial Content\r\nsr_mflid: m5\r\nsrn_mflid: m1\r\n\r\n");
    EXPECT_TRUE(first->terminating);
    EXPECT_EQ(list->tracks().size(), 1u);

    // The next answer names another track after the terminating one, so recording ends: the list
    // and the write track are dropped and nothing is appended.
    player->parsesrResponse("HTTP/1.1 206 Partial Content\r\nsr_mflid: m6\r\n\r\n");
    EXPECT_EQ(screen->indexesOf(PlayerEventRecordingEnded), std::vector<int>{0});
    EXPECT_FALSE(list->recording);
    EXPECT_EQ(player->tracklist.get(), nullptr);
    EXPECT_EQ(player->info().writeTrack.get(), nullptr);
    EXPECT_EQ(list->tracks().size(), 1u);
}

}  // namespace
