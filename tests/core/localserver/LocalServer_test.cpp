/*
 * Drives a running LocalServer end to end, through the platform HTTP client via fetch, and through
 * RawHttpClient where exact bytes or one kept-alive connection matter. It checks content types by
 * extension, whole and ranged reads of large files, HEAD, empty files, keep-alive under
 * concurrency, and the 405 for other methods. It also covers the IPv6 loopback, a cache root made
 * after start, stopping and restarting, port reuse, and failure on a taken port.
 */
#include "LocalServerFixture.h"
#include "RawHttpClient.h"

#include "testkit/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using platform::HttpResponse;
using testing::Optional;

namespace {

class LocalServerTest : public LocalServerFixture {};

// Bytes that differ from one position to the next, so a shifted range shows.
std::string patterned(std::size_t size) {
    std::string data(size, '\0');
    // Each byte is (i*7 + i/251) % 256. The i/251 term shifts the sequence after every 251 bytes,
    // so a body read from the wrong offset differs from the expected substring. For example, i =
    // 251 gives (1757 + 1) % 256 = 222.
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 7 + i / 251) % 256);
    return data;
}

// Each file is written under types/ and fetched. Extensions match without regard to case, and
// app.js.map goes by its last extension. Names without an extension, including LICENSE inside a
// directory with a dot, get application/octet-stream.
TEST_F(LocalServerTest, AnswersWithTheContentTypeOfTheFile) {
    // The system's list (Debian's media-types) with our own entries where browsers need them.
    const std::pair<std::string, std::string> cases[] = {
        {"page.html", "text/html"},       {"page.htm", "text/html"},
        {"app.js", "text/javascript"},    {"module.mjs", "text/javascript"},
        {"style.css", "text/css"},        {"app.js.map", "application/json"},
        {"data.json", "application/json"}, {"feed.xml", "application/xml"},
        {"notes.txt", "text/plain"},      {"logo.png", "image/png"},
        {"PHOTO.JPG", "image/jpeg"},      {"photo.jpeg", "image/jpeg"},
        {"anim.gif", "image/gif"},        {"icon.svg", "image/svg+xml"},
        {"favicon.ico", "image/vnd.microsoft.icon"}, {"pic.webp", "image/webp"},
        {"pic.avif", "image/avif"},       {"song.mp3", "audio/mpeg"},
        {"song.m4a", "audio/mp4"},        {"song.aac", "audio/aac"},
        {"beep.wav", "audio/x-wav"},      {"song.ogg", "audio/ogg"},
        {"clip.mp4", "video/mp4"},        {"clip.m4v", "video/mp4"},
        {"clip.webm", "video/webm"},      {"font.woff", "font/woff"},
        {"font.woff2", "font/woff2"},     {"font.ttf", "font/ttf"},
        {"font.otf", "font/otf"},         {"font.eot", "application/vnd.ms-fontobject"},
        {"code.wasm", "application/wasm"}, {"app.webmanifest", "application/manifest+json"},
        {"pack.zip", "application/zip"},  {"doc.pdf", "application/pdf"},
        {"blob.bin", "application/octet-stream"}, {"data.unknownext", "application/octet-stream"},
        {"README", "application/octet-stream"}, {"v1.2/LICENSE", "application/octet-stream"},
    };
    for (const auto& [name, type] : cases) {
        SCOPED_TRACE(name);
        write(cacheRoot / "A/R/types" / name, "content of " + name);
        const HttpResponse response = fetch("/A/R/types/" + name);
        EXPECT_EQ(response.status, 200) << response.error;
        EXPECT_EQ(response.body, "content of " + name);
        EXPECT_THAT(response.header("Content-Type"), Optional(type));
    }
}

TEST_F(LocalServerTest, ServesLargeFilesWholeAndByRange) {
    // 3145728 is exactly 3 MiB, so the open range starting there returns the last 17 bytes, the
    // same bytes as the -17 suffix.
    const std::string data = patterned(3 * 1024 * 1024 + 17);
    write(cacheRoot / "A/R/media/song.mp3", data);

    const HttpResponse whole = fetch("/A/R/media/song.mp3");
    EXPECT_EQ(whole.status, 200) << whole.error;
    EXPECT_TRUE(whole.body == data) << "whole body differs, " << whole.body.size() << " bytes";

    // Both ends of a range are inclusive, so 1000000-1999999 is 1000000 bytes.
    const HttpResponse middle = fetch("/A/R/media/song.mp3", {{"Range", "bytes=1000000-1999999"}});
    EXPECT_EQ(middle.status, 206) << middle.error;
    EXPECT_THAT(middle.header("Content-Range"),
                Optional("bytes 1000000-1999999/" + std::to_string(data.size())));
    EXPECT_TRUE(middle.body == data.substr(1000000, 1000000));

    const HttpResponse tail = fetch("/A/R/media/song.mp3", {{"Range", "bytes=-17"}});
    EXPECT_EQ(tail.status, 206) << tail.error;
    EXPECT_EQ(tail.body, data.substr(data.size() - 17));

    const HttpResponse open = fetch("/A/R/media/song.mp3", {{"Range", "bytes=3145728-"}});
    EXPECT_EQ(open.status, 206) << open.error;
    EXPECT_EQ(open.body, data.substr(3145728));
}

TEST_F(LocalServerTest, HeadGivesTheLengthWithoutTheBody) {
    write(cacheRoot / "A/R/clip.mp4", patterned(100000));
    RawHttpClient client("127.0.0.1", server.port());
    ASSERT_TRUE(client.send("HEAD /A/R/clip.mp4 HTTP/1.1\r\nHost: localhost\r\n\r\n"));
    // bodyless makes receive read only the head, since a HEAD reply states Content-Length but
    // sends no body bytes.
    const auto head = client.receive(/*bodyless=*/true);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status(), 200);
    EXPECT_NE(head->head.find("Content-Length: 100000\r\n"), std::string::npos) << head->head;
    EXPECT_NE(head->head.find("Content-Type: video/mp4\r\n"), std::string::npos) << head->head;

    // Nothing follows the head: the next reply on the connection starts right away.
    ASSERT_TRUE(client.sendGet("/A/R/index.html", "Host: localhost\r\n"));
    const auto next = client.receive();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->body, "app page");
}

TEST_F(LocalServerTest, EmptyFileIsServedEmpty) {
    write(cacheRoot / "A/R/empty.js", "");
    const HttpResponse response = fetch("/A/R/empty.js");
    EXPECT_EQ(response.status, 200) << response.error;
    EXPECT_EQ(response.body, "");
    // Content-Length must still be sent, as 0.
    EXPECT_THAT(response.header("Content-Length"), Optional(std::string("0")));
}

TEST_F(LocalServerTest, KeepsConnectionsAliveAcrossRequests) {
    RawHttpClient client("127.0.0.1", server.port());
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(client.sendGet("/A/R/index.html", "Host: localhost\r\n"));
        const auto reply = client.receive();
        ASSERT_TRUE(reply) << "request " << i;
        EXPECT_EQ(reply->body, "app page");
    }
}

// The 64 threads share one atomic counter, so the 10000 request numbers are handed out once each,
// and request n asks for file n mod 200. A failed send, a missing reply, a wrong status or a wrong
// body each count as one failure.
TEST_F(LocalServerTest, SixtyFourConnectionsFetchTenThousandFilesWithoutError) {
    constexpr int files = 200;
    constexpr int clients = 64;
    constexpr int requests = 10000;
    for (int i = 0; i < files; ++i) {
        write(cacheRoot / "A/R/many" / (std::to_string(i) + ".txt"), "file " + std::to_string(i));
    }
    std::atomic<int> next{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&] {
            // A kept-alive connection per client, like a browser's, opened again when the
            // server closes it after its share of requests.
            auto client = std::make_unique<RawHttpClient>("127.0.0.1", server.port());
            // next++ reads and increments in one atomic step, so no two threads take the same n.
            for (int n = next++; n < requests; n = next++) {
                const std::string name = std::to_string(n % files);
                const bool sent = client->sendGet("/A/R/many/" + name + ".txt", "Host: localhost\r\n");
                const auto reply = sent ? client->receive() : std::nullopt;
                if (!reply || reply->status() != 200 || reply->body != "file " + name) ++failures;
                if (reply && reply->head.find("Connection: close\r\n") != std::string::npos) {
                    client = std::make_unique<RawHttpClient>("127.0.0.1", server.port());
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures, 0);
}

TEST_F(LocalServerTest, AnswersANewClientWhileManyKeptAliveConnectionsIdle) {
    // 128 connections each stay open after one served request, so the newcomer arrives while all
    // of them are idle.
    constexpr int idleClients = 128;
    std::vector<std::unique_ptr<RawHttpClient>> idle;
    for (int i = 0; i < idleClients; ++i) {
        auto client = std::make_unique<RawHttpClient>("127.0.0.1", server.port());
        ASSERT_TRUE(client->sendGet("/A/R/index.html", "Host: localhost\r\n")) << "client " << i;
        ASSERT_TRUE(client->receive()) << "client " << i;
        idle.push_back(std::move(client));
    }

    RawHttpClient newcomer("127.0.0.1", server.port());
    ASSERT_TRUE(newcomer.sendGet("/A/R/index.html", "Host: localhost\r\n"));
    const auto reply = newcomer.receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, "app page");

    // The newcomer was not served by closing idle connections: every one still answers.
    for (int i = 0; i < idleClients; ++i) {
        ASSERT_TRUE(idle[i]->sendGet("/A/R/index.html", "Host: localhost\r\n")) << "client " << i;
        const auto again = idle[i]->receive();
        ASSERT_TRUE(again) << "client " << i;
        EXPECT_EQ(again->body, "app page");
    }
}

TEST_F(LocalServerTest, StopClosesKeptAliveConnectionsBeforeItReturns) {
    RawHttpClient idle("127.0.0.1", server.port());
    ASSERT_TRUE(idle.sendGet("/A/R/", "Host: localhost\r\n"));
    ASSERT_TRUE(idle.receive());

    server.stop();
    // closedByPeer peeks without waiting, so the connection must already be closed when stop
    // returns.
    EXPECT_TRUE(idle.closedByPeer());
}

// A connection's thread may be in the middle of sending to a reader that stopped reading.
TEST_F(LocalServerTest, StopReturnsWhileAReaderHasStoppedReadingALargeFile) {
    // 32 MiB goes to a client that never reads, so the server's sending can stall. stop must still
    // return, and the client must then see the connection end.
    write(cacheRoot / "A/R/big.bin", patterned(32 << 20));
    RawHttpClient stalled("127.0.0.1", server.port());
    ASSERT_TRUE(stalled.sendGet("/A/R/big.bin", "Host: localhost\r\n"));

    server.stop();
    EXPECT_FALSE(server.isRunning());
    // readsToTheEnd drains what was sent and is true only when the connection has ended, not when
    // it merely went quiet during the 30-second wait.
    EXPECT_TRUE(stalled.readsToTheEnd());
}

TEST_F(LocalServerTest, RefusesOtherMethodsAndTheConnectionCarriesOn) {
    RawHttpClient client("127.0.0.1", server.port());
    // Each request carries a five-byte body on the same connection, so the final GET is answered
    // only if every refusal also consumed those bytes.
    for (const std::string method : {"POST", "PUT", "DELETE"}) {
        SCOPED_TRACE(method);
        ASSERT_TRUE(client.send(method + " /A/R/index.html HTTP/1.1\r\nHost: localhost\r\n"
                                         "Content-Length: 5\r\n\r\nhello"));
        const auto refused = client.receive();
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status(), 405);
        EXPECT_NE(refused->head.find("Allow: GET, HEAD\r\n"), std::string::npos) << refused->head;
    }
    ASSERT_TRUE(client.sendGet("/A/R/index.html", "Host: localhost\r\n"));
    const auto served = client.receive();
    ASSERT_TRUE(served);
    EXPECT_EQ(served->body, "app page");
}

TEST_F(LocalServerTest, ListensOnTheIpv6LoopbackToo) {
    // A colon in the address makes RawHttpClient open an IPv6 socket; the test is skipped where
    // ::1 cannot be reached.
    RawHttpClient client("::1", server.port());
    if (!client.connected()) GTEST_SKIP() << "this machine has no ::1";
    ASSERT_TRUE(client.sendGet("/A/R/", "Host: [::1]:" + std::to_string(server.port()) + "\r\n"));
    const auto reply = client.receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, "app page");
}

// On a first launch the server starts before the first install makes the cache root.
TEST_F(LocalServerTest, ServesACacheRootMadeAfterItStarted) {
    // A separate server whose root does not exist yet: the first request gets 404, and the page
    // written afterwards is found on the same connection.
    const std::filesystem::path later = temp.documents() / "LaterCache";
    LocalServer fresh(LocalServerSettings{later, 0, bundle});
    ASSERT_TRUE(fresh.start());
    RawHttpClient client("127.0.0.1", fresh.port());
    ASSERT_TRUE(client.sendGet("/A/R/", "Host: localhost\r\n"));
    const auto before = client.receive();
    ASSERT_TRUE(before);
    EXPECT_EQ(before->status(), 404);

    write(later / "A/R/index.html", "installed page");
    ASSERT_TRUE(client.sendGet("/A/R/", "Host: localhost\r\n"));
    const auto after = client.receive();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->body, "installed page");
}

TEST_F(LocalServerTest, StopsAndStartsAgain) {
    server.stop();
    EXPECT_FALSE(server.isRunning());
    // fetch reports failure once nothing listens on the port.
    EXPECT_FALSE(fetch("/A/R/").ok());

    ASSERT_TRUE(server.start());
    EXPECT_EQ(fetch("/A/R/").body, "app page");
    server.stop();
    ASSERT_TRUE(server.start());
    EXPECT_EQ(fetch("/A/R/").body, "app page");
}

TEST_F(LocalServerTest, PortIsFreeRightAfterStopWhileAClientStillHoldsAConnection) {
    const int port = server.port();
    RawHttpClient idle("127.0.0.1", port);
    ASSERT_TRUE(idle.sendGet("/A/R/", "Host: localhost\r\n"));
    ASSERT_TRUE(idle.receive());

    server.stop();

    // The old connection is still held open by the client, yet a new server must be able to start
    // on the same port.
    LocalServer again(LocalServerSettings{cacheRoot, port, bundle});
    ASSERT_TRUE(again.start());
    RawHttpClient client("127.0.0.1", port);
    ASSERT_TRUE(client.sendGet("/A/R/", "Host: localhost\r\n"));
    const auto reply = client.receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, "app page");
}

TEST_F(LocalServerTest, FailsToStartOnATakenPortAndSaysSo) {
    testkit::LogCapture log;
    // The fixture's server was given port 0 and runs on the port it reports; this second server
    // asks for that same port and must fail.
    LocalServer second(LocalServerSettings{cacheRoot, server.port(), bundle});
    EXPECT_FALSE(second.start());
    EXPECT_FALSE(second.isRunning());
    EXPECT_TRUE(log.contains("Error starting HTTP Server: Address already in use"));

    // The running one is untouched, and the second can start once the port is free.
    EXPECT_EQ(fetch("/A/R/").body, "app page");
    const int port = server.port();
    server.stop();
    // After the first server stops, the same object that failed can start on that port, so a
    // failed start leaves it able to start again.
    EXPECT_TRUE(second.start());
    EXPECT_EQ(second.port(), port);
}

}  // namespace
