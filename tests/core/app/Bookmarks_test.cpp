// The companion browser's bookmark files: folders, icons and configurations, fetched from the
// loopback server standing for the icon and configuration hosts.
#include "core/app/VantoroDelegate.h"
#include "core/companion/BookmarkConfig.h"
#include "platform/io/Files.h"
#include "testkit/OffMainThread.h"
#include "testkit/LoopbackServer.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The body that 200 replies carry; cases compare the icon files written to disk against it byte
// for byte.
const std::string kIcon = "\x89PNG\r\n\x1a\n icon bytes";

// Each case gets fresh temporary documents, its own loopback server and delegate, and a count of
// icon requests that starts at zero.
class BookmarksTest : public ::testing::Test {
protected:
    testkit::WorkerStepsOnTestThread workerSteps;
    BookmarksTest() { delegate.isWebContainer = true; }

    // Answers the icon path with these statuses in turn, then always with the last.
    void serveIconAfter(std::vector<int> statuses) {
        // The handler captures the status list by value, so it outlives the vector the caller
        // passed in.
        server.handle("/icon.png", [this, statuses](const testkit::ReceivedRequest&, testkit::CannedReply& reply) {
            // The post-increment on the atomic counter gives each request its own index, even if
            // requests overlap.
            const std::size_t fetch = iconFetches++;
            // The index is clamped to the last entry: with {500, 503, 200}, fetches 0, 1 and 2 get
            // 500, 503 and 200, and every later fetch gets 200. Non-200 replies still claim
            // image/png, so only the status separates an error page from a picture.
            const int status = statuses[std::min(fetch, statuses.size() - 1)];
            reply = testkit::CannedReply(status, status == 200 ? kIcon : "<html>not found</html>", "image/png");
        });
    }

    // The default names match those of dataIcon and paymentsIcon, so cases can check the icon
    // paths without repeating the names.
    Bookmark appBookmark(const std::string& app = "demo.app", const std::string& rel = "1.0.0") {
        Bookmark bookmark;
        bookmark.name = "Demo";
        bookmark.appname = app;
        bookmark.relname = rel;
        bookmark.imageurl = server.url("/icon.png");
        return bookmark;
    }

    fs::path dataIcon(const std::string& app = "demo.app", const std::string& rel = "1.0.0") const {
        return docs.documents() / app / rel / "merchant.png";
    }
    fs::path paymentsIcon(const std::string& app = "demo.app", const std::string& rel = "1.0.0") const {
        return docs.documents() / "VantoroCache" / app / rel / "_payments" / "merchant.png";
    }
    // A missing file reads as "<missing>" rather than as an empty string, so a failed comparison
    // shows why it failed.
    std::string read(const fs::path& file) const { return platform::Files::readFile(file).value_or("<missing>"); }

    // A valid configuration of "site.app" 2.0 whose site icon is served here.
    std::string siteConfig() const {
        return "<APPCONFIG><CONFIG appname=\"site.app\" release=\"2.0\" pkgname=\"PRODUCTION\" type=\"SITE\"/>"
               "<BUNDLE version=\"1\" bundleURL=\"" + server.url("/site.zip") + "\"/>"
               "<SITE siteurl=\"http://site.test/\" siteicon=\"" + server.url("/icon.png") +
               "\" sitename=\"Site\" bookmarkpage=\"book.html\"/></APPCONFIG>";
    }

    void writeShippedList(const std::string& bookmarks) {
        ASSERT_TRUE(platform::Files::writeAtomic(docs.documents() / "bookmarks.xml",
                                                 "<bookmarks sequence=\"3\">" + bookmarks + "</bookmarks>"));
    }

    testkit::TempDocuments docs;
    testkit::LoopbackServer server;
    VantoroDelegate delegate;
    // Atomic because the server's handler increments it while the test thread reads it.
    std::atomic<int> iconFetches = 0;
};

TEST_F(BookmarksTest, AnIconThatFailsTwiceThenAnswersGivesBothIconFiles) {
    // The first two fetches fail and the third answers, so a single processBookmark call must
    // retry twice to get the icon.
    serveIconAfter({500, 503, 200});
    Bookmark bookmark = appBookmark();
    delegate.processBookmark(bookmark);
    EXPECT_EQ(iconFetches, 3);
    EXPECT_EQ(read(dataIcon()), kIcon);
    EXPECT_EQ(read(paymentsIcon()), kIcon);

    // With both icon files already present, the second call must not touch the server.
    delegate.processBookmark(bookmark);
    EXPECT_EQ(iconFetches, 3) << "an icon on disk is not fetched again";
}

TEST_F(BookmarksTest, ThreeFailuresGiveNoIconUntilTheNextStartFetchesIt) {
    // Three failures use up one call's attempts; the fourth status, 200, is served only to the
    // next call.
    serveIconAfter({404, 404, 404, 200});
    Bookmark bookmark = appBookmark();
    delegate.processBookmark(bookmark);
    EXPECT_EQ(iconFetches, 3);
    EXPECT_FALSE(fs::exists(dataIcon())) << "an error page is no picture";
    EXPECT_FALSE(fs::exists(paymentsIcon()));
    EXPECT_TRUE(fs::is_directory(paymentsIcon().parent_path())) << "the folders are made all the same";

    delegate.processBookmark(bookmark);
    EXPECT_EQ(read(dataIcon()), kIcon);
    EXPECT_EQ(read(paymentsIcon()), kIcon);
}

// With imageurl empty, the icon address is taken from the attached configuration's siteIcon and
// written back into the bookmark.
TEST_F(BookmarksTest, WithoutAnImageTheSiteIconOfItsConfigurationIsTaken) {
    serveIconAfter({200});
    Bookmark bookmark = appBookmark();
    bookmark.imageurl.clear();
    bookmark.appconfig = std::make_shared<AppConfig>();
    bookmark.appconfig->siteIcon = server.url("/icon.png");
    delegate.processBookmark(bookmark);
    EXPECT_EQ(bookmark.imageurl, server.url("/icon.png"));
    EXPECT_EQ(read(dataIcon()), kIcon);
}

// Every pair below is either empty or holds "..", "." or a slash; none may reach the server or
// create a folder.
TEST_F(BookmarksTest, NamesThatAreNoFolderNamesCreateNothing) {
    serveIconAfter({200});
    // Where "..", "." or a path would lead: the canary lies where an escaping icon would land.
    const fs::path canary = docs.root() / "x" / "merchant.png";
    ASSERT_TRUE(platform::Files::writeAtomic(canary, "canary"));
    const std::pair<std::string, std::string> names[] = {
        {"..", "x"}, {"demo.app", ".."}, {".", "x"}, {"a/b", "1.0"}, {"demo.app", ""}, {"", ""}, {"demo.app", "../x"},
    };
    for (const auto& [app, rel] : names) {
        SCOPED_TRACE(app + " / " + rel);
        Bookmark bookmark = appBookmark(app, rel);
        delegate.processBookmark(bookmark);
    }
    // Zero fetches across all seven pairs means each name was rejected before any download
    // started.
    EXPECT_EQ(iconFetches, 0);
    EXPECT_EQ(read(canary), "canary");
    // Not even the documents folder may be created, which shows that no path was built from the
    // bad names.
    EXPECT_FALSE(fs::exists(docs.documents())) << "no folder was made";
}

// Two parses of one shipped list stand for two starts; the second must find the stored
// configuration instead of fetching it again.
TEST_F(BookmarksTest, AConfigurationIsFetchedOnceAndAttachedWhenValid) {
    std::atomic<int> configFetches = 0;
    server.handle("/site/appconfig.xml", [&](const testkit::ReceivedRequest&, testkit::CannedReply& reply) {
        ++configFetches;
        reply = testkit::CannedReply(200, siteConfig(), "text/xml");
    });
    writeShippedList("<bookmark name=\"Site\" appname=\"site.app\" relname=\"2.0\" appconfig=\"" +
                     server.url("/site/appconfig.xml") + "\"/>");

    for (int start = 0; start < 2; ++start) {
        BookmarkConfig config;
        delegate.parseBookmarks(config);
        ASSERT_EQ(config.bookmarks.size(), 1u);
        const auto& bookmark = *config.bookmarks[0];
        // A bookmark that comes from the shipped bookmarks.xml is expected to be marked as
        // featured.
        EXPECT_TRUE(bookmark.isFeatured);
        ASSERT_NE(bookmark.appconfig, nullptr);
        EXPECT_EQ(bookmark.appconfig->siteName, "Site");
    }
    EXPECT_EQ(configFetches, 1) << "a configuration on disk is not fetched again";
}

TEST_F(BookmarksTest, AnInvalidOrFailedConfigurationIsNotAttached) {
    // The reply has status 200, but its CONFIG lacks the release and BUNDLE that siteConfig has,
    // so it must be rejected as invalid.
    server.reply("/invalid.xml", testkit::CannedReply(200, "<APPCONFIG><CONFIG appname=\"site.app\"/></APPCONFIG>"));
    // The body is a valid configuration, but the status is 500, so the status alone must decide
    // that nothing is kept.
    server.reply("/error.xml", testkit::CannedReply(500, siteConfig()));
    writeShippedList("<bookmark appname=\"site.app\" relname=\"2.0\" appconfig=\"" + server.url("/invalid.xml") +
                     "\"/><bookmark appname=\"other.app\" relname=\"1\" appconfig=\"" + server.url("/error.xml") +
                     "\"/>");

    BookmarkConfig config;
    delegate.parseBookmarks(config);
    ASSERT_EQ(config.bookmarks.size(), 2u);
    EXPECT_EQ(config.bookmarks[0]->appconfig, nullptr);
    EXPECT_EQ(config.bookmarks[1]->appconfig, nullptr);
    EXPECT_FALSE(fs::exists(docs.documents() / "other.app" / "1" / "appconfig.xml")) << "an error reply is no file";
}

}  // namespace
