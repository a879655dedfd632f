/*
 * Tests how tracks and tracklists are archived, copied, initialised, ordered and shared between
 * threads. Records are filled from the field tables of RecordFieldTable.h, where each row has a
 * name, an optional archive key and a copied flag, using a seed, and later checked with holds or
 * isEmpty. The archive tests encode a list into platform::Archive and write it to a file. They
 * then read it back and check both the JSON keys on disk and the decoded fields. A hand-written
 * golden file pins the on-disk format: it must decode to known values and encode back to equal
 * JSON.
 */
#include "platform/io/Archive.h"
#include "platform/io/Files.h"
#include "player/records/Version.h"
#include "player/records/XMLDirectory.h"
#include "player/records/XMLNode.h"
#include "player/records/XMLTrack.h"
#include "player/records/XMLTracklist.h"
#include "testkit/BuildPaths.h"
#include "testkit/ScratchFolder.h"

#include "RecordFieldTable.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Number of tracks the fixture appends; the key test and the decode test both check for exactly
// this many children.
constexpr int kTracks = 3;

// A file that cannot be read gives a null json. parse with allow_exceptions false gives a
// discarded value on bad text, so a broken file makes the comparisons fail instead of throwing.
nlohmann::json jsonOfFile(const fs::path& path) {
    const auto text = platform::Files::readFile(path);
    return text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
}

// The expected key set of one archived object: "$class" always, each row's archive key (rows
// without one add nothing), and "children" only for records that archive their children.
std::set<std::string> archiveKeys(const auto& rows, bool withChildren) {
    std::set<std::string> keys{"$class"};
    for (const auto& row : rows) {
        if (row.archiveKey) keys.insert(row.archiveKey);
    }
    if (withChildren) keys.insert("children");
    return keys;
}

// Only the top-level keys are collected, so nested objects such as each child are checked by
// separate calls.
std::set<std::string> keysOf(const nlohmann::json& object) {
    std::set<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.insert(key);
    return keys;
}

// A tracklist whose fields and tracks all hold their own values (seed 1 for the list, 3, 5, 7
// for the tracks: odd, so every flag is set), written to a file and read back.
class TracklistArchiveFile : public ::testing::Test {
protected:
    // Index 0, 1, 2 give seeds 3, 5, 7, each distinct from the list's seed 1, so a value landing
    // on the wrong record is caught.
    static int trackSeed(int index) { return 3 + 2 * index; }

    // The list goes through the file itself rather than an in-memory archive, so the write and
    // read paths are both covered; a failed ASSERT here ends the test before any check runs.
    void SetUp() override {
        FieldValues::fill(original_, tracklistFields(), 1);
        for (int index = 0; index < kTracks; ++index) {
            auto track = std::make_shared<XMLTrack>();
            FieldValues::fill(*track, trackFields(), trackSeed(index));
            original_.appendChild(track);
        }
        platform::Archive coder(XMLTracklist::kClassName);
        original_.encodeWithCoder(coder);
        ASSERT_TRUE(coder.writeFile(file()));
        const auto read = platform::Archive::readFile(file());
        ASSERT_TRUE(read);
        decoded_ = XMLTracklist::initWithCoder(*read);
    }

    // The file lives in the fixture's own scratch folder, so each test gets a fresh one.
    fs::path file() const { return scratch_.path() / "recordings.dat"; }

    ScratchFolder scratch_;
    XMLTracklist original_;
    std::shared_ptr<XMLTracklist> decoded_;
};

// Exact set equality: a key that is archived but has no row, or a row key that is not written,
// both fail.
TEST_F(TracklistArchiveFile, TheFileHoldsExactlyTheArchiveKeys) {
    const auto json = jsonOfFile(file());
    EXPECT_EQ(keysOf(json), archiveKeys(tracklistFields(), true));
    ASSERT_EQ(json["children"].size(), static_cast<std::size_t>(kTracks));
    for (const auto& child : json["children"]) {
        EXPECT_EQ(keysOf(child), archiveKeys(trackFields(), false));
        // The track's resuming value is checked for its JSON kind, integer rather than boolean,
        // because the on-disk form must stay as it is.
        EXPECT_TRUE(child["resuming"].is_number_integer()) << "resuming is archived as an integer";
    }
}

// offline has no archive key, yet the decoded list always has it set, so it is skipped by the
// emptiness check and asserted directly above.
TEST_F(TracklistArchiveFile, ArchivedFieldsComeBackAndTheListIsOffline) {
    EXPECT_EQ(decoded_->type, XMLObject::kTypeTracklist);
    EXPECT_TRUE(decoded_->offline);
    const auto& rows = tracklistFields();
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const auto& row = rows[index];
        if (row.archiveKey) {
            // holds recomputes the value that fill derived from the row index and seed 1 and
            // compares it with the decoded field.
            EXPECT_TRUE(FieldValues::holds(*decoded_, row, index, 1)) << row.name << " came back changed";
        } else if (std::string(row.name) != "offline") {
            EXPECT_TRUE(FieldValues::isEmpty(*decoded_, row)) << row.name << " is not archived";
        }
    }
}

// Archived track fields must return with their track's own seed, and every field without an
// archive key must come back empty.
TEST_F(TracklistArchiveFile, TracksKeepStoredFieldsAndLoseTheRebuiltOnes) {
    const auto tracks = decoded_->tracks();
    ASSERT_EQ(tracks.size(), static_cast<std::size_t>(kTracks));
    const auto& rows = trackFields();
    for (int track = 0; track < kTracks; ++track) {
        EXPECT_EQ(tracks[track]->type, XMLObject::kTypeTrack);
        for (std::size_t index = 0; index < rows.size(); ++index) {
            const auto& row = rows[index];
            if (row.archiveKey) {
                EXPECT_TRUE(FieldValues::holds(*tracks[track], row, index, trackSeed(track)))
                    << "track " << track << ": " << row.name << " came back changed";
            } else {
                EXPECT_TRUE(FieldValues::isEmpty(*tracks[track], row))
                    << "track " << track << ": " << row.name << " is not archived";
            }
        }
    }
    // The points that resuming a recording stands on, spelled out.
    EXPECT_EQ(tracks[0]->basefile.get(), original_.trackAt(0)->basefile.get());
    // roffset on the original is read with load; the decoded one compares through its conversion.
    EXPECT_EQ(tracks[0]->roffset, original_.trackAt(0)->roffset.load());
    // Every track seed is odd, so resuming was set on the original and has to survive.
    EXPECT_TRUE(tracks[0]->resuming);
    // Fields rebuilt when a recording resumes come back empty, zero and null.
    EXPECT_EQ(tracks[0]->filename.get(), "");
    EXPECT_EQ(tracks[0]->readoff, 0);
    EXPECT_EQ(tracks[0]->rmediafile.get(), nullptr);
}

// 3 GiB is 3221225472, past INT32_MAX (2147483647), so a 32-bit step anywhere in the round trip
// would change both values. This round trip stays in memory, without a file.
TEST(TrackArchive, PositionsBeyondFourGibibytesSurvive) {
    constexpr std::int64_t kThreeGiB = std::int64_t{3} << 30;
    XMLTrack track;
    track.current = kThreeGiB;
    track.length = kThreeGiB + 1;
    platform::Archive coder(XMLTrack::kClassName);
    track.encodeWithCoder(coder);
    const auto decoded = XMLTrack::initWithCoder(coder);
    EXPECT_EQ(decoded->current, kThreeGiB);
    EXPECT_EQ(decoded->length, kThreeGiB + 1);
}

// The archive keys are the format of files users already have: this one is written by hand
// from the key tables.
TEST(TracklistArchive, TheGoldenFileDecodesAndEncodesBackTheSame) {
    // The golden file under the fixtures tree is kept by hand and is not generated by this code.
    const fs::path golden = testkit::paths::fixtures() / "player" / "tracklist.json";
    const auto read = platform::Archive::readFile(golden);
    ASSERT_TRUE(read);
    const auto tracklist = XMLTracklist::initWithCoder(*read);

    // The escaped quotes check that string escaping in the file round-trips.
    EXPECT_EQ(tracklist->station.get(), "Golden FM \"live\"");
    EXPECT_EQ(tracklist->stopGuid.get(), "mfl-2");
    EXPECT_EQ(tracklist->adsignupfreq.get(), "2");
    EXPECT_EQ(tracklist->stationid, 4711);
    EXPECT_TRUE(tracklist->skycasting);
    EXPECT_TRUE(tracklist->offline);
    // The .5 fraction checks that the timecode stays a double.
    EXPECT_EQ(tracklist->timecode, 303000000.5);
    ASSERT_EQ(tracklist->childCount(), 2u);
    const auto first = tracklist->trackAt(0);
    EXPECT_EQ(first->guidIndex.get(), "mfl-1");
    // 5000000000 needs more than 32 bits, and 2147483648 is 2^31, one past INT32_MAX.
    EXPECT_EQ(first->offset, 5000000000);
    EXPECT_EQ(first->roffset, 2147483648);
    EXPECT_TRUE(first->resuming);
    EXPECT_TRUE(first->synced);
    EXPECT_EQ(first->syncoff, 417);
    EXPECT_TRUE(tracklist->trackAt(1)->skyback);
    EXPECT_FALSE(tracklist->trackAt(1)->resuming);

    ScratchFolder scratch;
    platform::Archive again(XMLTracklist::kClassName);
    tracklist->encodeWithCoder(again);
    ASSERT_TRUE(again.writeFile(scratch.path() / "again.dat"));
    // Parsed JSON is compared, so key order and whitespace may differ, but every key and value
    // must match the golden file.
    EXPECT_EQ(jsonOfFile(scratch.path() / "again.dat"), jsonOfFile(golden));
}

// The archive holds one empty track child and no other key, so every field decodes from a missing
// key.
TEST(TracklistArchive, MissingKeysDecodeAsEmptyZeroAndNo) {
    platform::Archive track(XMLTrack::kClassName);
    platform::Archive coder(XMLTracklist::kClassName);
    coder.encodeArchives("children", {track});
    const auto tracklist = XMLTracklist::initWithCoder(coder);

    for (const auto& row : tracklistFields()) {
        if (std::string(row.name) != "offline") {
            EXPECT_TRUE(FieldValues::isEmpty(*tracklist, row)) << row.name;
        }
    }
    // offline is set by decoding even with no key, unlike every other field.
    EXPECT_TRUE(tracklist->offline);
    ASSERT_EQ(tracklist->childCount(), 1u);
    for (const auto& row : trackFields()) EXPECT_TRUE(FieldValues::isEmpty(*tracklist->trackAt(0), row)) << row.name;
    // A default Archive with no class and no children decodes to a list with no children.
    EXPECT_EQ(XMLTracklist::initWithCoder(platform::Archive())->childCount(), 0u);
}

// The receiver holds seed 2 (every flag clear), the other record seed 1 (every flag set).
template <typename Record>
void expectCopyTakesOverExactlyTheCopyFields(const std::vector<FieldRow<Record>>& rows) {
    // Each field of receiver and other differs because the seeds differ. After copy, copied rows
    // must show seed 1 and the rest must still show seed 2.
    Record receiver;
    Record other;
    FieldValues::fill(receiver, rows, 2);
    FieldValues::fill(other, rows, 1);
    // The receiver keeps its one child, and other's two are not added; only the shared pointer
    // identity proves the child was not replaced.
    const auto ownChild = std::make_shared<XMLTrack>();
    receiver.appendChild(ownChild);
    other.appendChild(std::make_shared<XMLTrack>());
    other.appendChild(std::make_shared<XMLTrack>());

    receiver.copy(other);

    for (std::size_t index = 0; index < rows.size(); ++index) {
        const auto& row = rows[index];
        EXPECT_TRUE(FieldValues::holds(receiver, row, index, row.copied ? 1 : 2))
            << row.name << (row.copied ? " was not taken over" : " was overwritten");
    }
    ASSERT_EQ(receiver.childCount(), 1u) << "children are not copied";
    EXPECT_EQ(receiver.childAt(0), ownChild);
}

TEST(RecordCopy, TrackTakesOverExactlyTheCopyFields) {
    expectCopyTakesOverExactlyTheCopyFields(trackFields());
}

TEST(RecordCopy, TracklistTakesOverExactlyTheCopyFieldsAndNotItsChildren) {
    expectCopyTakesOverExactlyTheCopyFields(tracklistFields());
}

// The expected types are written as numbers 0, 1, 2, 4 and 8, so these numeric values are pinned
// by this test.
TEST(Records, InitSetsTheTypeAndNothingElse) {
    const struct {
        const char* name;
        std::function<std::shared_ptr<XMLObject>()> make;
        int type;
    } cases[] = {
        {"object", [] { return std::make_shared<XMLObject>(); }, 0},
        {"directory", [] { return std::make_shared<XMLDirectory>(); }, 1},
        {"node", [] { return std::make_shared<XMLNode>(); }, 2},
        {"track", [] { return std::make_shared<XMLTrack>(); }, 4},
        {"tracklist", [] { return std::make_shared<XMLTracklist>(); }, 8},
    };
    for (const auto& record : cases) {
        const auto made = record.make();
        EXPECT_EQ(made->type, record.type) << record.name;
        EXPECT_EQ(made->childCount(), 0u) << record.name;
    }
    XMLTrack track;
    // Freshly made records must read empty for every row of their table.
    for (const auto& row : trackFields()) EXPECT_TRUE(FieldValues::isEmpty(track, row)) << row.name;
    XMLTracklist tracklist;
    for (const auto& row : tracklistFields()) EXPECT_TRUE(FieldValues::isEmpty(tracklist, row)) << row.name;
    // Version defaults to 0 and keeps the number it is given.
    EXPECT_EQ(Version().number, 0u);
    EXPECT_EQ(Version(7).number, 7u);
}

// Appending 0 and 2, then inserting 1 at index 1, gives 0,1,2. Index 99 is past the end, so 3 is
// appended, giving 0,1,2,3, and index 4 holds nothing.
TEST(Records, ChildrenKeepTheirOrderThroughInsertAndRemove) {
    XMLTracklist tracklist;
    std::vector<std::shared_ptr<XMLTrack>> tracks;
    for (int index = 0; index < 4; ++index) tracks.push_back(std::make_shared<XMLTrack>());
    tracklist.appendChild(tracks[0]);
    tracklist.appendChild(tracks[2]);
    tracklist.insertChild(tracks[1], 1);
    tracklist.insertChild(tracks[3], 99);  // past the end: appended
    EXPECT_EQ(tracklist.tracks(), tracks);
    EXPECT_EQ(tracklist.trackAt(4), nullptr);

    // children returns a copy, so removing from the list leaves the snapshot at four.
    const auto snapshot = tracklist.children();
    EXPECT_TRUE(tracklist.removeChild(tracks[1]));
    // Removing a child that is already gone returns false and leaves the list alone.
    EXPECT_FALSE(tracklist.removeChild(tracks[1]));
    EXPECT_EQ(snapshot.size(), 4u) << "a snapshot does not change with the list";
    EXPECT_EQ(tracklist.tracks(), (std::vector<std::shared_ptr<XMLTrack>>{tracks[0], tracks[2], tracks[3]}));
}

// The engine's threads add and fill tracks while the screen walks the list.
TEST(Records, ATracklistCanBeReadWhileAnotherThreadFillsIt) {
    // Each track is inserted at the front before its title is set. The reader may therefore see an
    // empty title, which the check allows; any half-written text would fail the prefix check.
    constexpr int kAdded = 2000;
    XMLTracklist tracklist;
    std::thread engine([&tracklist] {
        for (int index = 0; index < kAdded; ++index) {
            auto track = std::make_shared<XMLTrack>();
            tracklist.insertChild(track, 0);
            track->title = "track " + std::to_string(index);
            // index << 32 needs the 64-bit field; the last one is 1999 << 32.
            track->current = std::int64_t{index} << 32;
            tracklist.station = "station " + std::to_string(index);
        }
    });
    std::size_t seen = 0;
    // The main thread keeps reading until it sees all 2000 children, so reads overlap with the
    // writes.
    while (seen < kAdded) {
        for (const auto& track : tracklist.tracks()) {
            const std::string title = track->title;
            EXPECT_TRUE(title.empty() || title.rfind("track ", 0) == 0) << title;
        }
        const std::string station = tracklist.station;
        EXPECT_TRUE(station.empty() || station.rfind("station ", 0) == 0) << station;
        seen = tracklist.childCount();
    }
    engine.join();
    // After the join, the front track is the last one inserted, index 1999.
    EXPECT_EQ(tracklist.trackAt(0)->title.get(), "track " + std::to_string(kAdded - 1));
    EXPECT_EQ(tracklist.trackAt(0)->current, std::int64_t{kAdded - 1} << 32);
}

}  // namespace
