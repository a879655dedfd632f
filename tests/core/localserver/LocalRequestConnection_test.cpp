/*
 * Exercises LocalRequestConnection in two ways: over real sockets through the fixture's running
 * server and RawHttpClient, and on its own without a socket. The socket tests check that only a
 * Host naming this machine is served, and that a 403 leaves nothing else on the kept-alive
 * connection. They also check how request paths and the Referer map onto files under the cache
 * root or the bundle. The socketless tests call filePathForURI and reply directly on a connection
 * built for port 58888, reading each body from the reply's file descriptor at its offset and
 * length.
 */
#include "LocalServerFixture.h"
#include "RawHttpClient.h"

#include "core/localserver/LocalRequestConnection.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

class LocalRequestConnectionTest : public LocalServerFixture {
protected:
    // Opens a fresh connection on every call and returns nullopt when connecting, sending or
    // reading fails, so ASSERT_TRUE on the result tells a dropped connection apart from a wrong
    // status.
    std::optional<RawHttpClient::Reply> rawGet(const std::string& target, const std::string& headerLines) {
        RawHttpClient client("127.0.0.1", server.port());
        if (!client.connected() || !client.sendGet(target, headerLines)) return std::nullopt;
        return client.receive();
    }

    // A complete Host line, with its CRLF, naming localhost and the server's own port, for
    // requests that must pass the host check.
    std::string localHost() const { return "Host: localhost:" + std::to_string(server.port()) + "\r\n"; }
};

struct HostCase {
    std::optional<std::string> host;  // nothing: no Host header at all
    bool served;
};

// Each case asks for the release's index page with the given Host. A refused request gets 403 with
// an empty body, including names that merely begin with a loopback name, a bare trailing colon,
// and a suffix after an at sign.
TEST_F(LocalRequestConnectionTest, ServesOnlyRequestsNamingThisMachineAsHost) {
    const std::string port = std::to_string(server.port());
    const HostCase cases[] = {
        {"localhost:" + port, true},
        {"localhost", true},
        {"LocalHost:" + port, true},
        {"127.0.0.1:" + port, true},
        {"127.0.0.1", true},
        {"[::1]:" + port, true},
        {"[::1]", true},
        {std::nullopt, false},
        {"", false},
        {"localhost.evil.example", false},
        {"localhost.evil.example:" + port, false},
        {"127.0.0.1.evil.example", false},
        {"localhostevil", false},
        {"localhost:" + port + "@evil.example", false},
        {"localhost:", false},
        {"[::1]evil", false},
        {"evil.example", false},
    };
    for (const auto& [host, served] : cases) {
        SCOPED_TRACE(host ? "Host: '" + *host + "'" : "no Host");
        // An absent host sends no header line at all, while the empty string sends "Host: " with
        // no value; both must be refused.
        const auto reply = rawGet("/A/R/index.html", host ? "Host: " + *host + "\r\n" : "");
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status(), served ? 200 : 403);
        EXPECT_EQ(reply->body, served ? "app page" : "");
    }
}

// The first Host alone would be served, so the 403 comes only from the second Host header.
TEST_F(LocalRequestConnectionTest, RefusesTwoHostHeaders) {
    const auto reply = rawGet("/A/R/index.html", localHost() + "Host: evil.example\r\n");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status(), 403);
}

// The refused request also carries a Range, and the exact head shows that the refusal adds no
// Content-Range and no other header.
TEST_F(LocalRequestConnectionTest, ForbiddenReplyIsExactlyStatusAndEmptyLengthAndConnectionCarriesOn) {
    RawHttpClient client("127.0.0.1", server.port());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.sendGet("/A/R/index.html", "Host: localhost.evil.example\r\nRange: bytes=0-3\r\n"));
    const auto forbidden = client.receive();
    ASSERT_TRUE(forbidden);
    EXPECT_EQ(forbidden->head, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");

    // The same connection answers the next request; nothing else was left on it.
    ASSERT_TRUE(client.sendGet("/A/R/index.html", localHost()));
    const auto served = client.receive();
    ASSERT_TRUE(served);
    EXPECT_EQ(served->status(), 200);
    EXPECT_EQ(served->body, "app page");
    // pending waits briefly for more bytes; an empty result means the 200 reply ended exactly at
    // its Content-Length.
    EXPECT_EQ(client.pending(), "");
}

struct PathCase {
    std::string target;
    std::string referer;  // empty: no Referer header
    int status;
    std::string body;
};

// Adds the files the mapping cases need: names with a space and percent signs, a directory outside
// the cache root, a stray library directly under the root, symbolic links, and a named pipe.
class PathMappingTest : public LocalRequestConnectionTest {
protected:
    PathMappingTest() {
        write(cacheRoot / "A/R/my page.html", "spaced");
        write(cacheRoot / "A/R/100%.txt", "percent");
        write(cacheRoot / "A/R/%41.txt", "escaped name");
        write(temp.root() / "outside/inner.txt", "outside");
        write(cacheRoot / "_vantoro/vantoro.js", "stray library");
        // The first two links lead outside the cache root and must give 404; the third points back
        // inside it and is served.
        fs::create_symlink(temp.root() / "secret.txt", cacheRoot / "A/R/secret-link.txt");
        fs::create_symlink(temp.root() / "outside", cacheRoot / "A/R/outside-folder");
        fs::create_symlink(cacheRoot / "A/R/index.html", cacheRoot / "A/R/inner-link.html");
        ::mkfifo((cacheRoot / "A/R/pipe").c_str(), 0600);
    }
};

// The query string is ignored and a doubled leading slash is accepted. A trailing slash gets
// index.html. A root /_vantoro/ name comes from the release named by a local Referer's first two
// path segments, otherwise from the bundle.
TEST_F(PathMappingTest, MapsRequestPathsToFilesUnderTheRootOnly) {
    const std::string local = "http://localhost:" + std::to_string(server.port());
    const PathCase cases[] = {
        {"/A/R/", "", 200, "app page"},
        {"/A/R/index.html?x=1", "", 200, "app page"},
        {"//A/R/index.html", "", 200, "app page"},
        {"/", "", 404, ""},
        {"/A/R", "", 404, ""},
        {"/A/R/missing.html", "", 404, ""},
        // The script library from the root: a local page gets its own release's copy.
        {"/_vantoro/vantoro.js", local + "/A/R/index.html", 200, "release library"},
        {"/_vantoro/vantoro.js", local + "/A/R/", 200, "release library"},
        {"/_vantoro/vantoro.js", local + "/A/R?page=2", 200, "release library"},
        {"/_vantoro/vantoro.js", local + "/", 404, ""},
        {"/_vantoro/vantoro.js", local + "/A", 404, ""},
        {"/_vantoro/vantoro.js", local + "/../../index.html", 404, ""},
        {"/_vantoro/vantoro.js", local + "/%2e%2e/%2e%2e/index.html", 404, ""},
        {"/_vantoro/vantoro.js", local + "/A/%2e%2e/index.html", 404, ""},
        {"/_vantoro/analytics.js", local + "/A/R/index.html", 404, ""},
        // Anyone else gets the bundle's.
        {"/_vantoro/vantoro.js", "http://other.example/A/R/index.html", 200, "bundle library"},
        {"/_vantoro/vantoro.js", "", 200, "bundle library"},
        {"/_vantoro/analytics.js", "", 200, "bundle analytics"},
        {"/_vantoro/missing.js", "", 404, ""},
        {"/_vantoro/.js", "", 404, ""},
        {"/_vantoro/../secret.js", "", 404, ""},
        {"/_vantoro/%2e%2e%2fsecret.js", "", 404, ""},
        // A relative reference from the page is an ordinary path.
        {"/A/R/_vantoro/vantoro.js", "", 200, "release library"},
        // Escapes are decoded exactly once.
        {"/A/R/my%20page.html", "", 200, "spaced"},
        {"/A/R/100%25.txt", "", 200, "percent"},
        {"/A/R/%2541.txt", "", 200, "escaped name"},
        // Nothing outside the root, however the way out is written.
        {"/../secret.txt", "", 404, ""},
        {"/A/R/../../../secret.txt", "", 404, ""},
        {"/A/R/%2e%2e/%2e%2e/%2e%2e/secret.txt", "", 404, ""},
        {"/A/R/%2E%2E/%2E%2E/%2E%2E/secret.txt", "", 404, ""},
        {"/A/R/%252e%252e/%252e%252e/%252e%252e/secret.txt", "", 404, ""},
        {"/A/R/..%2f..%2f..%2fsecret.txt", "", 404, ""},
        {"/A/R/..%2F..%2F..%2Fsecret.txt", "", 404, ""},
        {"/A%2FR/index.html", "", 404, ""},
        {"/A/R/..%5c..%5c..%5csecret.txt", "", 404, ""},
        {"/A/R/secret-link.txt", "", 404, ""},
        {"/A/R/outside-folder/inner.txt", "", 404, ""},
        {"/A/R/inner-link.html", "", 200, "app page"},
        // Only regular files; a named pipe nobody writes to must not hold the server.
        {"/A/R/pipe", "", 404, ""},
        {"/A/R/_vantoro", "", 404, ""},
    };
    for (const auto& [target, referer, status, body] : cases) {
        SCOPED_TRACE(target + " referred by '" + referer + "'");
        // The Host line is always sent, so every case gets past the host check and only the path
        // mapping decides the status.
        const auto reply = rawGet(target, localHost() + (referer.empty() ? "" : "Referer: " + referer + "\r\n"));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status(), status);
        EXPECT_EQ(reply->body, body);
    }
}

// The 9000-character path may get 414 or 404, or the connection may simply be dropped without a
// reply. The test only requires that a new connection is still served afterwards.
TEST_F(PathMappingTest, OverlongPathIsRefusedAndTheServerCarriesOn) {
    const std::string longPath = "/A/R/" + std::string(9000, 'a') + ".html";
    const auto refused = rawGet(longPath, localHost());
    if (refused) {
        EXPECT_TRUE(refused->status() == 414 || refused->status() == 404) << refused->head;
    }

    const auto served = rawGet("/A/R/", localHost());
    ASSERT_TRUE(served);
    EXPECT_EQ(served->body, "app page");
}

}  // namespace

namespace {

// The connection on its own, without a server or a socket, on the fixture's files.
class RequestWithoutSocketTest : public LocalServerFixture {
protected:
    // Overrides the fixture's SetUp so the server is never started; the connection works on the
    // fixture's files alone.
    void SetUp() override {}

    // Returns the whole content of the mapped file, or an empty string when no path was found, so
    // a missing mapping compares equal to "".
    static std::string contentOf(const std::optional<fs::path>& path) {
        if (!path) return "";
        std::ifstream file(*path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    // Reads exactly reply.length bytes at reply.offset with pread, so it checks the range the
    // reply describes rather than the whole file. A short read gives a marker that no expected
    // body matches.
    static std::string bodyOf(const LocalReply& reply) {
        std::string body(reply.length, '\0');
        const ssize_t count = ::pread(reply.file.fd(), body.data(), body.size(), static_cast<off_t>(reply.offset));
        return count == static_cast<ssize_t>(body.size()) ? body : "<unreadable>";
    }

    static std::optional<std::string> headerOf(const LocalReply& reply, const std::string& name) {
        for (const auto& [field, value] : reply.headers) {
            if (field == name) return value;
        }
        return std::nullopt;
    }

    // Appends a Host naming localhost:58888, the connection's own port, so that the request passes
    // the host check.
    static LocalRequest get(const std::string& path, HeaderFields headers) {
        headers.emplace_back("Host", "localhost:58888");
        return LocalRequest{"GET", path, std::move(headers)};
    }

    LocalRequestConnection connection{cacheRoot, bundle, 58888};
};

// The library comes from the release only for an http Referer with a loopback host and exactly
// port 58888; a query or fragment after the release makes no difference. A root page names no
// release and gets no file. Any other scheme, host, port, or a missing port gets the bundle's
// copy.
TEST_F(RequestWithoutSocketTest, LibraryGoesToAPageOfThisServerOnlyWhenItsSchemeHostAndPortAreOurs) {
    const std::pair<std::string, std::string> cases[] = {
        {"http://localhost:58888/A/R/index.html", "release library"},
        {"http://LocalHost:58888/A/R/", "release library"},
        {"http://127.0.0.1:58888/A/R/", "release library"},
        {"http://[::1]:58888/A/R/", "release library"},
        {"http://localhost:58888/A/R/index.html?x=/B/S/#/C/T/", "release library"},
        {"http://localhost:58888/", ""},
        // Someone else's page, however it mentions us.
        {"http://evil.example/localhost:58888/A/R/", "bundle library"},
        {"http://evil.example/?back=http://localhost:58888/A/R/", "bundle library"},
        {"http://localhost.evil.example:58888/A/R/", "bundle library"},
        {"http://localhost:58888.evil.example/A/R/", "bundle library"},
        {"http://localhost:58889/A/R/", "bundle library"},
        {"http://localhost/A/R/", "bundle library"},
        {"https://localhost:58888/A/R/", "bundle library"},
        {"vantoro://localhost:58888/A/R/", "bundle library"},
        {"localhost:58888/A/R/", "bundle library"},
    };
    for (const auto& [referer, served] : cases) {
        SCOPED_TRACE(referer);
        EXPECT_EQ(contentOf(connection.filePathForURI("/_vantoro/vantoro.js", referer)), served);
    }
}

// The range works whether its header name is written "range" or "Range". Content-Range gives the
// last byte inclusively: bytes=2-4 is 3 bytes, "234".
TEST_F(RequestWithoutSocketTest, RepliesWithTheRangeAskedForOrSaysItCannot) {
    write(cacheRoot / "A/R/data.txt", "0123456789");

    const LocalReply whole = connection.reply(get("/A/R/data.txt", {}));
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(bodyOf(whole), "0123456789");
    EXPECT_EQ(headerOf(whole, "Content-Type"), "text/plain");
    EXPECT_EQ(headerOf(whole, "Accept-Ranges"), "bytes");

    const LocalReply part = connection.reply(get("/A/R/data.txt", {{"range", "bytes=2-4"}}));
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(bodyOf(part), "234");
    EXPECT_EQ(headerOf(part, "Content-Range"), "bytes 2-4/10");

    const LocalReply beyond = connection.reply(get("/A/R/data.txt", {{"Range", "bytes=10-"}}));
    EXPECT_EQ(beyond.status, 416);
    EXPECT_EQ(beyond.length, 0u);
    EXPECT_EQ(headerOf(beyond, "Content-Range"), "bytes */10");
}

// A 403 reply has no headers and no file descriptor (-1), and a 404 has no file either, so neither
// reply sends a body.
TEST_F(RequestWithoutSocketTest, RefusalAndMissingFileCarryNoBody) {
    const LocalReply refused = connection.reply(LocalRequest{"GET", "/A/R/index.html", {{"Host", "evil.example"}}});
    EXPECT_EQ(refused.status, 403);
    EXPECT_TRUE(refused.headers.empty());
    EXPECT_EQ(refused.file.fd(), -1);

    const LocalReply missing = connection.reply(get("/A/R/missing.html", {}));
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.file.fd(), -1);
}

}  // namespace
