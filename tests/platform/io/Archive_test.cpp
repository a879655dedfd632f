/*
 * Tests an Archive, a record with a class name and typed values under keys, first in memory and
 * then through writeFile and readFile. goldenTrack builds one record holding each kind of value
 * the tests use, nested records included. The in-memory test decodes that record back, and a
 * fixture test compares its written bytes with a stored file in both directions. Other tests cover
 * keys read as the wrong kind, extreme numbers and dates after a file trip, replacing an existing
 * file, and files that must not parse. The ArchiveFiles fixture gives each file test a temporary
 * folder of its own and deletes it afterwards.
 */
#include "platform/io/Archive.h"
#include "testkit/BuildPaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

using platform::Archive;
namespace fs = std::filesystem;

namespace {

// Reads in binary mode so the comparison with the fixture sees the exact bytes, line ends
// included.
std::string readText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

void writeText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Builds dates from a whole count of microseconds, so tests compare exact instants without parsing
// any text.
Archive::Date dateFromMicroseconds(std::int64_t microseconds) {
    return Archive::Date(std::chrono::microseconds(microseconds));
}

// The record of the golden file, built in code.
Archive goldenTrack() {
    Archive track("XMLTrack");
    // The title holds non-ASCII bytes and double quotes, which the writer has to render exactly as
    // the fixture does for the bytes to match.
    track.encodeString("title", "Caf\xC3\xA9 \"live\"");
    // The value is above 2^53, past which a double cannot hold every integer, so an exact decode
    // needs the value kept at full 64-bit precision.
    track.encodeInt("bytes", 9007199254740993);
    track.encodeDouble("gain", -0.25);
    // The test only checks that NaN decodes as NaN, because NaN never compares equal, not even to
    // itself.
    track.encodeDouble("offset", std::numeric_limits<double>::quiet_NaN());
    track.encodeBool("cached", true);
    track.encodeDate("added", dateFromMicroseconds(1304771696789000));
    Archive cover("Cover");
    cover.encodeString("url", "http://localhost/c.png");
    track.encodeArchive("cover", cover);
    std::vector<Archive> parts;
    // Two Part records with n set to 1 and 2; the in-memory test reads back the second, which
    // checks that list order is kept.
    for (int n = 1; n <= 2; ++n) {
        parts.emplace_back("Part");
        parts.back().encodeInt("n", n);
    }
    track.encodeArchives("parts", parts);
    track.encodeStrings("tags", {"a", "b"});
    return track;
}

class ArchiveFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place and creates the folder, so pattern holds
        // the real path afterwards. A null result fails SetUp, and the test body then does not
        // run.
        std::string pattern = (fs::temp_directory_path() / "archive-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    // remove_all takes the folder and everything a test wrote there, so no test cleans up after
    // itself.
    void TearDown() override { fs::remove_all(folder_); }

    fs::path folder_;
};

TEST(Archive, EveryKindRoundTripsInMemory) {
    const Archive track = goldenTrack();
    EXPECT_EQ(track.className(), "XMLTrack");
    EXPECT_EQ(track.decodeString("title"), "Caf\xC3\xA9 \"live\"");
    EXPECT_EQ(track.decodeInt("bytes"), 9007199254740993);
    EXPECT_EQ(track.decodeDouble("gain"), -0.25);
    EXPECT_TRUE(std::isnan(track.decodeDouble("offset")));
    EXPECT_TRUE(track.decodeBool("cached"));
    EXPECT_EQ(track.decodeDate("added"), dateFromMicroseconds(1304771696789000));
    EXPECT_EQ(track.decodeArchive("cover").className(), "Cover");
    EXPECT_EQ(track.decodeArchive("cover").decodeString("url"), "http://localhost/c.png");
    const auto parts = track.decodeArchives("parts");
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[1].decodeInt("n"), 2);
    EXPECT_EQ(track.decodeStrings("tags"), (std::vector<std::string>{"a", "b"}));
}

// Each decode asks for a key that is absent or holds another kind, and gets that kind's empty
// value rather than a conversion: the text "1" does not decode as the integer 1.
TEST(Archive, MissingOrMistypedKeysDecodeEmpty) {
    Archive record("R");
    record.encodeString("text", "1");
    record.encodeInt("number", 1);
    record.encodeStrings("list", {"x"});

    EXPECT_EQ(record.decodeString("absent"), "");
    EXPECT_EQ(record.decodeString("number"), "");
    EXPECT_EQ(record.decodeInt("text"), 0);
    EXPECT_EQ(record.decodeDouble("text"), 0.0);
    EXPECT_EQ(record.decodeDouble("list"), 0.0);
    EXPECT_FALSE(record.decodeBool("number"));
    EXPECT_FALSE(record.decodeDate("text").has_value());
    EXPECT_FALSE(record.decodeDate("absent").has_value());
    EXPECT_EQ(record.decodeArchive("number").className(), "");
    EXPECT_TRUE(record.decodeArchives("list").empty());  // strings are not archives
    EXPECT_TRUE(record.decodeStrings("text").empty());
    // A default-made Archive has an empty class name, the same as the one decoded from a key that
    // holds no archive.
    EXPECT_EQ(Archive().className(), "");
}

TEST_F(ArchiveFiles, ExtremeValuesSurviveAFile) {
    // The doubles sit at the number writer's edges: both infinities, the smallest subnormal, the
    // largest finite value, negative zero, and 0.1, which has no exact binary form.
    const double values[] = {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max(), -0.0, 0.1};
    const std::int64_t integers[] = {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()};
    const Archive::Date dates[] = {dateFromMicroseconds(-1), dateFromMicroseconds(4102444800123456)};  // 1969, 2100

    const fs::path path = folder_ / "extremes.json";
    Archive record("Extremes");
    // Keys are built from the index (d0, d1 and so on), so each value is read back under the key
    // it was written with.
    for (size_t i = 0; i < std::size(values); ++i) record.encodeDouble("d" + std::to_string(i), values[i]);
    for (size_t i = 0; i < std::size(integers); ++i) record.encodeInt("i" + std::to_string(i), integers[i]);
    for (size_t i = 0; i < std::size(dates); ++i) record.encodeDate("t" + std::to_string(i), dates[i]);
    ASSERT_TRUE(record.writeFile(path));
    const auto read = Archive::readFile(path);
    ASSERT_TRUE(read.has_value());
    for (size_t i = 0; i < std::size(values); ++i) {
        const double decoded = read->decodeDouble("d" + std::to_string(i));
        EXPECT_EQ(decoded, values[i]) << i;
        // Negative zero equals zero under ==, so the sign bit is compared separately to catch a
        // -0.0 that comes back as 0.
        EXPECT_EQ(std::signbit(decoded), std::signbit(values[i])) << i;
    }
    for (size_t i = 0; i < std::size(integers); ++i) EXPECT_EQ(read->decodeInt("i" + std::to_string(i)), integers[i]);
    for (size_t i = 0; i < std::size(dates); ++i) EXPECT_EQ(read->decodeDate("t" + std::to_string(i)), dates[i]);
}

// The file format is what older versions wrote: the same bytes out, the same values in.
TEST_F(ArchiveFiles, MatchesTheGoldenFile) {
    const fs::path golden = testkit::paths::fixtures() / "archive" / "track.json";
    const fs::path written = folder_ / "track.json";
    // The written bytes must equal the fixture byte for byte, so the fixture pins down key order,
    // number form and escaping.
    ASSERT_TRUE(goldenTrack().writeFile(written));
    EXPECT_EQ(readText(written), readText(golden));

    // Reading the fixture and writing it again must give the same bytes, so reading has to keep
    // every value needed to reproduce them.
    const auto read = Archive::readFile(golden);
    ASSERT_TRUE(read.has_value());
    ASSERT_TRUE(read->writeFile(written));
    EXPECT_EQ(readText(written), readText(golden));
    EXPECT_EQ(read->decodeDate("added"), dateFromMicroseconds(1304771696789000));
}

TEST_F(ArchiveFiles, ReplacesAtomicallyAndKeepsOldFileOnFailure) {
    const fs::path path = folder_ / "state.dat";
    Archive first("State");
    first.encodeInt("version", 1);
    ASSERT_TRUE(first.writeFile(path));
    Archive second("State");
    second.encodeInt("version", 2);
    ASSERT_TRUE(second.writeFile(path));
    EXPECT_EQ(Archive::readFile(path)->decodeInt("version"), 2);

    fs::create_directory(folder_ / "occupied");
    EXPECT_FALSE(first.writeFile(folder_ / "occupied"));  // a folder cannot be replaced by a file
    EXPECT_EQ(Archive::readFile(path)->decodeInt("version"), 2);
    // After the failed write the folder should hold only state.dat and the occupied folder; a
    // third entry would be a temporary file the failure left behind.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder_)) ++entries;
    EXPECT_EQ(entries, 2u) << "a temporary file was left behind";
}

TEST_F(ArchiveFiles, UnreadableFilesGiveNothing) {
    // Each file fails for a different reason: it has no bytes, its JSON stops after a key, its top
    // level is an array rather than an object, or it is not JSON at all.
    const std::pair<const char*, const char*> files[] = {
        {"empty", ""}, {"truncated", "{\"$class\":\"X\",\"a\":"}, {"array", "[{\"$class\":\"X\"}]"}, {"text", "hello"}};
    for (const auto& [name, contents] : files) {
        writeText(folder_ / name, contents);
        EXPECT_FALSE(Archive::readFile(folder_ / name).has_value()) << name;
    }
    EXPECT_FALSE(Archive::readFile(folder_ / "absent").has_value());
    // A folder path gives nothing, just as an absent file does.
    EXPECT_FALSE(Archive::readFile(folder_).has_value());
}

}  // namespace
