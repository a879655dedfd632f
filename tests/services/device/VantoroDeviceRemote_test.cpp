/*
 * Tests VantoroDevice's network commands, getRemoteData, getRemoteDataExt and cachePackage,
 * against a loopback server. The commands answer from worker threads by injecting scripts, so the
 * fixture pumps the run loop in real time until enough scripts have arrived, then runs them. The
 * page script set up in the constructor records callbacks into calls, and events into events and
 * progress, which the tests read back as JSON. Packages unpack into folders under the web folder
 * set as the app directory. Each test joins all worker threads in TearDown.
 */
#include "services/device/PackageCacheDelegate.h"
#include "services/device/VantoroDevice.h"

#include "core/bridge/RemoteDataHeld.h"
#include "core/config/AppConfig.h"
#include "platform/io/Files.h"
#include "platform/io/Http.h"
#include "platform/runtime/Threads.h"
#include "services/ServicePage.h"
#include "testkit/LoopbackServer.h"
#include "testkit/RefusedAddress.h"
#include "testkit/ZipWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace fs = std::filesystem;
using json = nlohmann::json;
using platform::RunLoop;
using testkit::CannedReply;

namespace {

// Upper bound in real seconds on each wait for the workers.
constexpr double kWaitSeconds = 30;

// Every file below folder, relative, with its contents.
std::map<std::string, std::string> filesIn(const fs::path& folder) {
    std::map<std::string, std::string> files;
    // A missing folder gives an empty map, so a folder that must not exist compares as empty.
    if (!fs::exists(folder)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            files[fs::relative(entry.path(), folder).string()] = platform::Files::readFile(entry.path()).value_or("");
        }
    }
    return files;
}

class VantoroDeviceRemoteTest : public ServicePage<VantoroDevice> {
protected:
    VantoroDeviceRemoteTest() {
        auto config = std::make_shared<AppConfig>();
        config->appDirectory = webFolder().string();
        fs::create_directories(webFolder());
        webView->setConfig(config);
        // ok and bad store their own name followed by every argument, so a callback reads back as
        // an array such as ['ok', body].
        page.evaluate(R"(
            var calls = [], events = [], progress = [];
            function ok() { calls.push(['ok'].concat([].slice.call(arguments))); }
            function bad() { calls.push(['bad'].concat([].slice.call(arguments))); }
            document.addEventListener('vantoro.device.remote.data', function (e) {
                events.push({success: e.success, id: e.id, response: e.response, extras: e.extras, error: e.error});
            });
            document.addEventListener('vantoro.device.package.cache', function (e) {
                events.push({success: e.success, url: e.url});
            });
            document.addEventListener('vantoro.device.package.update', function (e) {
                progress.push({success: e.success, url: e.url, current: e.current, total: e.total});
            });)");
    }
    void TearDown() override {
        // Every worker must finish before the page goes away; a thread still running after the
        // wait fails the test.
        EXPECT_TRUE(platform::Threads::joinAll(kWaitSeconds));
        ServicePage::TearDown();
    }

    fs::path webFolder() const { return documents.documents() / "web"; }

    // Waits (real time) until the workers have injected this many more scripts, then runs them.
    void awaitScripts(std::size_t count) {
        const auto& scripts = webView->headless()->evaluatedScripts();
        // The wait ends once the evaluated scripts reach count beyond scriptsRun; a timeout fails
        // the test and returns before anything is run.
        const std::size_t wanted = scriptsRun + count;
        ASSERT_TRUE(RunLoop::pumpUntilRealTime([&] { return scripts.size() >= wanted; }, kWaitSeconds));
        runScripts();
    }
    void call(void (VantoroDevice::*operation)(const Arguments&, const Options&), std::vector<std::string> arguments) {
        (command.get()->*operation)(Arguments(std::move(arguments)), Options());
    }
    // Caches a package and waits for its end event.
    json cache(const std::string& folder, const std::string& url) {
        const std::size_t before = page.global("events").size();
        call(&VantoroDevice::cachePackage, {folder, url});
        // Scripts are run on each pump, since the end event only lands in events once its script
        // has run.
        EXPECT_TRUE(RunLoop::pumpUntilRealTime(
            [&] {
                runScripts();
                return page.global("events").size() > before;
            },
            kWaitSeconds));
        const json events = page.global("events");
        // An empty JSON value when no end event came within the wait.
        return events.size() > before ? events.back() : json();
    }
    std::string zipOf(const std::map<std::string, std::string>& files) {
        // The counter gives each zip its own file name under the root.
        return testkit::zipBytes(documents.root() / ("made-" + std::to_string(zipsMade++) + ".zip"),
                                 {files.begin(), files.end()});
    }

    testkit::LoopbackServer server;
    int zipsMade = 0;
};

TEST_F(VantoroDeviceRemoteTest, GetRemoteDataAnswersThroughThePagesCallbacks) {
    // The bodies mix quotes, backslashes, line breaks and odd bytes, so the callback text shows
    // how each is handed over.
    server.reply("/ok", CannedReply(200, "say \"hi\"\r\n\\ \xEF\xBB\xBF"));
    server.reply("/created", CannedReply(201, "\xEF\xBB\xBFmade\rnow\xE2\x80\xA8 \xFF"));
    server.reply("/missing", CannedReply(404, "gone"));
    // Expected callbacks: CR LF and a lone CR turn into LF, the three leading bytes of the created
    // body are dropped while the same bytes at the end of the ok body stay, its final invalid byte
    // is replaced by the three bytes shown, and a 404 goes to bad with its code.
    const struct {
        std::string url;
        json withoutId;
    } cases[] = {
        {server.url("/ok"), {"ok", "say \"hi\"\n\\ \xEF\xBB\xBF"}},
        {server.url("/created"), {"ok", "made\nnow\xE2\x80\xA8 \xEF\xBF\xBD"}},
        {server.url("/missing"), {"bad", "error -- code: 404"}},
    };
    for (const auto& entry : cases) {
        call(&VantoroDevice::getRemoteData, {entry.url, "GET", "", "ok", "bad"});
        ASSERT_NO_FATAL_FAILURE(awaitScripts(1));
        EXPECT_EQ(page.global("calls").back(), entry.withoutId) << entry.url;
        call(&VantoroDevice::getRemoteData, {entry.url, "GET", "", "ok", "bad", "req-7", "true"});
        ASSERT_NO_FATAL_FAILURE(awaitScripts(1));
        json withId = entry.withoutId;
        // With an id and a trailing true, the id becomes the callback's first argument.
        withId.insert(withId.begin() + 1, "req-7");
        EXPECT_EQ(page.global("calls").back(), withId) << entry.url;
    }
}

TEST_F(VantoroDeviceRemoteTest, GetRemoteDataReportsTransportErrors) {
    const testkit::RefusedAddress refused;
    // A refused connection and a file URL both reach bad with code -1.
    for (const std::string& url : {refused.url(), std::string("file:///etc/hostname")}) {
        call(&VantoroDevice::getRemoteData, {url, "GET", "", "ok", "bad"});
        ASSERT_NO_FATAL_FAILURE(awaitScripts(1));
        const json last = page.global("calls").back();
        EXPECT_EQ(last[0], "bad") << url;
        EXPECT_TRUE(last[1].get<std::string>().starts_with("error -- code: -1, localizedDescription: ")) << last;
    }
}

// A reply cut short, or a worker that cannot start, reaches the page as the error callback and
// the failure events, never as a success with a cut body. (A body past the cap fails the same
// way inside the request; its own tests read the 64 MB.)
TEST_F(VantoroDeviceRemoteTest, CutRepliesAndRefusedThreadsGiveTheFailureCallbacks) {
    server.reply("/cut", CannedReply(200, std::string(64 * 1024, 'c')).droppingAfter(1000));
    server.reply("/ok", CannedReply(200, "fine"));
    // The cut reply drops after 1000 of its 65536 bytes; the second case refuses thread starts so
    // no worker can begin.
    const struct {
        const char* path;
        bool refuseThreads;
        const char* reason;
    } cases[] = {{"/cut", false, "remaining to read"}, {"/ok", true, platform::Http::kNoThread}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        platform::Threads::refuseStartsForTesting(c.refuseThreads);
        call(&VantoroDevice::getRemoteData, {server.url(c.path), "GET", "", "ok", "bad"});
        call(&VantoroDevice::getRemoteDataExt, {server.url(c.path), "ext", "GET", "", ""});
        call(&VantoroDevice::cachePackage, {"pack", server.url(c.path)});
        // Starts are allowed again right after the three calls, so the refusal covers only them.
        platform::Threads::refuseStartsForTesting(false);
        ASSERT_NO_FATAL_FAILURE(awaitScripts(3));
        const json last = page.global("calls").back();
        EXPECT_EQ(last[0], "bad");
        EXPECT_NE(last[1].get<std::string>().find(c.reason), std::string::npos) << last;
        const json events = page.global("events");
        // Finds the newest event whose key holds the value, or null JSON when none does.
        const auto eventFor = [&](const char* key, const char* value) {
            for (auto event = events.rbegin(); event != events.rend(); ++event) {
                if (event->value(key, "") == value) return *event;
            }
            return json();
        };
        const json ext = eventFor("id", "ext");
        EXPECT_EQ(ext["success"], false);
        EXPECT_NE(ext["error"].get<std::string>().find(c.reason), std::string::npos) << ext;
        EXPECT_EQ(eventFor("url", server.url(c.path).c_str())["success"], false);
        // A failed package never leaves its folder behind.
        EXPECT_FALSE(fs::exists(webFolder() / "pack"));
    }
}

// The answers of all calls are held in memory together within one bound: four calls whose
// answers stall after 300 KiB each, under a bound of 1 MiB, hold at most the bound; the call whose
// bytes would pass it fails at once through its error callback, and the others once their server
// goes. What they held is given back.
TEST_F(VantoroDeviceRemoteTest, AnswersHeldAtOnceStayWithinTheirBound) {
    // Four stalled answers of 300 KiB would hold 1200 KiB, over the 1024 KiB bound, so three fit
    // at 900 KiB and the fourth fails.
    constexpr std::int64_t kBound = std::int64_t{1} << 20;
    auto& held = RemoteData::heldAnswers();
    held.setLimit(kBound);
    held.resetPeak();
    auto stalling = std::make_unique<testkit::LoopbackServer>();
    // Each reply promises 2 MiB but stalls after 300 KiB, holding its worker until the server is
    // destroyed.
    stalling->reply("/large", CannedReply(200, std::string(2 << 20, 'a')).stallingAfter(300 << 10));
    for (int i = 0; i < 4; ++i) call(&VantoroDevice::getRemoteData, {stalling->url("/large"), "GET", "", "ok", "bad"});

    // The call that would pass the bound answers first, through bad.
    ASSERT_NO_FATAL_FAILURE(awaitScripts(1));
    const json first = page.global("calls").back();
    EXPECT_EQ(first[0], "bad");
    EXPECT_NE(first[1].get<std::string>().find("would pass 1048576 bytes"), std::string::npos) << first;
    // Destroying the stalling server ends the three held answers, which also reach bad.
    stalling.reset();
    ASSERT_NO_FATAL_FAILURE(awaitScripts(3));
    // Restores the default limit for later tests.
    held.setLimit(RemoteData::kHeldAnswersLimitBytes);

    for (const auto& answered : page.global("calls")) EXPECT_EQ(answered[0], "bad");
    EXPECT_LE(held.peak(), kBound);
    // The peak must lie between 921600 bytes, three answers at 300 KiB, and the bound.
    EXPECT_GE(held.peak(), 3 * (300 << 10)) << "three answers were held at once";
    EXPECT_EQ(held.held(), 0);
}

TEST_F(VantoroDeviceRemoteTest, GetRemoteDataWithoutACallbackNameDoesNothing) {
    server.reply("/ok", CannedReply(200, "x"));
    call(&VantoroDevice::getRemoteData, {server.url("/ok"), "GET", "", "ok", ""});
    // An empty error callback and a missing one both stop the call before any request goes out.
    call(&VantoroDevice::getRemoteData, {server.url("/ok"), "GET", "", "ok"});
    // Joins the workers first so a late script would be counted.
    EXPECT_TRUE(platform::Threads::joinAll(kWaitSeconds));
    EXPECT_EQ(newScripts(), 0u);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(VantoroDeviceRemoteTest, GetRemoteDataExtSendsHeadersAndReportsEveryStatus) {
    server.reply("/teapot", CannedReply(418, "{\"short\": \"and 'stout'\"}")
                                .withHeader("Set-Cookie", "a=1; expires=Wed, 09 Jun 2021 10:18:14 GMT; path=/")
                                .withHeader("Set-Cookie", "b=2"));
    // The method post is sent as POST; the header text carries X-Test twice, with abc and def.
    call(&VantoroDevice::getRemoteDataExt,
         {server.url("/teapot"), "id-1", "post", "body é", "6~X-Test3~abc6~X-Test3~def0~1~x"});
    ASSERT_NO_FATAL_FAILURE(awaitScripts(1));
    const json event = page.global("events").back();
    EXPECT_EQ(event["success"], true);
    EXPECT_EQ(event["id"], "id-1");
    EXPECT_EQ(event["response"], "{\"short\": \"and 'stout'\"}");
    // A 418 still counts as success, with the status as a string and an empty status text.
    EXPECT_EQ(event["extras"]["status"], "418");
    EXPECT_EQ(event["extras"]["statusText"], "");
    // Both Set-Cookie headers are kept, in order, under All-Cookies.
    EXPECT_EQ(event["extras"]["headers"]["All-Cookies"],
              (json{"a=1; expires=Wed, 09 Jun 2021 10:18:14 GMT; path=/", "b=2"}));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, "body é");
    const auto values = requests[0].headers.equal_range("X-Test");
    std::multiset<std::string> sent;
    for (auto it = values.first; it != values.second; ++it) sent.insert(it->second);
    // The server may see the two X-Test values as separate lines or as one joined by a comma; both
    // are accepted.
    EXPECT_TRUE(sent == (std::multiset<std::string>{"abc", "def"}) || sent == std::multiset<std::string>{"abc, def"});

    // A PUT is sent as GET and its body is dropped.
    call(&VantoroDevice::getRemoteDataExt, {server.url("/teapot"), "id-2", "PUT", "dropped", ""});
    ASSERT_NO_FATAL_FAILURE(awaitScripts(1));
    EXPECT_EQ(server.requests().back().method, "GET");
    EXPECT_EQ(server.requests().back().body, "");
}

TEST_F(VantoroDeviceRemoteTest, GetRemoteDataExtWithoutAReplyGivesTheFailureEvent) {
    call(&VantoroDevice::getRemoteDataExt, {"file:///etc/hostname", "id-3", "GET", "", ""});
    ASSERT_NO_FATAL_FAILURE(awaitScripts(1));
    const json event = page.global("events").back();
    EXPECT_EQ(event["success"], false);
    EXPECT_EQ(event["id"], "id-3");
    EXPECT_EQ(event["response"], "");
    // With no reply the id is kept, while response is empty and extras is an empty object.
    EXPECT_EQ(event["extras"], json::object());
    EXPECT_TRUE(event["error"].get<std::string>().starts_with("error -- code: -1, localizedDescription: "));
}

TEST_F(VantoroDeviceRemoteTest, APackageWithoutALengthReplacesTheFolderWhole) {
    const std::map<std::string, std::string> files = {{"level.json", "{\"n\":1}"}, {"art/a.txt", "a"}};
    // The zip is served through withoutLength, and the target folder starts with a stale file.
    server.reply("/pack.zip", CannedReply(200, zipOf(files), "application/zip").withoutLength(100));
    platform::Files::writeAtomic(webFolder() / "levels/pack1/stale.txt", "old");

    const json end = cache("levels/pack1", server.url("/pack.zip"));
    EXPECT_EQ(end, (json{{"success", true}, {"url", server.url("/pack.zip")}}));
    // Only the zip's files remain, so stale.txt went with the old folder.
    EXPECT_EQ(filesIn(webFolder() / "levels/pack1"), files);
    EXPECT_EQ(filesIn(webFolder()).size(), files.size()) << "no temporary file or folder is left";
}

TEST_F(VantoroDeviceRemoteTest, ProgressComesAtMostOnceASecondWithTheTotal) {
    double clock = 100;
    // The injected clock lets each block arrive at a chosen time; the other callback ignores its
    // arguments.
    PackageCacheDelegate delegate(
        "http://h/p.zip", webFolder() / "p.zip", [this](const std::string& script) { webView->injectJS(script); },
        [](auto&&...) {}, [&clock] { return clock; });
    const struct {
        double at;
        std::int64_t received;
        std::optional<std::int64_t> expected;
    } blocks[] = {{100.1, 10, std::nullopt}, {100.21, 20, std::nullopt}, {100.9, 30, std::nullopt},
                  {101.3, 40, 90}, {102.0, 50, 90}};
    // Of five blocks only those at 100.21 and 101.3 report: 101.3 is 1.09 s after 100.21, 102.0
    // only 0.7 s after 101.3, and the total reads -1 until a length is expected.
    for (const auto& block : blocks) {
        clock = block.at;
        delegate.didReceiveData(block.received, block.expected);
    }
    runScripts();
    EXPECT_EQ(page.global("progress"), (json{{{"success", true}, {"url", "http://h/p.zip"}, {"current", 20}, {"total", -1}},
                                             {{"success", true}, {"url", "http://h/p.zip"}, {"current", 40}, {"total", 90}}}));
}

TEST_F(VantoroDeviceRemoteTest, AFailedPackageLeavesTheOldFolderAsItWas) {
    const std::string good = zipOf({{"level.json", "new"}});
    server.reply("/missing.zip", CannedReply(404, good));
    server.reply("/corrupt.zip", CannedReply(200, "PK\x03\x04 not really a zip"));
    // One entry climbs out with ../x while the other is fine.
    server.reply("/climbing.zip", CannedReply(200, zipOf({{"ok.txt", "x"}, {"../x", "escaped"}})));
    server.reply("/cut.zip", CannedReply(200, good).droppingAfter(good.size() / 2));
    server.reply("/good.zip", CannedReply(200, good));
    // Four bad downloads into levels/pack1, then a good zip aimed at folders that are empty, climb
    // out, are absolute, or are _pictures, _vantoro, lib or lib/plugins/x; each must fail.
    const struct {
        std::string folder;
        std::string path;
    } cases[] = {
        {"levels/pack1", "/missing.zip"}, {"levels/pack1", "/corrupt.zip"}, {"levels/pack1", "/climbing.zip"},
        {"levels/pack1", "/cut.zip"},     {"", "/good.zip"},                {"..", "/good.zip"},
        {"_pictures", "/good.zip"},       {"a/../../x", "/good.zip"},       {"/tmp/x", "/good.zip"},
        {"_vantoro", "/good.zip"},        {"lib", "/good.zip"},             {"lib/plugins/x", "/good.zip"},
    };
    // Files that must stay byte for byte after every case.
    const std::map<std::string, std::string> before = {{"levels/pack1/level.json", "old"},
                                                       {"_pictures/me.jpg", "me"},
                                                       {"_vantoro/vantoro.js", "lib"},
                                                       {"lib/plugins/p.js", "plugin"},
                                                       {"index.html", "home"}};
    for (const auto& [name, contents] : before) platform::Files::writeAtomic(webFolder() / name, contents);
    for (const auto& entry : cases) {
        const json end = cache(entry.folder, server.url(entry.path));
        EXPECT_EQ(end["success"], false) << entry.folder << " " << entry.path;
        EXPECT_EQ(filesIn(webFolder()), before) << entry.folder << " " << entry.path;
    }
    // a/../../x would land here, beside the web folder, if it were followed.
    EXPECT_FALSE(fs::exists(documents.documents() / "x"));
}

TEST_F(VantoroDeviceRemoteTest, ParallelPackagesIntoTwoFoldersBothArrive) {
    // Both replies arrive in 50-byte pieces with no pause between them.
    server.reply("/one.zip", CannedReply(200, zipOf({{"one.txt", "1"}})).inPieces(50, std::chrono::milliseconds(0)));
    server.reply("/two.zip", CannedReply(200, zipOf({{"two.txt", "2"}})).inPieces(50, std::chrono::milliseconds(0)));
    call(&VantoroDevice::cachePackage, {"one", server.url("/one.zip")});
    call(&VantoroDevice::cachePackage, {"deep/two", server.url("/two.zip")});
    ASSERT_NO_FATAL_FAILURE(awaitScripts(2));
    const json events = page.global("events");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["success"], true);
    EXPECT_EQ(events[1]["success"], true);
    // The nested deep/two folder is created, and each file lands only in its own folder.
    EXPECT_EQ(filesIn(webFolder()), (std::map<std::string, std::string>{{"one/one.txt", "1"}, {"deep/two/two.txt", "2"}}));
}

}  // namespace
