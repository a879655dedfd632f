/*
 * Tests a background upload that sends a file as the body of a POST and reports to callbacks run
 * through the main run loop. The fixture writes the bytes to a scratch file, points the request's
 * body at it, records every progress report and the single finish, and then pumps the run loop
 * until the finish arrives. The cases cover a whole upload, an error status, lost or silent peers,
 * bounds on the reply, silence after cancel, and requests refused before they start.
 */
#include "platform/io/HttpUpload.h"

#include "platform/io/Files.h"
#include "platform/runtime/RunLoop.h"
#include "testkit/LoopbackServer.h"
#include "testkit/RefusedAddress.h"
#include "testkit/ScratchFolder.h"

#include <gtest/gtest.h>

#include <optional>

using platform::HttpResponse;
using platform::HttpUpload;
using platform::RunLoop;
using testkit::CannedReply;

namespace {

// Real seconds that waitForFinish, and the pump in the cancel test, allow before they give up.
constexpr double kUploadWaitSeconds = 60;

// Fills size bytes with a pattern that changes along the body, so a dropped, repeated or shifted
// stretch makes the comparison of the received body fail. For example, byte 1 is 13, and byte 253
// is (3289 + 1) mod 256 = 218.
std::string uploadPattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 13 + i / 253);
    return bytes;
}

// An upload of a body file, with what it reported on the main thread.
class HttpUploadTest : public ::testing::Test {
protected:
    // Resets the shared run loop after every test, because the handlers a test starts capture this
    // fixture's this pointer.
    void TearDown() override { RunLoop::resetForTests(); }

    std::unique_ptr<HttpUpload> start(const std::string& url, const std::string& bytes, double timeout = 60) {
        return startRequest({.url = url, .headers = {{"Content-Type", "application/octet-stream"}}, .timeoutSeconds = timeout},
                            bytes);
    }

    // The request's body is the file holding bytes.
    std::unique_ptr<HttpUpload> startRequest(HttpUpload::Request request, const std::string& bytes) {
        // A failed write is flagged, but the upload is still started so the test can report what
        // follows.
        EXPECT_TRUE(platform::Files::writeAtomic(body, bytes));
        request.body = body;
        HttpUpload::Handler handler;
        handler.onProgress = [this](std::int64_t sent, std::int64_t total) { progress.emplace_back(sent, total); };
        handler.onFinish = [this](const HttpResponse& response) {
            // A second finish fails the test; the first one is kept.
            EXPECT_FALSE(finished) << "one finish only";
            finished = response;
        };
        return HttpUpload::start(std::move(request), std::move(handler));
    }

    bool waitForFinish() {
        // Returns false when kUploadWaitSeconds pass with no finish, which the tests turn into a
        // failed ASSERT.
        return RunLoop::pumpUntilRealTime([this] { return finished.has_value(); }, kUploadWaitSeconds);
    }

    ScratchFolder folder;
    // Declared after folder, so folder.path() already exists when this initializer runs.
    std::filesystem::path body = folder.path() / "body";
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    std::optional<HttpResponse> finished;
};

TEST_F(HttpUploadTest, PostsTheFileAsTheBodyAndReportsRisingProgressUpToTheTotal) {
    testkit::LoopbackServer server;
    server.reply("/upload", CannedReply(200, "stored"));
    // 3145728 + 17 = 3145745 bytes, so the last progress report has to count a final piece that is
    // not a whole megabyte.
    const std::string bytes = uploadPattern(3 * 1024 * 1024 + 17);
    auto upload = start(server.url("/upload"), bytes);
    ASSERT_TRUE(upload);
    EXPECT_TRUE(upload->isRunning());
    ASSERT_TRUE(waitForFinish());

    EXPECT_TRUE(finished->ok()) << finished->error;
    EXPECT_EQ(finished->body, "stored");
    EXPECT_FALSE(upload->isRunning());
    ASSERT_EQ(server.requests().size(), 1u);
    const auto request = server.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("Content-Length"), std::to_string(bytes.size()));
    EXPECT_EQ(request.header("Content-Type"), "application/octet-stream");
    EXPECT_TRUE(request.body == bytes);

    ASSERT_FALSE(progress.empty());
    const auto total = static_cast<std::int64_t>(bytes.size());
    EXPECT_EQ(progress.back(), std::make_pair(total, total));
    for (std::size_t i = 1; i < progress.size(); ++i) {
        // Sent bytes must rise strictly, so a repeated report fails. The total must stay the
        // file's size in every report.
        EXPECT_GT(progress[i].first, progress[i - 1].first) << "at report " << i;
        EXPECT_EQ(progress[i].second, total);
    }
}

TEST_F(HttpUploadTest, AnErrorStatusIsAWholeReplyTheCallerJudges) {
    testkit::LoopbackServer server;
    server.reply("/upload", CannedReply(500, "broken"));
    auto upload = start(server.url("/upload"), "abc");
    ASSERT_TRUE(upload);
    ASSERT_TRUE(waitForFinish());
    EXPECT_EQ(finished->status, 500);
    // An empty error means the exchange itself succeeded, so ok() is false because of the 500
    // status alone.
    EXPECT_TRUE(finished->error.empty());
    EXPECT_FALSE(finished->ok());
}

TEST_F(HttpUploadTest, LostConnectionsAndSilentPeersGiveTheirTwoTexts) {
    struct Case {
        const char* name;
        std::function<CannedReply()> reply;  // nothing: the address refuses connections
        std::string expected;
    };
    const Case cases[] = {
        {"early close", [] { return CannedReply(200, "0123456789").droppingAfter(2); }, HttpUpload::kConnectionLost},
        {"silent peer", [] { return CannedReply(200, "0123456789").stallingAfter(2); }, HttpUpload::kTimedOut},
        {"nobody listens", nullptr, HttpUpload::kConnectionLost},
    };
    // Held for the whole loop, so no other socket can take its port while the third case runs.
    const testkit::RefusedAddress refused;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        finished.reset();
        auto server = std::make_unique<testkit::LoopbackServer>();
        if (c.reply) server->reply("/upload", c.reply());
        const std::string url = c.reply ? server->url("/upload") : refused.url("/upload");
        // The 0.5 s timeout makes the stalling case fail in half a second rather than the 60 s
        // default.
        auto upload = start(url, uploadPattern(1000), 0.5);
        ASSERT_TRUE(upload);
        ASSERT_TRUE(waitForFinish());
        EXPECT_EQ(finished->error, c.expected);
        // The upload is destroyed before its server, so no case outlives the server it talks to.
        upload.reset();
        server.reset();
    }
}

// A reply that trickles past the total limit, or never ends, is a failure, never a cut success.
TEST_F(HttpUploadTest, TheReplyIsBoundedInTimeAndSize) {
    testkit::LoopbackServer server;
    server.reply("/trickle", CannedReply(200, std::string(1000, 't')).trickling(std::chrono::milliseconds(50)));
    server.reply("/endless", CannedReply(200, std::string(1000, 'e')).endless());
    const struct {
        const char* path;
        std::string expected;
    } cases[] = {{"/trickle", HttpUpload::kTimedOut}, {"/endless", "the reply is too large"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        finished.reset();
        // With a 1 s total limit and a 4096-byte cap, the trickle must end by time and the endless
        // reply by size.
        auto upload = startRequest({.url = server.url(c.path), .totalLimitSeconds = 1, .maxBodyBytes = 4096}, uploadPattern(1000));
        ASSERT_TRUE(upload);
        ASSERT_TRUE(waitForFinish());
        EXPECT_EQ(finished->error, c.expected);
        EXPECT_FALSE(finished->ok());
    }
}

TEST_F(HttpUploadTest, NothingIsReportedOnceCancelled) {
    testkit::LoopbackServer server;
    // The server takes the body and then never answers, so the upload is still running when it is
    // cancelled.
    server.reply("/upload", CannedReply(200, "0123456789").stallingAfter(0));
    auto upload = start(server.url("/upload"), uploadPattern(100000));
    ASSERT_TRUE(upload);
    // Until the body is out, so that reports are on their way when the upload is cancelled.
    ASSERT_TRUE(RunLoop::pumpUntilRealTime([&] { return !progress.empty() && progress.back().first == 100000; },
                                           kUploadWaitSeconds));
    upload->cancel();
    EXPECT_FALSE(upload->isRunning());
    const auto seen = progress.size();
    // Gives any reports already queued 0.2 s to arrive; after cancel they must not.
    RunLoop::pump(0.2);
    EXPECT_FALSE(finished);
    EXPECT_EQ(progress.size(), seen);
}

TEST_F(HttpUploadTest, WhatCannotBeSentDoesNotStart) {
    testkit::LoopbackServer server;
    // Refused before any upload starts: non-HTTP schemes, a body file that does not exist, and a
    // header value carrying a line break.
    EXPECT_FALSE(start("file:///etc/passwd", "abc"));
    EXPECT_FALSE(start("ftp://127.0.0.1/x", "abc"));
    EXPECT_FALSE(HttpUpload::start({.url = server.url("/upload"), .body = folder.path() / "missing"}, {}));
    EXPECT_FALSE(HttpUpload::start({.url = server.url("/upload"), .headers = {{"X-A", "1\r\nX-B: 2"}}, .body = body}, {}));
}

}  // namespace
