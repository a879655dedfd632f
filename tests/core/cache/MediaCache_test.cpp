/*
 * Tests MediaCache end to end. Downloads from a loopback server run on threads that the test
 * joins. The scripts the cache injects are collected under a mutex and then run in a
 * script-harness page that holds the Vantoro.mediacache list. Each test checks the events the page
 * recorded, that list, the files in the cache folder and the dictionary stored in user defaults
 * under "app.media". Tests that change the shared FileDownloadBounds limits or the thread-start
 * switch put them back when they finish. One test drives a MediaCacheDelegate directly with an
 * injected clock to check how progress reports are throttled.
 */
#include "core/cache/FileDownloadBounds.h"
#include "core/cache/MediaCache.h"
#include "core/cache/MediaCacheDelegate.h"
#include "platform/io/Files.h"
#include "platform/io/Http.h"
#include "platform/io/UserDefaults.h"
#include "platform/runtime/Threads.h"
#include "testkit/LoopbackServer.h"
#include "testkit/RefusedAddress.h"
#include "testkit/ScriptHarness.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <mutex>
#include <set>

using json = nlohmann::json;
using testkit::CannedReply;

namespace {

// The longest joinAll may wait for every download thread; downloadAll asserts that all of them
// finished in time.
constexpr double kJoinSeconds = 60;

// A media cache whose scripts run, in the order injected, in a page that holds `Vantoro`.
class MediaCacheTest : public ::testing::Test {
protected:
    MediaCacheTest() { page.evaluate("var Vantoro = { mediacache: [] };"); }

    // The injector is called from download threads, so it appends under the mutex. The scripts
    // only run later, in runScripts. makeCache runs from cache's initialiser, before page, mutex
    // and scripts are built, but the lambda touches mutex and scripts only when a script is
    // injected.
    std::shared_ptr<MediaCache> makeCache() {
        return std::make_shared<MediaCache>("app", folder, platform::UserDefaults::standard(),
                                            [this](const std::string& script) {
                                                std::lock_guard lock(mutex);
                                                scripts.push_back(script);
                                            });
    }

    // Runs what was injected so far in the page.
    void runScripts() {
        // The lock is held across the whole loop and the clear, so a script a late thread injects
        // is neither run half-way nor lost by the clear.
        std::lock_guard lock(mutex);
        for (const auto& script : scripts) {
            const auto result = page.evaluate(script);
            ASSERT_FALSE(result.threw) << result.text << "\n" << script;
        }
        scripts.clear();
    }

    void downloadAll(MediaCache& cache, const std::vector<std::pair<std::string, std::string>>& urlsAndIds) {
        for (const auto& [url, id] : urlsAndIds) cache.startDownload(url, id);
        // Joining first means every add or update event of these downloads is already in scripts
        // when they run.
        ASSERT_TRUE(platform::Threads::joinAll(kJoinSeconds));
        runScripts();
    }

    // Where the cache keeps an address's file.
    std::filesystem::path fileOf(const std::string& url) const {
        // getFilenameWithURL gives nullopt for an address with no usable file name. That case is
        // flagged as a test failure and an empty path is returned.
        const auto file = cache->getFilenameWithURL(url);
        EXPECT_TRUE(file) << url;
        return file.value_or(std::filesystem::path());
    }

    json stored() { return platform::UserDefaults::standard().dictionaryForKey("app.media").value_or(json()); }
    json pageList() { return page.global("Vantoro")["mediacache"]; }
    std::vector<testkit::ScriptHarness::RecordedEvent> events(const std::string& name) {
        std::vector<testkit::ScriptHarness::RecordedEvent> found;
        for (const auto& event : page.events())
            if (event.name == name) found.push_back(event);
        return found;
    }

    testkit::TempDocuments documents;
    testkit::LoopbackServer server;
    std::filesystem::path folder = documents.documents() / "VantoroCache" / "app" / "rel" / "_mediacache";
    std::shared_ptr<MediaCache> cache = makeCache();
    testkit::ScriptHarness page;
    std::mutex mutex;
    std::vector<std::string> scripts;
};

TEST_F(MediaCacheTest, SameAddressAddedTwiceIsListedOnceWithTwoSuccessEvents) {
    cache->prepare(true);
    server.reply("/media/song.mp3", CannedReply(200, "tune"));
    const std::string url = server.url("/media/song.mp3");
    // The same address is added without an id and then with "7". The add event carries "id" only
    // when one is given, while the page list and the stored dictionary hold the address just once.
    for (const std::string id : {"", "7"}) {
        SCOPED_TRACE("id '" + id + "'");
        downloadAll(*cache, {{url, id}});
    }

    const auto added = events("vantoro.cache.media.add");
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0].fields, json({{"success", true}, {"url", url}}));
    EXPECT_EQ(added[1].fields, json({{"success", true}, {"url", url}, {"id", "7"}}));
    EXPECT_EQ(pageList(), json({url}));
    const std::filesystem::path file = fileOf(url);
    // The file is named after the last segment of the address path.
    EXPECT_EQ(file, folder / "song.mp3") << "pages find it as _mediacache/song.mp3";
    EXPECT_EQ(stored(), json({{url, {{"file", file.string()}}}}));
    EXPECT_EQ(platform::Files::readFile(file), "tune");
}

// Pages reach a cached file by the last part of its address alone, so addresses that end in
// the same name share one file, which goes only with the last address naming it.
TEST_F(MediaCacheTest, AddressesEndingInTheSameNameShareOneFile) {
    cache->prepare(true);
    server.reply("/one/clip.mp4", CannedReply(200, "first"));
    server.reply("/two/clip.mp4", CannedReply(200, "second"));
    const std::string one = server.url("/one/clip.mp4"), two = server.url("/two/clip.mp4");
    const std::filesystem::path shared = folder / "clip.mp4";
    downloadAll(*cache, {{one, ""}});
    downloadAll(*cache, {{two, "b"}});
    EXPECT_EQ(fileOf(one), shared);
    EXPECT_EQ(fileOf(two), shared);
    EXPECT_EQ(platform::Files::readFile(shared), "second") << "the later download wins";
    EXPECT_EQ(stored(), json({{one, {{"file", shared.string()}}}, {two, {{"file", shared.string()}}}}));

    struct Step {
        std::string removed;
        json listed;
        bool fileKept;
    };
    // Removing the first address keeps the shared file, because the second still names it.
    // Removing the second deletes the file and empties both the page list and the stored
    // dictionary.
    for (const Step& step : {Step{one, json({two}), true}, Step{two, json::array(), false}}) {
        SCOPED_TRACE("removing " + step.removed);
        cache->removeFromMediaCache(step.removed);
        runScripts();
        EXPECT_EQ(events("vantoro.cache.media.remove").back().fields, json({{"success", true}, {"url", step.removed}}));
        EXPECT_EQ(pageList(), step.listed);
        EXPECT_EQ(std::filesystem::exists(shared), step.fileKept);
    }
    EXPECT_EQ(stored(), json::object());
}

// The name must be one plain file name inside the cache folder.
TEST_F(MediaCacheTest, AddressesWhoseNameIsNoFileNameAreRefused) {
    cache->prepare(true);
    const std::string base = server.url("/");
    // Refused: the server root with no name, "." and "..", a bare "..", a name made of
    // backslash-separated parts that climbs up, a name with a tab and a 300-character name. Each
    // must give nullopt and two failed add events, one with the id and one without.
    for (const std::string& url : {base, base + ".", base + "..", std::string(".."), base + "a\\..\\b.mp3",
                                   base + "tab\tname.mp3", base + std::string(300, 'n')}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(cache->getFilenameWithURL(url), std::nullopt);
        downloadAll(*cache, {{url, ""}, {url, "id"}});
        const auto added = events("vantoro.cache.media.add");
        ASSERT_GE(added.size(), 2u);
        // The two downloads run on threads of their own and may finish in either order.
        std::set<json> last{added[added.size() - 2].fields, added.back().fields};
        EXPECT_EQ(last, (std::set<json>{{{"success", false}, {"url", url}},
                                        {{"success", false}, {"url", url}, {"id", "id"}}}));
    }
    // No request reached the server, nothing was written and nothing was stored, so the name is
    // rejected before any network or disk work.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    EXPECT_TRUE(stored().empty());
}

TEST_F(MediaCacheTest, RemovingAnAddressNotCachedFails) {
    // The address holds a quote, a backslash and a newline. runScripts asserts that the injected
    // script still runs, and the event must give the address back unchanged.
    const std::string hostile = "http://x/it's\\\n.mp3";
    cache->removeFromMediaCache(hostile);
    runScripts();
    ASSERT_EQ(events("vantoro.cache.media.remove").size(), 1u);
    EXPECT_EQ(events("vantoro.cache.media.remove")[0].fields, json({{"success", false}, {"url", hostile}}));
}

// Error statuses, a dropped connection and a refused connection, with and without progress.
TEST_F(MediaCacheTest, AFailedDownloadIsReportedAndNeverAddedNorSpoilsTheCachedFile) {
    cache->prepare(true);
    server.reply("/a.mp3", CannedReply(200, "good"));
    const std::string url = server.url("/a.mp3");
    downloadAll(*cache, {{url, ""}});
    ASSERT_EQ(pageList(), json({url}));

    struct Case {
        std::string name;
        CannedReply reply;
    };
    // Each failure is served for both the cached address and a fresh one, with and without an id.
    // Clearing the page list first means pageList shows only what these downloads add.
    const std::vector<Case> cases = {
        {"404", CannedReply(404, "missing")},
        {"500", CannedReply(500, "broken")},
        {"dropped", CannedReply(200, std::string(5000, 'x')).droppingAfter(1000)},
    };
    for (const auto& failure : cases) {
        for (const std::string id : {"", "9"}) {
            SCOPED_TRACE(failure.name + " id '" + id + "'");
            server.reply("/a.mp3", failure.reply);
            server.reply("/new.mp3", failure.reply);
            const std::string fresh = server.url("/new.mp3");
            page.evaluate("Vantoro.mediacache = [];");
            downloadAll(*cache, {{url, id}, {fresh, id}});
            const auto added = events("vantoro.cache.media.add");
            ASSERT_GE(added.size(), 2u);
            // The last two add events belong to the two downloads just run, and both must report
            // failure.
            for (size_t i = added.size() - 2; i < added.size(); ++i) EXPECT_EQ(added[i].fields["success"], false);
            EXPECT_EQ(pageList(), json::array());
            // The cached copy must still read "good" and the fresh address must have no file, so a
            // failed download neither overwrites nor leaves a file.
            EXPECT_EQ(platform::Files::readFile(fileOf(url)), "good");
            EXPECT_FALSE(std::filesystem::exists(fileOf(fresh)));
            EXPECT_EQ(stored(), json({{url, {{"file", fileOf(url).string()}}}}));
        }
    }
    // Only the cached file is left: no partial files.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
}

// Endless bodies, with and without an id (the latter tried three times), under a bound of 1 MiB
// for all downloads together: every one fails, what they wrote at once never passed the bound,
// and no partial file is left. Bodies of 2 MiB, far within a download's own bound, fail on the
// shared one alone. A disk whose free space is below the reserve takes no download.
TEST_F(MediaCacheTest, DownloadsTogetherStayWithinTheirBoundAndTheDisksReserve) {
    cache->prepare(true);
    auto& inFlight = FileDownloadBounds::inFlight();
    // A shared bound of 1 MiB on the bytes that all downloads may hold at once.
    constexpr std::int64_t kBound = std::int64_t{1} << 20;
    server.reply("/endless.mp3", CannedReply(200, std::string(64 * 1024, 'e')).endless());
    server.reply("/past-the-bound.mp3", CannedReply(200, std::string(2 * kBound, 'p')));
    server.reply("/small.mp3", CannedReply(200, "small"));
    struct Case {
        const char* name;
        std::int64_t bound;
        std::int64_t reserve;
        const char* path;
    };
    const Case cases[] = {
        {"endless bodies", kBound, 0, "/endless.mp3"},
        {"bodies past the shared bound", kBound, 0, "/past-the-bound.mp3"},
        {"no room on the disk", FileDownloadBounds::kInFlightBytes, std::numeric_limits<std::int64_t>::max(),
         "/small.mp3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        inFlight.setLimit(c.bound);
        inFlight.resetPeak();
        FileDownloadBounds::setFreeReserve(c.reserve);
        std::vector<std::pair<std::string, std::string>> downloads;
        for (int i = 0; i < 4; ++i) {
            // The query "?n=i/i.mp3" keeps each address distinct and makes it end in its own name
            // ("0.mp3" to "3.mp3"), so the four downloads never share one file.
            const std::string url = server.url(c.path) + "?n=" + std::to_string(i) + "/" + std::to_string(i) + ".mp3";
            // Even i run without an id and odd i with "id1" or "id3", so both kinds of download
            // are covered.
            downloads.push_back({url, i % 2 == 0 ? "" : "id" + std::to_string(i)});
        }
        const auto before = events("vantoro.cache.media.add").size();
        downloadAll(*cache, downloads);
        const auto added = events("vantoro.cache.media.add");
        ASSERT_EQ(added.size(), before + downloads.size());
        for (auto event = added.begin() + static_cast<std::ptrdiff_t>(before); event != added.end(); ++event) {
            EXPECT_EQ(event->fields["success"], false);
        }
        // peak is the most that was held at once while these downloads ran, and held must be back
        // to zero after all of them finish.
        EXPECT_LE(inFlight.peak(), c.bound);
        EXPECT_EQ(inFlight.held(), 0);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 0) << "a partial file was left";
    }
    // FileDownloadBounds state outlives this test, so the default limit and reserve are put back.
    inFlight.setLimit(FileDownloadBounds::kInFlightBytes);
    FileDownloadBounds::setFreeReserve(FileDownloadBounds::kFreeReserveBytes);
}

TEST_F(MediaCacheTest, RefusedConnectionAndEmptyAddressFail) {
    cache->prepare(true);
    const testkit::RefusedAddress refusedAddress;
    const std::string refused = refusedAddress.url("/x.mp3");
    // Two downloads to a port that refuses connections, with and without an id, plus an empty
    // address with id "2". All three must report failure.
    downloadAll(*cache, {{refused, ""}, {refused, "1"}, {"", "2"}});
    const auto added = events("vantoro.cache.media.add");
    ASSERT_EQ(added.size(), 3u);
    for (const auto& event : added) EXPECT_EQ(event.fields["success"], false);
    EXPECT_TRUE(stored().empty());
}

TEST_F(MediaCacheTest, AThreadThatCannotStartFailsTheDownload) {
    cache->prepare(true);
    server.reply("/x.mp3", testkit::CannedReply(200, "sound"));
    // Thread starts are refused while this download is queued. It must still send one failed add
    // event and make no request to the server.
    platform::Threads::refuseStartsForTesting(true);
    downloadAll(*cache, {{server.url("/x.mp3"), "7"}});
    platform::Threads::refuseStartsForTesting(false);
    const auto added = events("vantoro.cache.media.add");
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].fields["success"], false);
    EXPECT_TRUE(stored().empty());
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(MediaCacheTest, ConcurrentDownloadsLeaveAConsistentDictionary) {
    cache->prepare(true);
    std::vector<std::pair<std::string, std::string>> downloads;
    json expected = json::object();
    // Twelve bodies of 20000 bytes, each sent in 4000-byte pieces 5 ms apart, so the downloads
    // overlap while they write the dictionary. Odd i carry an id. expected can be built before
    // downloading because the file name depends on the address alone.
    for (int i = 0; i < 12; ++i) {
        const std::string path = "/f" + std::to_string(i) + "/file" + std::to_string(i) + ".bin";
        server.reply(path, CannedReply(200, std::string(20000, static_cast<char>('a' + i))).inPieces(4000, std::chrono::milliseconds(5)));
        downloads.emplace_back(server.url(path), i % 2 ? std::to_string(i) : "");
        expected[server.url(path)] = {{"file", fileOf(server.url(path)).string()}};
    }
    downloadAll(*cache, downloads);
    EXPECT_EQ(stored(), expected);
    EXPECT_EQ(cache->getMediaCacheList(), expected);
    EXPECT_EQ(pageList().size(), downloads.size());
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(platform::Files::readFile(fileOf(downloads[i].first)),
                  std::string(20000, static_cast<char>('a' + i)));
    // A new object reads the same from the defaults.
    EXPECT_EQ(makeCache()->getMediaCacheList(), expected);
}

TEST_F(MediaCacheTest, SlowDownloadWithAnIdGivesThrottledProgressThenOneAdd) {
    cache->prepare(true);
    const std::string body(3000, 'z');
    // 3000 bytes sent as 30 pieces of 100 bytes, 100 ms apart, so the download takes about three
    // seconds.
    server.reply("/slow.ogg", CannedReply(200, body).inPieces(100, std::chrono::milliseconds(100)));
    const std::string url = server.url("/slow.ogg");
    const auto start = std::chrono::steady_clock::now();
    downloadAll(*cache, {{url, "dl-1"}});
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    const auto updates = events("vantoro.cache.media.update");
    ASSERT_GE(updates.size(), 1u);
    // At most one a second, the first possibly 0.2 s after the start.
    EXPECT_LE(updates.size(), static_cast<size_t>(elapsed + 0.8) + 1);
    int previous = 0;
    for (const auto& update : updates) {
        EXPECT_EQ(update.fields["success"], true);
        EXPECT_EQ(update.fields["id"], "dl-1");
        EXPECT_EQ(update.fields["total"], 3000);
        EXPECT_GT(update.fields["current"].get<int>(), previous);
        previous = update.fields["current"].get<int>();
    }
    // The single add event comes after every update event.
    ASSERT_EQ(page.events().back().name, "vantoro.cache.media.add");
    EXPECT_EQ(page.events().back().fields, json({{"success", true}, {"url", url}, {"id", "dl-1"}}));
    EXPECT_EQ(events("vantoro.cache.media.add").size(), 1u);
    EXPECT_EQ(platform::Files::readFile(fileOf(url)), body);
}

TEST_F(MediaCacheTest, ProgressFollowsTheClock) {
    cache->prepare(true);
    double now = 100;
    // The injected clock returns now, so the start time is 100. The id holds a quote to check that
    // it reaches the page intact.
    MediaCacheDelegate download("http://h/a.mp3", "id'1", fileOf("http://h/a.mp3"), cache, [&now] { return now; });
    // (time, bytes so far): the first report may come 0.2 s after the start, then only when more
    // than a second has passed.
    for (const auto& [time, bytes] : std::vector<std::pair<double, int>>{
             {100.1, 5}, {100.25, 10}, {101.0, 20}, {101.25, 30}, {101.3, 40}})
    {
        // Trace: at 100.1 it is only 0.1 s since the start, so no report. At 100.25 it reports 10
        // of 40. At 101.0 only 0.75 s have passed since then, and at 101.25 exactly 1.0 s, so
        // neither reports. At 101.3 it is 1.05 s, so it reports 40.
        now = time;
        download.didReceiveData(bytes, 40);
    }
    download.didFinish(true);
    runScripts();
    const auto updates = events("vantoro.cache.media.update");
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[0].fields, json({{"success", true}, {"id", "id'1"}, {"current", 10}, {"total", 40}}));
    EXPECT_EQ(updates[1].fields, json({{"success", true}, {"id", "id'1"}, {"current", 40}, {"total", 40}}));
    EXPECT_TRUE(download.bDone);
    EXPECT_EQ(events("vantoro.cache.media.add").at(0).fields["id"], "id'1");
}

TEST_F(MediaCacheTest, WithoutCachingAnExistingFolderIsEmptied) {
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(platform::Files::writeAtomic(folder / "old.mp3", "x"));
    platform::UserDefaults::standard().setDictionary("app.media", {{"http://h/old.mp3", {{"file", (folder / "old.mp3").string()}}}});
    // prepare(false) empties an existing folder and clears the stored dictionary but keeps the
    // folder itself. prepare(true) then recreates the folder once it has been removed.
    cache->prepare(false);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    EXPECT_EQ(stored(), json::object());

    std::filesystem::remove_all(folder);
    cache->prepare(true);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}

TEST_F(MediaCacheTest, ResetDeletesFilesAndEntries) {
    cache->prepare(true);
    server.reply("/r.png", CannedReply(200, "png"));
    downloadAll(*cache, {{server.url("/r.png"), ""}});
    // Reset removes both the downloaded file and its entry, in user defaults and in the in-memory
    // list.
    cache->resetPhysicalMediaCache();
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    EXPECT_EQ(stored(), json::object());
    EXPECT_EQ(cache->getMediaCacheList(), json::object());
}

}  // namespace
