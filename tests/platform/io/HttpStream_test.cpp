/*
 * Tests HttpStream against local test servers; bytes are pulled with read, and poll waits for
 * more. drain is the reader loop most tests use: it gathers the body and keeps the largest single
 * read, so the per-read cap can be checked. The cases cover the reply head and status, redirects
 * left to the caller or followed, refused schemes and header values, connection failure, the time
 * and size bounds that fail a stream, an ICY answer passed through raw, and destroying a stream
 * mid-transfer.
 */
#include "platform/io/HttpStream.h"

#include "testkit/IcyServer.h"
#include "testkit/LoopbackServer.h"
#include "testkit/RefusedAddress.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>

using platform::HttpStream;
using testkit::CannedReply;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

// Every wait loop has this deadline, so a broken stream fails the test instead of hanging it.
constexpr double kWaitSeconds = 60;

// Reads the whole body through poll() the way the engine's thread does, in reads the stream
// caps at 4096 bytes; the largest read is kept.
struct Drained {
    std::string body;
    std::size_t largestRead = 0;
};

// Until the transfer is over, or `enough` says the body so far will do.
Drained drain(HttpStream& stream, const std::function<bool(const std::string&)>& enough = nullptr) {
    Drained out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kWaitSeconds);
    // The buffer is larger than kMaxRead, so the largest read shows the stream's cap and not the
    // buffer's size.
    std::uint8_t buffer[10000];
    // enough is checked before each read. A null one never ends the loop early, and a set one ends
    // it as soon as the body so far satisfies it.
    while (std::chrono::steady_clock::now() < deadline && !(enough && enough(out.body))) {
        const std::size_t count = stream.read(buffer, sizeof buffer);
        out.largestRead = std::max(out.largestRead, count);
        out.body.append(reinterpret_cast<const char*>(buffer), count);
        // A zero read after the stream has ended or failed means no more bytes will come. Any
        // other zero read waits up to 0.2 s in poll and tries again.
        if (count == 0 && (stream.ended() || stream.failed())) break;
        if (count == 0) stream.poll(0.2);
    }
    return out;
}

std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    // Each byte depends on its position, and the i/251 term shifts the pattern every 251 bytes, so
    // a dropped or reordered chunk shows up as a mismatch.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
    return bytes;
}

TEST(HttpStreamTest, RangeRequestDeliversHeadThenBodyInCappedReads) {
    testkit::LoopbackServer server;
    const std::string bytes = pattern(50000);
    // The server answers 206 with 50000 bytes. The Content-Range header is checked below to arrive
    // unchanged in the head.
    server.reply("/station", CannedReply(206, bytes, "audio/mpeg").withHeader("Content-Range", "bytes 0-49999/5000000"));
    std::atomic<int> notices{0};
    auto stream = HttpStream::open({.url = server.url("/station"), .headers = {{"Range", "bytes=0-98303"}}},
                                   [&notices] { ++notices; });
    ASSERT_TRUE(stream);
    const auto drained = drain(*stream);
    EXPECT_EQ(drained.body, bytes);
    // With a 10000-byte buffer and 50000 body bytes, the largest read equals kMaxRead only if the
    // stream caps each read there.
    EXPECT_EQ(drained.largestRead, HttpStream::kMaxRead);
    EXPECT_TRUE(stream->ended());
    EXPECT_EQ(stream->status(), 206);
    EXPECT_THAT(stream->head(), StartsWith("HTTP/1.1 206"));
    EXPECT_THAT(stream->head(), HasSubstr("\r\nContent-Range: bytes 0-49999/5000000\r\n"));
    EXPECT_TRUE(stream->head().ends_with("\r\n\r\n"));
    // At least one call shows that the callback given to open is used.
    EXPECT_GT(notices.load(), 0);
    ASSERT_EQ(server.requests().size(), 1u);
    // The Range header reaches the server unchanged.
    EXPECT_EQ(server.requests()[0].header("Range"), "bytes=0-98303");
}

TEST(HttpStreamTest, RedirectIsLeftToTheCallerOrFollowed) {
    testkit::LoopbackServer server;
    server.reply("/moved", CannedReply::redirect(server.url("/file")));
    server.reply("/file", CannedReply(200, "payload"));

    // Without followRedirects, the 302 and its Location header come back as the answer.
    auto left = HttpStream::open({.url = server.url("/moved")}, nullptr);
    ASSERT_TRUE(left);
    drain(*left);
    EXPECT_EQ(left->status(), 302);
    EXPECT_THAT(left->head(), HasSubstr("Location: " + server.url("/file")));

    auto followed = HttpStream::open({.url = server.url("/moved"), .followRedirects = true}, nullptr);
    ASSERT_TRUE(followed);
    EXPECT_EQ(drain(*followed).body, "payload");
    EXPECT_EQ(followed->status(), 200);
    EXPECT_THAT(followed->head(), StartsWith("HTTP/1.1 200"));
}

TEST(HttpStreamTest, HeadOfAnEmptyReplyIsCompleteWithoutBody) {
    testkit::LoopbackServer server;
    server.reply("/gone", CannedReply(404, ""));
    auto stream = HttpStream::open({.url = server.url("/gone")}, nullptr);
    ASSERT_TRUE(stream);
    EXPECT_EQ(drain(*stream).body, "");
    // The head counts as complete after a 404 with no body, even though there is nothing to read.
    EXPECT_TRUE(stream->headComplete());
    EXPECT_EQ(stream->status(), 404);
}

TEST(HttpStreamTest, OnlyWebAddressesAndCleanHeadersOpen) {
    EXPECT_FALSE(HttpStream::open({.url = "file:///etc/passwd"}, nullptr));
    EXPECT_FALSE(HttpStream::open({.url = "ftp://127.0.0.1/x"}, nullptr));
    // A header value holding CR LF would add a header line of its own, so open refuses the request
    // and returns nothing.
    EXPECT_FALSE(HttpStream::open({.url = "http://127.0.0.1/", .headers = {{"Range", "1\r\nX: y"}}}, nullptr));
}

TEST(HttpStreamTest, RefusedConnectionFails) {
    const testkit::RefusedAddress refused;
    auto stream = HttpStream::open({.url = refused.url()}, nullptr);
    // A refused connection still gives a stream; the failure shows later, through failed and
    // error.
    ASSERT_TRUE(stream);
    drain(*stream);
    EXPECT_TRUE(stream->failed());
    EXPECT_FALSE(stream->error().empty());
}

// Each bound fails the stream with its reason; the bytes that came before it stay readable.
TEST(HttpStreamTest, TricklingStalledOrUnreadStreamsFailAtTheirBound) {
    testkit::LoopbackServer server;
    server.reply("/trickle", CannedReply(200, std::string(1000, 't')).trickling(std::chrono::milliseconds(50)));
    server.reply("/stall", CannedReply(200, std::string(1000, 's')).stallingAfter(10));
    server.reply("/endless", CannedReply(200, std::string(1000, 'e')).endless());
    const struct {
        const char* path;
        HttpStream::Request request;
        const char* reason;
    } cases[] = {
        {"/trickle", {.totalLimitSeconds = 1}, "Timeout"},
        {"/stall", {.timeoutSeconds = 1}, "no data for 1 s"},
        {"/endless", {.maxUnreadBytes = 100000}, "more than 100000 bytes wait unread"},
    };
    // c is taken by copy so its request can be given the server's URL.
    for (auto c : cases) {
        SCOPED_TRACE(c.path);
        c.request.url = server.url(c.path);
        auto stream = HttpStream::open(c.request, nullptr);
        ASSERT_TRUE(stream);
        // Nothing is read, so that only the bound can end the stream.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kWaitSeconds);
        while (!stream->failed() && !stream->ended() && std::chrono::steady_clock::now() < deadline) stream->poll(0.2);
        EXPECT_TRUE(stream->failed());
        EXPECT_THAT(stream->error(), HasSubstr(c.reason));
        // available stays within the unread bound, so the endless case stopped buffering at its
        // limit.
        EXPECT_LE(stream->available(), 100000u);
    }
}

TEST(HttpStreamTest, IcyAnswerArrivesRawAsBody) {
    testkit::IcyServer server({.audio = pattern(20000), .metaint = 8192});
    auto stream = HttpStream::open({.url = server.url(), .headers = {{"Icy-MetaData", "1 "}}}, nullptr);
    ASSERT_TRUE(stream);
    const auto expected = testkit::IcyServer::interleave({.audio = pattern(20000), .metaint = 8192});
    // Stops as soon as the whole interleaved audio and metadata has arrived.
    const auto body = drain(*stream, [&](const std::string& body) { return body.ends_with(expected); }).body;
    EXPECT_THAT(body, StartsWith("ICY 200 OK\r\n"));
    EXPECT_TRUE(body.ends_with(expected));
    // The ICY status line is not taken as an HTTP head, so headComplete stays false and the line
    // comes through as body bytes.
    EXPECT_FALSE(stream->headComplete());
}

TEST(HttpStreamTest, DestroyingAStreamThatIsStillOpenReturns) {
    testkit::IcyServer server({.audio = pattern(100)});
    auto stream = HttpStream::open({.url = server.url()}, nullptr);
    ASSERT_TRUE(stream);
    drain(*stream, [](const std::string& body) { return body.size() >= 10; });
    // reset destroys the stream after only part of the answer has been read; the test passes if
    // the destructor returns.
    stream.reset();
    SUCCEED();
}

}  // namespace
