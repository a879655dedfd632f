// A PhoneGap page in the running container (WebKitGTK under Xvfb) asks to move the file
// systems' roots and uploads with the session cookie it set itself; the folders on disk and the
// request the server received tell what happened.
#include "core/app/LaunchOptions.h"
#include "core/bridge/CommandRegistry.h"
#include "core/bridge/LocalAddress.h"
#include "core/bridge/VantoroWebView.h"
#include "platform/io/Files.h"
#include "platform/io/Paths.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Threads.h"
#include "shell/AppDelegate.h"
#include "shell/ShippedBundle.h"
#include "testkit/GtkTestSupport.h"
#include "testkit/LogCapture.h"
#include "testkit/LoopbackServer.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// The page's reports by kind, the latest of each; main thread only.
json reports = json::object();

// A command the page reaches through Vantoro.exec. It stores each report in the shared reports
// object.
class FileRootsProbe : public VantoroCommand {
public:
    void report(const Arguments& arguments, const Options&) {
        // The first argument is the report's kind. The second is JSON text that is parsed without
        // exceptions, so invalid text is stored as a discarded value instead of throwing. A later
        // report of the same kind replaces the earlier one.
        reports[arguments.at(0)] = json::parse(arguments.at(1), nullptr, false);
    }
};

// The page reports 'ready' on deviceready. moveTheRoots runs its moves in order, one after
// another, through attempts, and reports every outcome under 'roots'. uploadWithASession sets a
// session cookie first, then writes a file, and uploads it only once the write has ended.
constexpr const char* kPage = R"HTML(<!DOCTYPE html><html><head>
<script src="_vantoro/vantoro.js"></script><script src="_vantoro/phonegap.js"></script><script>
function report(kind, value) { Vantoro.exec('FileRootsProbe', 'report', [kind, JSON.stringify(value)]); }
document.addEventListener('deviceready', function () { report('ready', true); }, false);
function fail(step) { return function (e) { report(step, { error: e.code }); }; }
// Each attempt is reported as the error code it got, or the path the item moved to.
function attempts(list, results, done) {
    if (list.length === 0) return done(results);
    var step = list.shift();
    step[1](function (entry) { results.push([step[0], entry.fullPath]); attempts(list, results, done); },
            function (e) { results.push([step[0], e.code]); attempts(list, results, done); });
}
function moveTheRoots() {
    requestFileSystem(LocalFileSystem.PERSISTENT, 0, function (persistent) {
        requestFileSystem(LocalFileSystem.TEMPORARY, 0, function (temporary) {
            persistent.root.getDirectory('mine', { create: true }, function (mine) {
                attempts([
                    ['documents into tmp', function (ok, no) { persistent.root.moveTo(temporary.root, 'docs', ok, no); }],
                    ['tmp into documents', function (ok, no) { temporary.root.moveTo(persistent.root, 't', ok, no); }],
                    ['a folder over tmp', function (ok, no) { mine.moveTo(persistent.root, '../tmp', ok, no); }],
                    ['a folder into tmp', function (ok, no) { mine.moveTo(temporary.root, 'mine', ok, no); }]
                ], [], function (results) { report('roots', results); });
            }, fail('roots'));
        }, fail('roots'));
    }, fail('roots'));
}
function uploadWithASession(server) {
    document.cookie = 'session=42; path=/';
    requestFileSystem(LocalFileSystem.PERSISTENT, 0, function (persistent) {
        persistent.root.getFile('up.txt', { create: true }, function (entry) {
            entry.createWriter(function (writer) {
                writer.onwriteend = function () {
                    new FileTransfer().upload(entry.fullPath, server, function (r) { report('upload', r.responseCode); },
                                              fail('upload'));
                };
                writer.write('up');
            }, fail('upload'));
        }, fail('upload'));
    }, fail('upload'));
}
</script></head><body>files</body></html>)HTML";

class PhoneGapFileRootsE2E : public ::testing::Test {
protected:
    void SetUp() override {
        // The web view needs GTK, so the test stops here when no display is available.
        ASSERT_TRUE(tolbin::test::startGtk()) << "GTK needs a display (run under xvfb-run)";
        // Clears the reports left by an earlier test, since reports is shared by all tests in this
        // file.
        reports = json::object();
        bundle.moreInfo = {{"PhoneGapVersion", "1.4.1"}, {"modules", {"PhoneGapModule"}}, {"javascripts", {"phonegap"}}};
        bundle.page = [](const std::string&) { return kPage; };
        // The probe command is registered before the application launches, so the page's first
        // report can find it.
        CommandRegistry::registerClass<FileRootsProbe>("FileRootsProbe", {{"report", &FileRootsProbe::report}});
        bundle.write(1, "phonegap");
        // Set to 0 for these tests. TearDown sets it back to 58888.
        setLocalServerPort(0);
        delegate = std::make_unique<AppDelegate>();
        ASSERT_TRUE(delegate->applicationDidFinishLaunchingWithOptions({}));
        // waitFor returns null JSON on timeout, which compares equal to nullptr. So a page that
        // never sends 'ready' fails here.
        ASSERT_NE(waitFor("ready"), nullptr) << "the page never became ready";
    }

    void TearDown() override {
        if (delegate) {
            // Threads are joined before the delegate is destroyed, so none of them still uses it.
            EXPECT_TRUE(platform::Threads::joinAll(120));
            delegate.reset();
        }
        setLocalServerPort(58888);
    }

    json waitFor(const std::string& kind) {
        // Pumps the loop until a report of this kind exists. On timeout it returns null JSON.
        return tolbin::test::pumpUntil([&] { return reports.contains(kind); }) ? reports[kind] : json();
    }

    testkit::LogCapture log;
    testkit::TempDocuments documents;
    testkit::LoopbackServer services;
    // Built from documents and services, so these two must be declared above it, because members
    // are set up in declaration order.
    tolbin::test::ShippedBundle bundle{documents.root() / "bundle", services};
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(PhoneGapFileRootsE2E, APageCannotMoveTheRootsButMovesItsOwnFolders) {
    // The paths are made canonical so they match the fullPath values the page reports, which the
    // last attempt compares against.
    const fs::path docs = fs::canonical(platform::Paths::documents());
    const fs::path tmp = fs::canonical(platform::Paths::temporary());
    ASSERT_TRUE(platform::Files::writeAtomic(docs / "keep.txt", "kept"));
    delegate->webView()->injectJS("moveTheRoots();");
    // Both roots refuse to move, with code 6. Moving a folder onto '../tmp' is refused with code
    // 5. Moving a folder into tmp succeeds and reports its new path.
    EXPECT_EQ(waitFor("roots"), json::parse(R"([["documents into tmp", 6], ["tmp into documents", 6],
        ["a folder over tmp", 5], ["a folder into tmp", ")" + (tmp / "mine").string() + R"("]])"));
    // The refused moves leave the documents folder untouched, including keep.txt and the installed
    // application's VantoroCache.
    EXPECT_EQ(platform::Files::readFile(docs / "keep.txt"), "kept");
    EXPECT_TRUE(fs::is_directory(docs / "VantoroCache")) << "the installed application stays";
    EXPECT_TRUE(fs::is_directory(tmp / "mine"));
    // The folder left documents entirely, and neither refused move left a 'docs' or 't' folder
    // behind.
    EXPECT_FALSE(fs::exists(docs / "mine"));
    EXPECT_FALSE(fs::exists(tmp / "docs"));
    EXPECT_FALSE(fs::exists(docs / "t"));
}

// The page's login is a session cookie of the web view, which the upload carries.
TEST_F(PhoneGapFileRootsE2E, AnUploadCarriesThePagesSessionCookie) {
    // The upload succeeds only if the server answers 200 with 'ok'.
    services.reply("/up", testkit::CannedReply(200, "ok"));
    // The page's own host, so that its cookie is one for the server.
    const std::string server = "http://localhost:" + services.url("/up").substr(std::string("http://127.0.0.1:").size());
    // dump() turns the address into a quoted string literal for the injected call.
    delegate->webView()->injectJS("uploadWithASession(" + json(server).dump() + ");");
    EXPECT_EQ(waitFor("upload"), 200);
    const auto requests = services.requests();
    ASSERT_FALSE(requests.empty());
    // Only the newest request is checked. It must be the upload, carrying the cookie the page set.
    EXPECT_EQ(requests.back().path, "/up");
    EXPECT_EQ(requests.back().header("Cookie"), "session=42");
}

}  // namespace
