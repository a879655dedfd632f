// Remote data and package caching in the running container, called by a real page.
#include "services/ProbedApplication.h"
#include "testkit/ZipWriter.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

using RemoteDataE2E = ProbedApplication;

TEST_F(RemoteDataE2E, ThePageGetsStatusCookiesAndBodyAndSentItsHeaders) {
    // Two Set-Cookie headers and a body with both kinds of quote, so escaping and repeated headers
    // are both exercised on the way to the page.
    services.reply("/data", testkit::CannedReply(200, R"({"say": "\"quoted\" 'too'"})", "application/json")
                                .withHeader("Set-Cookie", "s=1; expires=Wed, 09 Jun 2021 10:18:14 GMT")
                                .withHeader("Set-Cookie", "t=2"));
    // The last argument carries the extra request header that the test later looks for on the
    // server.
    run(R"JS(
        document.addEventListener('vantoro.device.remote.data', function (e) {
            report('data', {id: e.id, status: e.extras.status, statusText: e.extras.statusText,
                            cookies: e.extras.headers['All-Cookies'], body: JSON.parse(e.response)});
        });
        Vantoro.exec('VantoroDevice', 'getRemoteDataExt', [')JS" + services.url("/data") + R"JS(', 'req-1', 'GET', '', '6~X-Test3~abc']);
    )JS");
    const auto data = waitFor("data");
    EXPECT_EQ(data["id"], "req-1");
    // The status reaches the page as a string.
    EXPECT_EQ(data["status"], "200");
    EXPECT_EQ(data["statusText"], "OK");
    // Both cookies arrive under All-Cookies, in the order the server sent them.
    EXPECT_EQ(data["cookies"], (nlohmann::json{"s=1; expires=Wed, 09 Jun 2021 10:18:14 GMT", "t=2"}));
    EXPECT_EQ(data["body"]["say"], "\"quoted\" 'too'");
    bool sawHeader = false;
    // Any recorded request to /data carrying the header counts.
    for (const auto& request : services.requests()) sawHeader |= request.path == "/data" && request.header("X-Test") == "abc";
    EXPECT_TRUE(sawHeader);
}

// The writer lives in its own block, so it is gone before the file is read below.
TEST_F(RemoteDataE2E, ACachedPackageIsServedToThePage) {
    const auto zipFile = documents.root() / "pack1.zip";
    {
        testkit::ZipWriter zip(zipFile);
        zip.addFile("level.json", R"({"level": 1})");
        zip.close();
    }
    services.reply("/pack1.zip",
                   testkit::CannedReply(200, platform::Files::readFile(zipFile).value_or(""), "application/zip"));
    // On success the page fetches the file by a path relative to itself, so the level can only
    // come from the cached package.
    run(R"JS(
        document.addEventListener('vantoro.device.package.cache', function (e) {
            if (!e.success) { report('level', 'failed'); return; }
            var request = new XMLHttpRequest();
            request.onload = function () { report('level', JSON.parse(request.responseText)); };
            request.open('GET', 'levels/pack1/level.json');
            request.send();
        });
        Vantoro.exec('VantoroDevice', 'cachePackage', ['levels/pack1', ')JS" + services.url("/pack1.zip") + R"JS(']);
    )JS");
    EXPECT_EQ(waitFor("level"), (nlohmann::json{{"level", 1}}));
}

// A reply that never ends reaches the page as the failure event; a bomb of a package is
// refused and nothing of it is served.
TEST_F(RemoteDataE2E, AnEndlessReplyAndAZipBombReachThePageAsFailures) {
    // The reply repeats 64 KiB of data without end, so it can never finish normally.
    services.reply("/endless", testkit::CannedReply(200, std::string(64 * 1024, 'e')).endless());
    const auto zipFile = documents.root() / "bomb.zip";
    {
        testkit::ZipWriter zip(zipFile);
        zip.addFile("level.json", R"({"level": 1})");
        // The entry claims 10 << 30 bytes, 10 GiB, once unpacked, while the archive itself stays
        // small.
        zip.addClaimingFile("huge.bin", std::uint64_t{10} << 30);
        zip.close();
    }
    services.reply("/bomb.zip",
                   testkit::CannedReply(200, platform::Files::readFile(zipFile).value_or(""), "application/zip"));
    run(R"JS(
        document.addEventListener('vantoro.device.remote.data', function (e) {
            report('data', {success: e.success, error: e.error, length: e.response.length});
        });
        document.addEventListener('vantoro.device.package.cache', function (e) { report('package', e.success); });
        Vantoro.exec('VantoroDevice', 'getRemoteDataExt', [')JS" + services.url("/endless") + R"JS(', 'big', 'GET', '', '']);
        Vantoro.exec('VantoroDevice', 'cachePackage', ['levels/bomb', ')JS" + services.url("/bomb.zip") + R"JS(']);
    )JS");
    const auto data = waitFor("data");
    EXPECT_EQ(data["success"], false);
    // The failure names a size limit and hands the page an empty response.
    EXPECT_NE(data["error"].get<std::string>().find("larger than"), std::string::npos) << data;
    EXPECT_EQ(data["length"], 0);
    // The whole package is refused, even though it also holds a good level file.
    EXPECT_EQ(waitFor("package"), false);
}
