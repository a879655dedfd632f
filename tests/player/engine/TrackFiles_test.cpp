/*
 * Tests where the player keeps downloaded track files, how it opens, continues, reads and names
 * them, and the byte position a skip lands on. Each fixture test starts from reset directories in
 * a temporary documents folder and builds track records with stationTrack. It then calls
 * openwritefile/closewritefile or openreadfile/closereadfile on the player and checks the
 * resulting paths, file contents and open handles. The skip cases call Player::skipTarget directly
 * on a bare XMLTrack, with no player.
 */
#include "player/EngineHarness.h"

#include "platform/runtime/RunLoop.h"
#include "player/engine/Player.h"
#include "player/records/XMLTrack.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

using enginetest::kStation;
using enginetest::stationTrack;

namespace {

class TrackFilesTest : public ::testing::Test {
protected:
    // Directories are reset before init so the player takes the temporary documents folder as its
    // base; every path check below relies on that.
    void SetUp() override {
        Player::resetDirectoriesForTests();
        player = Player::init();
    }

    // The folder expected for kStation is documents / listener folder / station id, and the first
    // test shows that id as 42.
    std::filesystem::path stationFolder() const {
        return docs.documents() / Player::kListenerFolder / std::to_string(kStation);
    }
    std::string contents(const XMLTrack& track) const { return testkit::readBytes(track.filename.get()); }
    // Writes through the track's open write handle while holding the player's fileLock. The test
    // fails if no handle is open or if fewer bytes than given were written.
    void write(XMLTrack& track, const std::string& bytes) {
        std::lock_guard hold(player->info().fileLock);
        ASSERT_TRUE(track.wmediafile.get());
        ASSERT_EQ(track.wmediafile.get()->write(bytes.data(), bytes.size()), bytes.size());
    }

    testkit::TempDocuments docs;
    std::shared_ptr<Player> player;
};

TEST_F(TrackFilesTest, ATrackFileLiesInItsStationsFolderBelowTheListenerFolder) {
    EXPECT_EQ(Player::strBaseDir(), docs.documents().string());
    EXPECT_EQ(Player::strUIDN(), "00000000-0000-0000-0000-000000000000");

    // After openwritefile the track carries a basefile relative to the base directory and an
    // absolute filename joining the two. The file exists empty and its handle stays open until
    // closewritefile.
    auto track = stationTrack("song-1.mp3", 0);
    player->openwritefile(*track);
    EXPECT_EQ(track->basefile.get(), "/00000000-0000-0000-0000-000000000000/42/song-1.mp3");
    EXPECT_EQ(track->filename.get(), docs.documents().string() + "/" + track->basefile.get());
    EXPECT_TRUE(std::filesystem::is_regular_file(stationFolder() / "song-1.mp3"));
    EXPECT_EQ(contents(*track), "");
    EXPECT_TRUE(track->wmediafile.get());
    player->closewritefile(*track);
    EXPECT_FALSE(track->wmediafile.get());
}

TEST_F(TrackFilesTest, ADownloadOfTheSameTrackAgainContinuesItsFile) {
    // Each time a new track record of the same station and cache id, as a later engine makes.
    const auto download = [&](std::int64_t start, std::int64_t current, const std::string& bytes) {
        auto track = stationTrack("continued", 0);
        track->start = start;
        track->offset = 1000;
        track->current = current;
        player->openwritefile(*track);
        write(*track, bytes);
        player->closewritefile(*track);
        return contents(*track);
    };
    // Traced with offset 1000: the first call writes at 0 + 1000 - 1000 = 0. The second writes at
    // 0 + 1005 - 1000 = 5, after "first". The third writes at -3 + 1005 - 1000 = 2, so "ST"
    // overwrites "rs" and nothing is truncated.
    EXPECT_EQ(download(0, 1000, "first"), "first");
    EXPECT_EQ(download(0, 1005, "+second"), "first+second") << "5 bytes were there";
    EXPECT_EQ(download(-3, 1005, "ST"), "fiSTt+second") << "written at start + current - offset";
}

TEST_F(TrackFilesTest, AResumingTrackIsReadFromWhereItWasLeftAndOnlyOnce) {
    // roffset is used once only: an open for reading with resuming set moves readoff to roffset
    // and clears resuming, so the next open reads from 0.
    auto track = stationTrack("resumed", 0);
    player->openwritefile(*track);
    write(*track, "0123456789");
    player->closewritefile(*track);

    char bytes[16] = {};
    track->resuming = true;
    track->roffset = 4;
    player->openreadfile(*track);
    EXPECT_EQ(track->readoff, 4);
    EXPECT_FALSE(track->resuming);
    EXPECT_EQ(std::string(bytes, track->rmediafile.get()->read(bytes, sizeof bytes)), "456789");
    player->closereadfile(*track);
    EXPECT_FALSE(track->rmediafile.get());

    player->openreadfile(*track);
    EXPECT_EQ(track->readoff, 0) << "the next open starts at the beginning";
    EXPECT_EQ(std::string(bytes, track->rmediafile.get()->read(bytes, sizeof bytes)), "0123456789");
}

TEST_F(TrackFilesTest, CacheIdsThatAreNoPlainFileNameGetStableNamesInsideTheStationFolder) {
    std::set<std::string> names;
    // These ids climb out of the folder, hold a separator, are empty, are longer than a 255-byte
    // file name or hold a newline, and each must still map to its own file directly inside the
    // station folder.
    for (const std::string& id : std::vector<std::string>{"../x", "a/b", "..", "", std::string(300, 'a'), "x\ny", "song-1.mp3"}) {
        SCOPED_TRACE("cache id \"" + id + "\"");
        auto track = stationTrack(id, 0);
        player->openwritefile(*track);
        const std::filesystem::path file = track->filename.get();
        // canonical resolves ".." and links, so equal parents prove the file sits directly in the
        // station folder.
        EXPECT_EQ(std::filesystem::canonical(file).parent_path(), std::filesystem::canonical(stationFolder()));
        EXPECT_EQ(file.filename().string().size() <= 255, true);
        names.insert(file.filename().string());
        write(*track, "a");
        player->closewritefile(*track);

        // Downloaded again: the same name, so the file is continued.
        auto again = stationTrack(track->guidSong.get(), 0);
        // Opening with guidSong as stored on the first record must give the same file. current 1
        // moves the write one byte on, so the file reads "ab" only if it was reopened rather than
        // recreated.
        again->current = 1;
        player->openwritefile(*again);
        EXPECT_EQ(again->filename.get(), track->filename.get());
        write(*again, "b");
        player->closewritefile(*again);
        EXPECT_EQ(contents(*again), "ab");
    }
    EXPECT_EQ(names.size(), 7u) << "every id its own file";
    EXPECT_TRUE(names.count("song-1.mp3")) << "a plain name is used as it is";
    // "../x" must not escape to a file named x in the listener folder.
    EXPECT_FALSE(std::filesystem::exists(docs.documents() / Player::kListenerFolder / "x"));
}

TEST_F(TrackFilesTest, TwoTracksWithoutACacheIdNeverShareAFile) {
    auto first = stationTrack("", 0);
    auto second = stationTrack("", 0);
    player->openwritefile(*first);
    player->openwritefile(*second);
    EXPECT_NE(first->filename.get(), second->filename.get());
    // Besides being distinct, a generated name must not carry the text that a formatted null
    // string produces.
    EXPECT_EQ(std::filesystem::path(first->filename.get()).filename().string().find("(null)"), std::string::npos);
}

TEST_F(TrackFilesTest, ASymbolicLinkInPlaceOfATrackFileIsNeverFollowed) {
    std::filesystem::create_directories(stationFolder());
    const auto outside = docs.root() / "outside";
    std::ofstream(outside) << "keep";
    // The link has the name the track's file would get and points outside the documents folder.
    // Both opens must refuse it and leave no handle, and the target keeps its content.
    std::filesystem::create_symlink(outside, stationFolder() / "linked");

    auto track = stationTrack("linked", 0);
    player->openwritefile(*track);
    EXPECT_FALSE(track->wmediafile.get());
    player->openreadfile(*track);
    EXPECT_FALSE(track->rmediafile.get());
    EXPECT_EQ(testkit::readBytes(outside), "keep");
}

// One skip case: read position, seconds to move, bytes downloaded so far, track length (0 when
// unknown), bit rate, and the expected target.
struct SkipCase {
    const char* name;
    std::int64_t readoff;
    int seconds;
    std::int64_t downloaded;
    std::int64_t length;
    int bitrate;
    std::int64_t expected;
};

TEST(SkipTarget, LandsInsideWhatWasDownloaded) {
    constexpr std::int64_t kSecond = 128 * 128;  // bytes of one second at 128 kbit/s
    // The cases give the rule: target = readoff + seconds × bitrate × 128 bytes, at least 0 and at
    // most 5 s before the end of the download, or of the length if that is known and smaller. For
    // "beyond the downloaded part", 10 s + 30 s = 40 s exceeds the 20 s downloaded, so the target
    // is 20 − 5 = 15 s. With 3 s downloaded, 3 − 5 is below 0, so the target is 0.
    const SkipCase cases[] = {
        {"back past the start", 10 * kSecond, -30, 60 * kSecond, 60 * kSecond, 128, 0},
        {"back inside", 40 * kSecond, -30, 60 * kSecond, 60 * kSecond, 128, 10 * kSecond},
        {"forward inside", 10 * kSecond, 30, 60 * kSecond, 60 * kSecond, 128, 40 * kSecond},
        {"beyond the downloaded part", 10 * kSecond, 30, 20 * kSecond, 60 * kSecond, 128, 15 * kSecond},
        {"beyond the length", 10 * kSecond, 30, 50 * kSecond, 35 * kSecond, 128, 30 * kSecond},
        {"under 5 s downloaded", 0, 30, 3 * kSecond, 60 * kSecond, 128, 0},
        {"unknown length", 10 * kSecond, 30, 60 * kSecond, 0, 128, 40 * kSecond},
        {"bit rate 0 counts as 128", 10 * kSecond, 30, 20 * kSecond, 60 * kSecond, 0, 15 * kSecond},
        {"64 kbit/s", 0, 30, 20 * 64 * 128, 0, 64, 15 * 64 * 128},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        XMLTrack track;
        // Downloaded bytes are current − offset; the offset is nonzero so the check sees that
        // difference and not current alone.
        track.offset = 5000;
        track.current = 5000 + c.downloaded;
        track.length = c.length;
        track.bitrate = c.bitrate;
        EXPECT_EQ(Player::skipTarget(c.readoff, c.seconds, track), c.expected);
    }
}

}  // namespace
