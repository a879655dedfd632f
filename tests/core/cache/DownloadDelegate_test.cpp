/*
 * Runs a DownloadDelegate against a loopback server off the main thread and checks what ends up at
 * the target path. On success the file holds the whole body and the progress fractions rise and
 * are throttled. On each kind of failure the file that was there before is untouched, no temporary
 * file is left and a log line is written. The fixture's download helper builds one delegate per
 * call and records every fraction it reports. It then copies the delegate's done flag, success
 * flag and byte count so the tests can check them.
 */
#include "core/cache/DownloadDelegate.h"

#include "platform/io/Files.h"
#include "testkit/OffMainThread.h"
#include "testkit/LogCapture.h"
#include "testkit/LoopbackServer.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace fs = std::filesystem;
using testkit::CannedReply;

namespace {

class DownloadDelegateTest : public ::testing::Test {
protected:
    // target is already set here, because members are initialised before the constructor body
    // runs. The folder is made up front so the failure test can write a pending package into it
    // and count its entries.
    DownloadDelegateTest() { fs::create_directories(target.parent_path()); }

    bool download(const std::string& path) {
        DownloadDelegate delegate(target.string(), [this](double fraction) { fractions.push_back(fraction); });
        // start runs on another thread through testkit::offMainThread. Its return value must match
        // bSuccess, and bDone must be set by the time it returns.
        const bool success = testkit::offMainThread([&] { return delegate.start(server.url(path)); });
        EXPECT_TRUE(delegate.bDone);
        EXPECT_EQ(delegate.bSuccess, success);
        received = delegate.current;
        return success;
    }

    testkit::TempDocuments docs;
    testkit::LogCapture log;
    testkit::LoopbackServer server;
    const fs::path target = docs.root() / "download" / "newbundle.zip";
    std::vector<double> fractions;
    std::int64_t received = 0;
};

TEST_F(DownloadDelegateTest, WritesTheWholeBodyAndReportsRisingFractionsAtMostOnceASecond) {
    const std::string body(64 * 1024, 'p');
    constexpr int pieces = 32;
    // 64 KiB sent as 32 pieces of 2 KiB each, 20 ms apart, so about 0.64 s in all. With the first
    // block reported at once and at most one report a second after that, fewer than 32 reports are
    // expected.
    server.reply("/package.zip", CannedReply(200, body).inPieces(body.size() / pieces, std::chrono::milliseconds(20)));

    ASSERT_TRUE(download("/package.zip"));

    EXPECT_EQ(platform::Files::readFile(target), body);
    EXPECT_EQ(received, static_cast<std::int64_t>(body.size()));
    ASSERT_FALSE(fractions.empty()) << "the first block is reported at once";
    EXPECT_LT(fractions.size(), static_cast<size_t>(pieces)) << "reports are throttled";
    for (size_t i = 0; i < fractions.size(); ++i) {
        EXPECT_GT(fractions[i], 0.0);
        EXPECT_LE(fractions[i], 1.0);
        if (i > 0) {
            EXPECT_GT(fractions[i], fractions[i - 1]);
        }
    }
}

TEST_F(DownloadDelegateTest, FailuresKeepTheFileThatWasThere) {
    server.reply("/dropped.zip", CannedReply(200, std::string(100000, 'd')).droppingAfter(30000));
    server.reply("/error.zip", CannedReply(500, "server error page"));
    server.reply("/empty.zip", CannedReply(200, ""));

    // Each failing address is tried twice: once with no file at the target, and once over a
    // pending package written atomically. Afterwards readFile must give back exactly what was
    // there before.
    for (const std::optional<std::string>& before : {std::optional<std::string>(), std::optional<std::string>("pending")}) {
        for (const char* path : {"/dropped.zip", "/error.zip", "/missing.zip", "/empty.zip"}) {
            SCOPED_TRACE(std::string(path) + (before ? " over a pending package" : ""));
            if (before) {
                ASSERT_TRUE(platform::Files::writeAtomic(target, *before));
            }
            EXPECT_FALSE(download(path));
            EXPECT_EQ(platform::Files::readFile(target), before);
            // The download folder must hold only the target when one was written beforehand, and
            // nothing otherwise.
            EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), {}), before ? 1 : 0)
                << "no temporary file is left";
            EXPECT_TRUE(log.contains("download into"));
        }
    }
}

}  // namespace
