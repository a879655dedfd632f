/*
 * Tests the bookmark list code: the XML parser that turns bookmark elements into Bookmark records,
 * and the archive that writes a list of bookmarks to a file and reads it back. parse runs the SAX
 * parser over a string into a fresh BookmarkConfig. The attribute table maps each attribute name
 * to a member pointer, so tests loop over every string field instead of naming each one. The
 * archive tests round-trip populated records, read files that are no archive as nothing, and
 * compare written bytes with a fixture on disk.
 */
#include "core/companion/Bookmark.h"
#include "core/companion/BookmarkConfig.h"
#include "core/companion/BookmarkConfigParser.h"
#include "platform/io/Files.h"
#include "platform/io/XmlSax.h"
#include "testkit/BuildPaths.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// The parser fills whichever config it was handed before the run; a failed parse is recorded as a
// test failure, but the partly filled config is still returned.
BookmarkConfig parse(const std::string& xml) {
    BookmarkConfig config;
    BookmarkConfigParser parser;
    parser.setConfigBeingParsed(&config);
    EXPECT_TRUE(platform::XmlSax::parse(xml, parser)) << xml;
    return config;
}

// Each attribute of a "bookmark" element and the field it fills.
struct AttributeCase {
    const char* attribute;
    // Pointer to a string member of Bookmark, applied with .* to read that field from any record.
    std::string Bookmark::*field;
};

// Attribute and field names differ in places: "image" fills imageurl, "appconfig" appconfigurl and
// "bookmarkpage" bookpage.
const AttributeCase kAttributeCases[] = {
    {"name", &Bookmark::name},
    {"image", &Bookmark::imageurl},
    {"url", &Bookmark::url},
    {"appname", &Bookmark::appname},
    {"relname", &Bookmark::relname},
    {"appconfig", &Bookmark::appconfigurl},
    {"webroot", &Bookmark::webroot},
    {"buypage", &Bookmark::buypage},
    {"bookmarkpage", &Bookmark::bookpage},
    {"paypage", &Bookmark::paypage},
};

TEST(BookmarkConfigParserTest, EachAttributeFillsItsOwnFieldAndNoOther) {
    for (const auto& tested : kAttributeCases) {
        SCOPED_TRACE(tested.attribute);
        const auto config =
            parse(std::string("<bookmarks><bookmark ") + tested.attribute + "=\"v &amp; 'w'\"/></bookmarks>");
        ASSERT_EQ(config.bookmarks.size(), 1u);
        for (const auto& other : kAttributeCases) {
            // Only the field under test holds the value; every other string field stays empty.
            EXPECT_EQ((*config.bookmarks[0]).*other.field, other.field == tested.field ? "v & 'w'" : "")
                << other.attribute;
        }
    }
}

TEST(BookmarkConfigParserTest, SequenceAndBookmarksInOrderWhileTextAndOtherElementsAreIgnored) {
    const auto config = parse(R"(<?xml version="1.0"?><bookmarks sequence="42">
        <title>Featured</title>
        <bookmark name="First"><note name="not a bookmark"/>text</bookmark>
        <group><bookmark name="Second" appname="a.app" relname="1.0"/></group>
      </bookmarks>)");
    // The sequence number is read from the root element's attribute.
    EXPECT_EQ(config.sequence, 42);
    // The bookmark nested inside group still counts, while title, the note child and the text add
    // nothing.
    ASSERT_EQ(config.bookmarks.size(), 2u);
    EXPECT_EQ(config.bookmarks[0]->name, "First");
    EXPECT_EQ(config.bookmarks[1]->name, "Second");
    EXPECT_EQ(config.bookmarks[1]->appname, "a.app");
    EXPECT_FALSE(config.bookmarks[0]->isFeatured) << "the parser marks nothing";
}

TEST(BookmarkConfigParserTest, ASequenceThatIsNoNumberReadsAsZero) {
    // A sequence that is no number reads as zero rather than failing.
    EXPECT_EQ(parse(R"(<bookmarks sequence="soon"/>)").sequence, 0);
}

// Every field set to a value of its own, an image of every byte value and a configuration.
Bookmark populatedBookmark() {
    Bookmark bookmark;
    bookmark.name = "Demo \"app\" é";
    bookmark.url = "http://site.test/";
    bookmark.imageurl = "http://site.test/icon.png";
    bookmark.appname = "demo.app";
    bookmark.relname = "1.0.0";
    bookmark.appconfigurl = "http://site.test/appconfig.xml";
    bookmark.webroot = "http://site.test/root";
    bookmark.paypage = "pay.html";
    bookmark.buypage = "buy.html";
    bookmark.bookpage = "book.html";
    bookmark.appconfig = std::make_shared<AppConfig>();
    bookmark.appconfig->appName = "demo.app";
    bookmark.appconfig->appType = "SITE";
    bookmark.appconfig->bParsed = true;
    bookmark.messages = 7;
    bookmark.isApplication = true;
    bookmark.isDownloading = true;
    bookmark.isInstalled = true;
    bookmark.isFeatured = true;
    bookmark.hasPushOn = true;
    // The image holds each byte from 0 to 255 once, NUL included, so the archive must carry binary
    // data.
    for (int byte = 0; byte < 256; ++byte) bookmark.uiImage.push_back(static_cast<char>(byte));
    return bookmark;
}

void expectSameBookmark(const Bookmark& read, const Bookmark& written) {
    // Every string field is compared through the table before the configuration, image, message
    // count and each flag.
    for (const auto& field : kAttributeCases) EXPECT_EQ(read.*field.field, written.*field.field) << field.attribute;
    ASSERT_NE(read.appconfig, nullptr);
    EXPECT_EQ(*read.appconfig, *written.appconfig);
    EXPECT_EQ(read.uiImage, written.uiImage);
    EXPECT_EQ(read.messages, written.messages);
    EXPECT_EQ(read.isApplication, written.isApplication);
    EXPECT_EQ(read.isDeleted, written.isDeleted);
    EXPECT_EQ(read.isDownloading, written.isDownloading);
    EXPECT_EQ(read.isInstalling, written.isInstalling);
    EXPECT_EQ(read.isInstalled, written.isInstalled);
    EXPECT_EQ(read.isPrivate, written.isPrivate);
    EXPECT_EQ(read.isFeatured, written.isFeatured);
    EXPECT_EQ(read.isUserFav, written.isUserFav);
    EXPECT_EQ(read.hasPushOn, written.hasPushOn);
}

class BookmarkArchiveTest : public ::testing::Test {
protected:
    // Every test writes its archive at this path inside its own temporary documents.
    fs::path file() const { return docs.root() / "bookmarks.dat"; }
    testkit::TempDocuments docs;
};

TEST_F(BookmarkArchiveTest, RoundTripKeepsEveryFieldAndTheOrder) {
    const auto first = std::make_shared<Bookmark>(populatedBookmark());
    auto second = std::make_shared<Bookmark>();
    second->name = "Plain";
    // Progress is set to 50 so the read can show it comes back as 0.
    second->percent = 50;
    ASSERT_TRUE(BookmarkArchive::write(file(), {first, second}));

    const auto read = BookmarkArchive::read(file());
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->size(), 2u);
    expectSameBookmark(*(*read)[0], *first);
    // Downloading but not yet waiting for the install: the two flags are read back apart.
    EXPECT_TRUE((*read)[0]->isDownloading);
    EXPECT_FALSE((*read)[0]->isInstalling);
    EXPECT_EQ((*read)[1]->name, "Plain");
    EXPECT_EQ((*read)[1]->appconfig, nullptr) << "no configuration was archived";
    EXPECT_EQ((*read)[1]->percent, 0) << "progress is not archived";
}

TEST_F(BookmarkArchiveTest, WhatIsNoBookmarkArchiveReadsAsNothing) {
    EXPECT_FALSE(BookmarkArchive::read(file()).has_value()) << "missing";
    // Valid JSON that records another class is still no bookmark archive.
    ASSERT_TRUE(platform::Files::writeAtomic(file(), "{\"$class\":\"AppConfig\"}"));
    EXPECT_FALSE(BookmarkArchive::read(file()).has_value()) << "another record";
    // Bytes that are not JSON read as nothing rather than failing.
    ASSERT_TRUE(platform::Files::writeAtomic(file(), "\x89PNG not json"));
    EXPECT_FALSE(BookmarkArchive::read(file()).has_value()) << "damaged";
}

// The golden file pins the archive's keys: lists written by earlier versions must keep reading.
TEST_F(BookmarkArchiveTest, ArchiveMatchesTheGoldenFile) {
    Bookmark bookmark = populatedBookmark();
    // A short fixed image keeps the fixture small.
    bookmark.uiImage = "\x89PNG\r\n\x1a\n";
    ASSERT_TRUE(BookmarkArchive::write(file(), {std::make_shared<Bookmark>(bookmark)}));
    const fs::path golden = testkit::paths::fixtures() / "archive" / "bookmarks.json";
    // The written archive must equal the fixture byte for byte.
    EXPECT_EQ(platform::Files::readFile(file()), platform::Files::readFile(golden));

    // The fixture must also read back as the same record.
    const auto read = BookmarkArchive::read(golden);
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->size(), 1u);
    expectSameBookmark(*(*read)[0], bookmark);
}

}  // namespace
