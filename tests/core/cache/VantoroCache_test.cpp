/*
 * Tests the cache bridge commands of the application web view: cookies set or removed through
 * bridge addresses, media downloaded into a folder, and the globals injected into each page load.
 * A fixture builds a headless web view over a script harness page and sends each command as a
 * simulated navigation. Results are read back from the page's globals, the events the page
 * recorded and the standard user defaults. Downloads run on other threads, so tests call settle
 * before checking what they injected. Cookies and media persist in user defaults, so a test can
 * rebuild the view to act as a fresh start that reads them back.
 */
#include "testkit/BridgeAddress.h"
#include "testkit/PageScriptPage.h"

#include "core/app/CoreCommands.h"
#include "core/app/VantoroDelegate.h"
#include "core/bridge/CommandRegistry.h"
#include "core/bridge/LocalAddress.h"
#include "core/bridge/VantoroWebView.h"
#include "platform/io/Files.h"
#include "platform/io/UserDefaults.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Threads.h"
#include "platform/script/ScriptText.h"
#include "platform/web/HeadlessWebEngine.h"
#include "testkit/HarnessWebView.h"
#include "testkit/LoopbackServer.h"
#include "testkit/ScriptHarness.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>

using json = nlohmann::json;
using platform::RunLoop;
using testkit::CannedReply;

namespace {

// Upper bound in seconds both for joining the download threads and for pumping the run loop, so a
// stuck download fails the test instead of hanging it.
constexpr double kWaitSeconds = 60;

// A headless web view showing an application whose scripts run in a harness page.
class VantoroCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerCoreCommands();
        // Each test starts with caching on; the test that needs it off builds its own view with
        // makeWebView(false).
        webView = makeWebView(true);
    }

    // Builds a new view over the same harness page and application folder, so it sees whatever an
    // earlier view stored.
    std::shared_ptr<VantoroWebView> makeWebView(bool hasCaching) {
        auto config = testkit::harnessConfig(appDirectory);
        config->hasCaching = hasCaching;
        return testkit::harnessWebView(config, page);
    }

    void call(const std::string& method, const std::vector<std::string>& arguments = {}) {
        // The command name and its arguments travel inside a bridge address, and the navigation is
        // expected to return false for every call.
        EXPECT_FALSE(webView->headless()->simulateNavigation(testkit::bridgeAddress("VantoroCache", method, arguments)));
    }

    // Waits for the downloads and runs what they injected.
    void settle() {
        // Joining every thread first means each download has finished and queued its results
        // before the run loop is drained.
        ASSERT_TRUE(platform::Threads::joinAll(kWaitSeconds));
        bool drained = false;
        // The marker is posted behind whatever the downloads queued, so pumping until it flips
        // also runs those injected scripts.
        RunLoop::post([&drained] { drained = true; });
        ASSERT_TRUE(RunLoop::pumpUntilRealTime([&drained] { return drained; }, kWaitSeconds));
    }

    // A page load of the application, whose library defines Vantoro a little later.
    void loadPage(VantoroWebView& view) {
        // Vantoro is cleared and defined again after 150 ms to mimic a late library; advancing 200
        // ms lets that timer fire before the tests read the page.
        page.evaluate("Vantoro = undefined; setTimeout(function () { Vantoro = { queue: {}, mediacache: [] }; }, 150);");
        view.loadURL(localRoot() + "/app/1.0/index.html");
        // Finishing the load is what makes the view evaluate its init scripts, as the about:blank
        // test checks by counting evaluated scripts.
        view.headless()->simulateLoadFinished();
        page.advance(200);
    }

    // Returns the fields of every recorded event with this name, in the order the page recorded
    // them.
    std::vector<json> events(const std::string& name) {
        std::vector<json> found;
        for (const auto& event : page.events())
            if (event.name == name) found.push_back(event.fields);
        return found;
    }
    // A missing key reads as null json rather than failing the test.
    json stored(const std::string& key) {
        return platform::UserDefaults::standard().dictionaryForKey(key).value_or(json());
    }

    testkit::TempDocuments documents;
    testkit::LoopbackServer server;
    testkit::ScriptHarness page;
    // Declared after documents because members initialise in declaration order and this path is
    // built from documents.documents().
    std::filesystem::path appDirectory = documents.documents() / "VantoroCache" / "app" / "1.0";
    std::filesystem::path mediaFolder = appDirectory / "_mediacache";
    std::shared_ptr<VantoroWebView> webView;

    void TearDown() override { webView.reset(); }

public:
    // Defines an empty Vantoro before any load, so commands that push into Vantoro.mediacache have
    // an object to write into.
    VantoroCacheTest() {
        acceptTextTimers(page);
        page.evaluate("var Vantoro = { queue: {}, mediacache: [] };");
    }
};

TEST_F(VantoroCacheTest, CookiesSetThroughTheBridgeReachTheNextPage) {
    call("setCookie", {kHostile, "v" + kHostile});
    call("setCookie", {"gone", "x"});
    // A negative day count keeps the cookie, as "kept" shows below.
    call("setCookie", {"kept", "k", "-1"});
    // A cookie with an empty name is dropped: it is missing from the expected cookies.
    call("setCookie", {"", "nameless"});
    call("removeCookie", {"gone"});
    // No setCookie, removeCookie or nameless call raises any page event.
    EXPECT_TRUE(page.events().empty()) << "cookie changes never report";

    loadPage(*webView);
    EXPECT_EQ(page.global("Vantoro")["cookies"],
              json({{kHostile, {{"value", "v" + kHostile}}}, {"kept", {{"value", "k"}}}}));
    EXPECT_EQ(page.global("Vantoro")["app"], "app");

    call("clearAllCookies");
    // Clearing leaves an empty dictionary under the key rather than a missing one.
    EXPECT_EQ(stored("app.cookies"), json::object());
}

// Names and values cross the bridge and come back to the next page whole: NUL, the first 256
// characters and characters beyond the first plane included.
TEST_F(VantoroCacheTest, CookieTextsReachTheNextPageWhole) {
    std::string first256;
    // Each code unit from 0 to 255 goes through UTF-16 to UTF-8, so those above 127 become
    // two-byte sequences.
    for (int code = 0; code < 256; ++code) first256 += platform::utf8FromUtf16(std::u16string(1, char16_t(code)));
    // The explicit length keeps the bytes after the embedded NUL, which a C-string constructor
    // would cut off.
    const std::string name("n\0m\xF0\x9F\x98\x80", 7);
    call("setCookie", {name, first256});
    call("setCookie", {std::string(1, '\0'), ""});
    loadPage(*webView);
    EXPECT_EQ(page.global("Vantoro")["cookies"],
              json({{name, {{"value", first256}}}, {std::string(1, '\0'), {{"value", ""}}}}));
}

TEST_F(VantoroCacheTest, CookieExpiresOnTheVirtualClockAtTheNextLoad) {
    RunLoop::useVirtualClock(true);
    call("setCookie", {"day", "d", "1"});
    call("setCookie", {"forever", "f"});
    // One day and one second, just past the lifetime of "day".
    RunLoop::advance(86400 + 1);
    loadPage(*webView);  // this command loaded the cookies already
    // The view still serves the cookies it loaded when setCookie ran, so the expired cookie
    // survives this load.
    EXPECT_TRUE(page.global("Vantoro")["cookies"].contains("day"));

    // A new view reads the store afresh, drops the expired cookie and writes the pruned dictionary
    // back, as the stored check shows.
    webView = makeWebView(true);
    loadPage(*webView);
    EXPECT_EQ(page.global("Vantoro")["cookies"], json({{"forever", {{"value", "f"}}}}));
    EXPECT_EQ(stored("app.cookies"), json({{"forever", {{"value", "f"}}}}));
}

// Days are read as a number, and far-off expiries ("forever" as 99999 days, or more) saturate
// instead of wrapping round into the past.
TEST_F(VantoroCacheTest, CookieDaysAreNumbersAndFarExpiriesSaturate) {
    RunLoop::useVirtualClock(true);
    const std::vector<std::pair<std::string, double>> daysAndLifetimes = {
        {"0.5", 0.5}, {"1.5", 1.5}, {"99999", 99999}, {"1e12", 1e12}, {"-2.5", 1e12}};
    for (const auto& [days, lifetime] : daysAndLifetimes) call("setCookie", {"c" + days, "v", days});

    // Reloaded just before and just after each of the finite lifetimes under 100 years.
    double elapsedDays = 0;
    // The three checkpoints are in days; 36500 is one hundred years, past every lifetime here
    // except 99999 and 1e12.
    for (const double checkpoint : {0.5, 1.5, 36500.0}) {
        for (const double offset : {-60.0, 60.0}) {
            // The offset in seconds is turned into days: 0.5 - 60/86400 is about 0.4993.
            const double target = checkpoint + offset / 86400;
            // Only the difference since the last step is advanced; the first step moves (0.5 -
            // 60/86400) * 86400 = 43140 seconds.
            RunLoop::advance((target - elapsedDays) * 86400);
            elapsedDays = target;
            webView = makeWebView(true);
            loadPage(*webView);
            for (const auto& [days, lifetime] : daysAndLifetimes) {
                EXPECT_EQ(page.global("Vantoro")["cookies"].contains("c" + days), lifetime > elapsedDays)
                    << days << " days, after " << elapsedDays;
            }
        }
    }
}

TEST_F(VantoroCacheTest, MediaAddedTwiceRemovedAndClearedThroughTheBridge) {
    server.reply("/a/track.mp3", CannedReply(200, "audio"));
    const std::string url = server.url("/a/track.mp3");
    call("addToMediaCache", {url});
    settle();
    // Adding the same url again with an id still succeeds, the event carries the id only when one
    // was given, and the list keeps the url once.
    call("addToMediaCache", {url, "id-2"});
    settle();
    EXPECT_EQ(events("vantoro.cache.media.add"),
              (std::vector<json>{{{"success", true}, {"url", url}},
                                 {{"success", true}, {"url", url}, {"id", "id-2"}}}));
    EXPECT_EQ(page.global("Vantoro")["mediacache"], json({url}));

    // After a reload the list is restored from storage.
    loadPage(*webView);
    EXPECT_EQ(page.global("Vantoro")["mediacache"], json({url}));

    // An address that differs only by its query is another entry, so removing it fails and the
    // real one stays.
    call("removeFromMediaCache", {url + "?other"});
    settle();
    EXPECT_EQ(events("vantoro.cache.media.remove").back(), json({{"success", false}, {"url", url + "?other"}}));

    call("clearMediaCache");
    settle();
    // Clearing raises one event and empties the page list, the folder and the stored dictionary.
    EXPECT_EQ(events("vantoro.cache.media.clear").size(), 1u);
    EXPECT_EQ(page.global("Vantoro")["mediacache"], json::array());
    EXPECT_TRUE(std::filesystem::is_empty(mediaFolder));
    EXPECT_EQ(stored("app.media"), json::object());
}

// The six addresses end in one name, so their downloads race for one file: each must still
// land whole.
TEST_F(VantoroCacheTest, ConcurrentDownloadsLeaveAConsistentMediaDictionary) {
    std::vector<std::string> urls;
    for (int i = 0; i < 6; ++i) {
        const std::string path = "/d" + std::to_string(i) + "/same.png";
        // Thirty thousand bytes arrive in ten pieces of 3000, 10 ms apart, so the six downloads
        // overlap in time.
        server.reply(path, CannedReply(200, std::string(30000, 'p')).inPieces(3000, std::chrono::milliseconds(10)));
        urls.push_back(server.url(path));
        // Odd indexes pass "id" and even ones an empty string.
        call("addToMediaCache", {urls.back(), i % 2 ? "id" : ""});
    }
    settle();
    const json media = stored("app.media");
    ASSERT_EQ(media.size(), urls.size());
    std::set<std::string> files;
    for (const auto& url : urls) {
        ASSERT_TRUE(media.contains(url)) << url;
        const std::string file = media[url]["file"];
        files.insert(file);
        EXPECT_EQ(platform::Files::readFile(file), std::string(30000, 'p'));
    }
    // All six entries point to the same file inside the media folder.
    EXPECT_EQ(files, std::set<std::string>{(mediaFolder / "same.png").string()});
    // Exactly one entry remains, so no partial download is left beside the finished file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(mediaFolder), {}), 1) << "no temporary file is left";
    EXPECT_EQ(page.global("Vantoro")["mediacache"].size(), urls.size());
}

TEST_F(VantoroCacheTest, WithoutCachingTheFolderIsEmptiedAndMediaCallsDoNothing) {
    // The file is written while no view is alive, so only the view built next, with caching off,
    // can empty the folder.
    webView.reset();
    ASSERT_TRUE(platform::Files::writeAtomic(mediaFolder / "old.mp3", "old"));
    webView = makeWebView(false);
    server.reply("/x.mp3", CannedReply(200, "x"));
    call("addToMediaCache", {server.url("/x.mp3"), "1"});
    call("removeFromMediaCache", {server.url("/x.mp3")});
    call("clearMediaCache");
    settle();
    // With caching off, the add sends no request and none of the three commands raises an event.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(page.events().empty());
    // The folder itself is kept but emptied.
    EXPECT_TRUE(std::filesystem::is_directory(mediaFolder));
    EXPECT_TRUE(std::filesystem::is_empty(mediaFolder));
}

TEST_F(VantoroCacheTest, PageInitFillsVantoroAfterALoadButNotForAboutBlank) {
    auto config = std::make_shared<AppConfig>(*webView->config());
    config->updateMessage = "New " + kHostile;
    // The changed copy is set before the load so the init carries its update message.
    webView->setConfig(config);
    server.reply("/m.ogg", CannedReply(200, "m"));
    call("addToMediaCache", {server.url("/m.ogg")});
    settle();

    const size_t scriptsBeforeBlank = webView->headless()->evaluatedScripts().size();
    webView->loadURL("about:blank");
    webView->headless()->simulateLoadFinished();
    const size_t scriptsAfterBlank = webView->headless()->evaluatedScripts().size();
    // Loading about:blank evaluates no script at all.
    EXPECT_EQ(scriptsAfterBlank, scriptsBeforeBlank);

    loadPage(*webView);
    ASSERT_GT(webView->headless()->evaluatedScripts().size(), scriptsAfterBlank);
    const json vantoro = page.global("Vantoro");
    EXPECT_EQ(vantoro["updateMessage"], config->updateMessage);
    EXPECT_EQ(vantoro["webRoot"], localRoot() + "/app/1.0/");
    EXPECT_EQ(vantoro["package"], "pkg");
    EXPECT_EQ(vantoro["mediacache"], json({server.url("/m.ogg")}));
    EXPECT_EQ(vantoro["isphone"], true);
    EXPECT_EQ(page.global("VantoroInit"), json::object());
}

TEST_F(VantoroCacheTest, PageInitCarriesTheDelegatesFlagsAndPendingUpdate) {
    VantoroDelegate delegate;
    // Both flags are set on a delegate that is alive during the load; the init reports them and
    // leaves isphone out.
    delegate.isTestTolbin = true;
    delegate.isTablet = true;
    // This folder is documents/app/1.0, not the application folder the view uses, and the two
    // update files there make updateAvailable true.
    const auto dataFolder = documents.documents() / "app" / "1.0";
    std::filesystem::create_directories(dataFolder);
    ASSERT_TRUE(platform::Files::writeAtomic(dataFolder / "newappconfig.xml", "<CONFIG/>"));
    ASSERT_TRUE(platform::Files::writeAtomic(dataFolder / "newbundle.zip", "zip"));

    loadPage(*webView);
    const json vantoro = page.global("Vantoro");
    EXPECT_EQ(vantoro["istest"], true);
    EXPECT_EQ(vantoro["istablet"], true);
    EXPECT_FALSE(vantoro.contains("isphone"));
    EXPECT_EQ(vantoro["updateAvailable"], true);
}

}  // namespace

namespace {

// The companion browser's own pages ("orvine.app") start every load without cookies; its
// other applications, and every application outside the mode, keep theirs.
TEST_F(VantoroCacheTest, TheCompanionBrowsersOwnPagesKeepNoCookies) {
    struct Case {
        bool companion;
        std::string app;
        bool keeps;
    };
    // Only the companion mode together with "orvine.app" drops cookies; the same app outside the
    // mode, or another app inside it, keeps them.
    const Case cases[] = {{true, "orvine.app", false}, {true, "app", true}, {false, "orvine.app", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.app + (c.companion ? " in companion mode" : ""));
        VantoroDelegate delegate;
        delegate.isWebContainer = c.companion;
        auto config = testkit::harnessConfig(appDirectory);
        config->appName = c.app;
        webView = testkit::harnessWebView(config, page);
        // The calling page's address names the application whose cookies setCookie changes.
        webView->loadURL(localRoot() + "/" + c.app + "/1.0/index.html");  // the calling page
        call("setCookie", {"session", "s"});

        loadPage(*webView);
        const json kept = c.keeps ? json({{"session", {{"value", "s"}}}}) : json::object();
        EXPECT_EQ(page.global("Vantoro")["cookies"], kept);
        // Stored cookies sit under a key prefixed with the application name.
        EXPECT_EQ(stored(c.app + ".cookies"), kept);
        // Clearing after each case keeps one case's cookie out of the next.
        call("clearAllCookies");
    }
}

}  // namespace
