// The saved tracklists with real track files under a temporary Documents folder: which lists a
// stop keeps, the archive a later screen reads back, track expiry and what deleting removes.
#include "player/screen/PlayingView.h"

#include "platform/io/Files.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/WallClock.h"
#include "player/engine/Player.h"
#include "player/records/XMLTrack.h"
#include "player/records/XMLTracklist.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The clock is pinned to this value in the fixture's constructor. Every track and list made with
// the default timecode therefore has age zero, and the ages in VerifyTrack come out to the exact
// hour.
constexpr double kNow = 400000000.0;  // seconds since the reference date
constexpr double kHour = 3600.0;

class PlayingViewTracklistsTest : public ::testing::Test {
protected:
    // Pinning happens per test, before any screen exists, so the screen's expiry decisions and the
    // kNow stamps of the helpers agree. ReadingDropsExpiredTracksAndListsLeftEmpty later moves it
    // on by 25 hours.
    PlayingViewTracklistsTest() { platform::WallClock::setForTests(kNow); }

    void TearDown() override {
        // Release the clock first, then reset the screen's shared state so the next test's first
        // screen reads the archive again, and only then finish the temporary Documents folder.
        platform::WallClock::releaseForTests();
        PlayingView::resetForTests();
        documents.finishWork();
    }

    // A screen of a new process: the first one reads the archive.
    std::shared_ptr<PlayingView> newProcessScreen() {
        // Clearing shared state before init makes each call behave as a new process. A second
        // screen in one test then sees only what the previous one left on disk, in the archive and
        // the station folders.
        PlayingView::resetForTests();
        PlayingView::Environment environment;
        environment.tablet = false;
        environment.orientation = [] { return 1; };
        // Orientation and text measurement are fixed stubs, since these tests look at tracklists
        // and files, not at layout.
        environment.measureBoldText = [](const std::string&, double) { return platform::ui::Size{10, 10}; };
        return PlayingView::init(environment);
    }

    fs::path stationFolder(int stationid) const {
        // Documents/<listener folder>/<stationid>, e.g. .../11 for station 11. The tests expect
        // replacing a station and deleting a last track to remove this whole folder.
        return documents.documents() / Player::kListenerFolder / std::to_string(stationid);
    }

    // A track whose audio (and cover) files exist, stored as the engine stores them.
    std::shared_ptr<XMLTrack> storedTrack(int stationid, const std::string& guid) {
        auto track = std::make_shared<XMLTrack>();
        track->stationid = stationid;
        track->guidIndex = guid;
        track->guidSong = guid;
        track->timecode = kNow;
        // -1 for both limits means the track never expires, by days or by plays, as the "kept for
        // ever" and "plays unlimited" cases of VerifyTrack show.
        track->expdays = -1;
        track->expplays = -1;
        // basefile and basealbum are paths relative to Documents that start with '/', e.g.
        // '/<listener>/11/s11t0' and '/<listener>/11/s11t0.x'. filename and albumfile are the
        // absolute paths built from them.
        const std::string folder = std::string("/") + Player::kListenerFolder + "/" + std::to_string(stationid) + "/";
        track->basefile = folder + guid;
        track->filename = documents.documents().string() + "/" + track->basefile.get();
        track->basealbum = folder + guid + ".x";
        track->albumfile = documents.documents().string() + "/" + track->basealbum.get();
        // Real content is written so that exists() and the screen's own file checks see the files.
        // A failed write fails the test, but the track is still returned.
        EXPECT_TRUE(platform::Files::writeAtomic(track->filename.get(), "audio of " + guid));
        EXPECT_TRUE(platform::Files::writeAtomic(track->albumfile.get(), "cover of " + guid));
        return track;
    }

    // Track ids follow 's<station>t<index>', so storedStation(22, 3) makes s22t0 to s22t2. The
    // timecode parameter lets StopSortsTheListOldestFirst make one list an hour older.
    std::shared_ptr<XMLTracklist> storedStation(int stationid, int trackCount, double timecode = kNow) {
        auto list = std::make_shared<XMLTracklist>();
        list->stationid = stationid;
        list->timecode = timecode;
        list->skycasting = true;
        for (int i = 0; i < trackCount; ++i) {
            list->appendChild(storedTrack(stationid, "s" + std::to_string(stationid) + "t" + std::to_string(i)));
        }
        return list;
    }

    static bool exists(const std::string& path) {
        std::error_code error;
        // The error_code overload returns false instead of throwing when the path cannot be
        // checked.
        return fs::exists(path, error);
    }

    // The archive of kept lists that a new process's first screen reads back.
    fs::path archive() const { return documents.documents() / "recordings.dat"; }

    testkit::TempDocuments documents;
};

TEST_F(PlayingViewTracklistsTest, StopKeepsOneStationAndTheNextScreenResumesIt) {
    auto screen = newProcessScreen();
    const auto first = storedStation(11, 2);
    // Set so the test can see handleStop clear it.
    first->recording = true;
    screen->handleStop(first);
    EXPECT_FALSE(first->recording);
    screen->handleStop(first);  // the same list twice stays one entry
    ASSERT_EQ(screen->allTracklists.size(), 1u);

    const auto second = storedStation(22, 3);
    // startindex 1 and the byte offset of track 1 are what the archive must carry for the next
    // screen to resume in the middle of the second track.
    second->startindex = 1;
    second->trackAt(1)->roffset = 4096;
    screen->handleStop(second);
    // Still one entry: a second plain station replaces the first instead of joining it.
    ASSERT_EQ(screen->allTracklists.size(), 1u);
    EXPECT_EQ(screen->allTracklists.front(), second);
    EXPECT_FALSE(exists(stationFolder(11))) << "the replaced station's files go with it";
    for (const auto& track : first->tracks()) EXPECT_FALSE(exists(track->filename));

    // A new process, so this list comes only from recordings.dat, not from the objects above.
    auto later = newProcessScreen();
    ASSERT_EQ(later->allTracklists.size(), 1u);
    const auto& resumed = later->allTracklists.front();
    EXPECT_EQ(resumed->stationid, 22);
    EXPECT_FALSE(resumed->offline);
    ASSERT_EQ(resumed->childCount(), 3u);
    for (int i = 0; i < 3; ++i) {
        const auto track = resumed->trackAt(i);
        // Only the track at startindex is marked resuming.
        EXPECT_EQ(track->resuming, i == 1) << i;
        // The archived relative paths are rebuilt into the same absolute files, so the kept audio
        // and covers are found again.
        EXPECT_EQ(track->filename.get(), second->trackAt(i)->filename.get());
        EXPECT_EQ(track->albumfile.get(), second->trackAt(i)->albumfile.get());
        EXPECT_TRUE(exists(track->filename));
    }
    EXPECT_EQ(resumed->trackAt(1)->roffset, 4096);
    EXPECT_EQ(later->iResume, 22) << "the next start of the station resumes what the stop kept";
}

TEST_F(PlayingViewTracklistsTest, WhichListsArePersisted) {
    struct Case {
        const char* name;
        void (*mark)(XMLTracklist&);
        bool keptOnce;
        bool keptTwice;
    };
    // keptTwice false means the second call returns something other than the list. The size check
    // shows that no second entry was added either way.
    const Case cases[] = {
        {"station", [](XMLTracklist&) {}, true, true},
        {"podcast", [](XMLTracklist& list) { list.podcasting = true; }, true, false},
        {"video", [](XMLTracklist& list) { list.video = true; }, true, false},
        {"shuffled", [](XMLTracklist& list) { list.shuffled = true; }, false, false},
        {"users", [](XMLTracklist& list) { list.users = true; }, false, false},
    };
    for (const Case& c : cases) {
        auto screen = newProcessScreen();
        // The new screen may have read lists from the archive written in the previous case.
        // Clearing makes the size check count only this case's list.
        screen->allTracklists.clear();
        const auto list = storedStation(7, 1);
        c.mark(*list);
        EXPECT_EQ(screen->persistTracklist(list) == list, c.keptOnce) << c.name;
        EXPECT_EQ(screen->persistTracklist(list) == list, c.keptTwice) << c.name;
        EXPECT_EQ(screen->allTracklists.size(), c.keptOnce ? 1u : 0u) << c.name;
        // Keeping or refusing a list deletes none of its track files here.
        EXPECT_TRUE(exists(list->trackAt(0)->filename)) << c.name;
    }
    auto screen = newProcessScreen();
    // A null list is refused with null.
    EXPECT_EQ(screen->persistTracklist(nullptr), nullptr);
}

TEST_F(PlayingViewTracklistsTest, VerifyTrack) {
    auto screen = newProcessScreen();
    struct Case {
        const char* name;
        double ageHours;
        int expdays;
        int expplays;
        int numplay;
        bool fileThere;
        bool valid;
    };
    // 47 hours lies within 2 days (172,800 s) and 48 hours reaches it, so the age limit is hit by
    // 48 hours. For plays, 2 of 3 is valid and 3 of 3 is not. A missing file fails even with no
    // limits.
    const Case cases[] = {
        {"47 h of 2 days", 47, 2, -1, 0, true, true},
        {"48 h of 2 days", 48, 2, -1, 0, true, false},
        {"kept for ever", 24 * 365, -1, -1, 0, true, true},
        {"plays unlimited", 1, 2, -1, 1000, true, true},
        {"plays left", 1, 2, 3, 2, true, true},
        {"plays used up", 1, 2, 3, 3, true, false},
        {"file missing", 0, -1, -1, 0, false, false},
    };
    for (const Case& c : cases) {
        // Each case writes the files afresh under the same guid, so removing the file in the last
        // case touches no earlier case.
        const auto track = storedTrack(5, "verify");
        // e.g. 48 hours puts the timecode 172,800 s before kNow.
        track->timecode = kNow - c.ageHours * kHour;
        track->expdays = c.expdays;
        track->expplays = c.expplays;
        track->numplay = c.numplay;
        if (!c.fileThere) fs::remove(track->filename.get());
        EXPECT_EQ(screen->verifyTrack(*track), c.valid) << c.name;
    }
}

TEST_F(PlayingViewTracklistsTest, DeletingTheOnlyTrackRemovesListAndFolderButNotTheArchive) {
    auto screen = newProcessScreen();
    const auto list = storedStation(33, 1);
    screen->handleStop(list);
    // The stop wrote the archive. Deleting the list's last track below must leave it, unlike
    // deleteTracklist when no list is left.
    ASSERT_TRUE(exists(archive()));
    const auto track = list->trackAt(0);

    screen->deleteTrack(track);
    EXPECT_TRUE(screen->allTracklists.empty());
    EXPECT_FALSE(exists(stationFolder(33)));
    EXPECT_FALSE(exists(track->filename));
    EXPECT_TRUE(exists(archive()));
}

// The file a track plays from decides, not its track id: the server reuses cache ids across the
// station's lists, and tracks without an id are not one file.
TEST_F(PlayingViewTracklistsTest, DeletingATrackKeepsOnlyFilesAnotherTrackPlaysFrom) {
    struct Case {
        const char* name;
        const char* keptTrackId;
        const char* expiredTrackId;
        bool sameCacheId;
    };
    const Case cases[] = {
        {"one cache id, other track ids", "m1", "m2", true},
        {"one track id, other cache ids", "m1", "m1", false},
        {"no track ids, other cache ids", "", "", false},
    };
    for (const Case& c : cases) {
        auto screen = newProcessScreen();
        const auto kept = storedStation(77, 1);
        const auto expired = storedStation(78, 1);
        // Built as station 78 so its files lie in folder 78, then moved to 77. The two lists share
        // a station id but, unless the case says so, not a file.
        expired->stationid = 77;
        const auto keptTrack = kept->trackAt(0);
        const auto expiredTrack = expired->trackAt(0);
        keptTrack->guidIndex = c.keptTrackId;
        expiredTrack->guidIndex = c.expiredTrackId;
        expiredTrack->stationid = 77;
        // In the shared-cache-id case, the expired track now plays from the kept track's audio
        // file.
        if (c.sameCacheId) {
            expiredTrack->guidSong = keptTrack->guidSong.get();
            expiredTrack->filename = keptTrack->filename.get();
        }
        // Only the kept list is stopped and so kept. The expired one is merely current when it is
        // deleted.
        screen->handleStop(kept);
        screen->currentTracklist = expired;

        screen->deleteTracklist(expired);
        EXPECT_TRUE(exists(keptTrack->filename)) << c.name;
        // The kept track's file still exists, so it still verifies.
        EXPECT_TRUE(screen->verifyTrack(*keptTrack)) << c.name;
        EXPECT_TRUE(exists(stationFolder(77))) << c.name << ": the kept list's folder stays";
        if (!c.sameCacheId) {
            EXPECT_FALSE(exists(expiredTrack->filename)) << c.name << ": nothing left behind";
        }
        // With nothing kept or current, the kept list is deleted too before the next case starts.
        screen->currentTracklist = nullptr;
        screen->allTracklists.clear();
        screen->deleteTracklist(kept);
    }
}

TEST_F(PlayingViewTracklistsTest, DeletingATracklistRemovesItsFilesAndTheArchiveWhenNoneIsLeft) {
    auto screen = newProcessScreen();
    const auto list = storedStation(44, 3);
    // Two tracks of one file (one cache id): it goes only with the last of them.
    list->trackAt(1)->guidSong = list->trackAt(2)->guidSong.get();
    list->trackAt(1)->filename = list->trackAt(2)->filename.get();
    // Track 0 is cached with 30 seconds. Deleting the list takes those from mCurSeconds: 100 - 30
    // = 70 below.
    list->trackAt(0)->cached = true;
    list->trackAt(0)->seconds = 30;
    screen->mCurSeconds = 100;
    screen->handleStop(list);
    const auto shared = list->trackAt(2);

    // Deleting one of the two tracks that share a file leaves the file for the other and shortens
    // the list from 3 tracks to 2.
    screen->deleteTrack(shared);
    EXPECT_TRUE(exists(shared->filename)) << "another track still plays from it";
    EXPECT_EQ(list->childCount(), 2u);

    // With no kept list left, deleting this one must also remove the station folder and the
    // archive.
    screen->allTracklists.clear();
    screen->deleteTracklist(list);
    EXPECT_EQ(screen->mCurSeconds, 70);
    EXPECT_FALSE(exists(stationFolder(44)));
    EXPECT_FALSE(exists(archive()));
}

TEST_F(PlayingViewTracklistsTest, ReadingDropsExpiredTracksAndListsLeftEmpty) {
    auto screen = newProcessScreen();
    const auto expiring = storedStation(55, 2);
    expiring->trackAt(0)->expdays = 1;
    expiring->trackAt(1)->expdays = 1;
    const auto lasting = storedStation(66, 2);
    // Station 55 has both tracks expiring after one day. Station 66 is a podcast, so it is kept
    // beside 55 rather than replacing it, and only its first track expires.
    lasting->podcasting = true;
    lasting->trackAt(0)->expdays = 1;
    screen->handleStop(expiring);
    screen->handleStop(lasting);
    ASSERT_EQ(screen->allTracklists.size(), 2u);

    // 25 hours later is past the one-day limit of every track with expdays 1.
    platform::WallClock::setForTests(kNow + 25 * kHour);
    auto later = newProcessScreen();
    ASSERT_EQ(later->allTracklists.size(), 1u);
    const auto& kept = later->allTracklists.front();
    EXPECT_EQ(kept->stationid, 66);
    ASSERT_EQ(kept->childCount(), 1u);
    EXPECT_EQ(kept->trackAt(0)->guidIndex.get(), "s66t1");
    // A list left with no tracks is dropped and its station folder removed. An expired track of a
    // kept list loses both its audio and its cover file.
    EXPECT_FALSE(exists(stationFolder(55)));
    EXPECT_FALSE(exists(lasting->trackAt(0)->filename));
    EXPECT_FALSE(exists(lasting->trackAt(0)->albumfile));
}

TEST_F(PlayingViewTracklistsTest, AnArchivedPathLeavingTheListenerFolderCountsAsMissing) {
    auto screen = newProcessScreen();
    const auto list = storedStation(77, 2);
    const fs::path outside = documents.root() / "outside.mp3";
    ASSERT_TRUE(platform::Files::writeAtomic(outside, "not a track"));
    const fs::path outsideCover = documents.documents() / "cover.x";
    ASSERT_TRUE(platform::Files::writeAtomic(outsideCover, "not a cover"));
    const auto escaping = list->trackAt(1);
    // Track 1's relative paths resolve outside the listener folder: its audio climbs above
    // Documents, and its cover sits in Documents itself.
    escaping->basefile = std::string("/") + Player::kListenerFolder + "/../../outside.mp3";
    escaping->basealbum = "/cover.x";
    screen->handleStop(list);

    auto later = newProcessScreen();
    ASSERT_EQ(later->allTracklists.size(), 1u);
    // The escaping track is dropped as missing on reading, leaving one track of two, and the files
    // its paths name stay in place.
    EXPECT_EQ(later->allTracklists.front()->childCount(), 1u);
    EXPECT_TRUE(exists(outside));
    EXPECT_TRUE(exists(outsideCover));
}

TEST_F(PlayingViewTracklistsTest, AnUnreadableArchiveLeavesNoListAndIsKeptAside) {
    // Text that does not parse as an archive.
    ASSERT_TRUE(platform::Files::writeAtomic(archive(), "{ not an archive"));
    auto screen = newProcessScreen();
    EXPECT_TRUE(screen->allTracklists.empty());
    // The archive is moved aside rather than left in place; exactly one file named
    // recordings.dat.corrupt-<suffix> must remain.
    EXPECT_FALSE(exists(archive()));
    int keptAside = 0;
    for (const auto& entry : fs::directory_iterator(documents.documents())) {
        keptAside += entry.path().filename().string().starts_with("recordings.dat.corrupt-");
    }
    EXPECT_EQ(keptAside, 1);
}

TEST_F(PlayingViewTracklistsTest, StopSortsTheListOldestFirst) {
    auto screen = newProcessScreen();
    const auto newer = storedStation(1, 1, kNow);
    newer->podcasting = true;
    const auto older = storedStation(2, 1, kNow - kHour);
    older->podcasting = true;
    // Both lists are podcasts, so both are kept. The newer one is stopped first, yet the older one
    // sorts first.
    screen->handleStop(newer);
    screen->handleStop(older);
    ASSERT_EQ(screen->allTracklists.size(), 2u);
    EXPECT_EQ(screen->allTracklists[0], older);
    EXPECT_EQ(screen->allTracklists[1], newer);
    // tracklistsorta compares by timecode like a three-way comparator: older before newer gives
    // -1, the reverse 1, and equal 0.
    EXPECT_EQ(PlayingView::tracklistsorta(*older, *newer), -1);
    EXPECT_EQ(PlayingView::tracklistsorta(*newer, *older), 1);
    EXPECT_EQ(PlayingView::tracklistsorta(*newer, *newer), 0);
}

}  // namespace
