/*
 * Tests the blocking HTTP layer (send, stream and download) against a loopback test server, always
 * calling it from a worker thread because the main thread is refused. The fixture builds requests
 * aimed at its server and reads back what the server received, so each test can check both sides
 * of the exchange. The cases cover methods, headers and query encoding, error statuses and cut
 * connections, body caps and time limits, refused schemes and redirects, the order of stream
 * callbacks, concurrent callers, and downloads that replace a target file only when the reply is
 * whole and successful.
 */
#include "platform/io/Http.h"

#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Threads.h"
#include "testkit/LogCapture.h"
#include "testkit/LoopbackServer.h"
#include "testkit/OffMainThread.h"
#include "testkit/RefusedAddress.h"
#include "testkit/ScratchFolder.h"
#include "testkit/ReleaseGate.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

using platform::HttpHeader;
using platform::HttpRequest;
using platform::HttpResponse;
using testkit::CannedReply;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using namespace std::chrono_literals;
namespace Http = platform::Http;

namespace {

// The layer refuses blocking requests on the main thread, so its tests send from a worker.
HttpResponse sendFromWorker(const HttpRequest& request) {
    // Runs the call on another thread and returns its reply; the request is captured by reference
    // because the call's result is awaited here.
    return testkit::offMainThread([&] { return Http::send(request); });
}
HttpResponse streamFromWorker(const HttpRequest& request, const Http::StreamHandler& handler) {
    return testkit::offMainThread([&] { return Http::stream(request, handler); });
}
HttpResponse downloadFromWorker(const HttpRequest& request, const Http::DownloadTarget& target) {
    return testkit::offMainThread([&] { return Http::download(request, target); });
}

class HttpTest : public testing::Test {
protected:
    // The URL always points at this fixture's server; method defaults to GET.
    HttpRequest request(const std::string& path, std::string method = "GET") const {
        HttpRequest result;
        result.method = std::move(method);
        result.url = server.url(path);
        return result;
    }

    // Paths in the order the server received them, used to check which requests actually went out.
    std::vector<std::string> requestedPaths() const {
        std::vector<std::string> paths;
        for (const auto& received : server.requests()) paths.push_back(received.path);
        return paths;
    }

    testkit::LoopbackServer server;
};

// Records what a stream hands over, and answers as told.
struct StreamRecorder {
    std::vector<HttpResponse> heads;  // status and headers of each onResponse call
    // Every chunk joined in arrival order.
    std::string data;
    // Number of onData calls.
    int chunks = 0;
    // Set once and kept, if any chunk arrived before the first head.
    bool dataBeforeHead = false;
    // The value onResponse returns; false asks the stream to stop.
    bool acceptHead = true;
    // The value onData returns; false asks the stream to stop after that chunk.
    bool acceptData = true;

    Http::StreamHandler handler() {
        return {.onResponse =
                    [this](long status, const std::vector<HttpHeader>& headers) {
                        // Each head becomes a response record holding only status and headers, so
                        // the tests can use its header() lookup.
                        heads.emplace_back().status = status;
                        heads.back().headers = headers;
                        return acceptHead;
                    },
                .onData =
                    [this](std::string_view chunk) {
                        dataBeforeHead = dataBeforeHead || heads.empty();
                        data += chunk;
                        ++chunks;
                        return acceptData;
                    }};
    }
};

// --- Requests and replies ---

TEST_F(HttpTest, SendsMethodHeadersAndBodyAndReadsTheWholeReply) {
    // One canned reply serves every method in the loop, so only the request side differs between
    // cases.
    server.reply("/echo", CannedReply(201, "reply body", "application/json").withHeader("X-Reply", "yes"));
    const std::vector<std::pair<std::string, std::string>> methodsAndBodies = {
        {"GET", ""}, {"POST", "a=1&b=2"}, {"POST", ""}, {"PUT", "payload"},
        {"PATCH", "change"}, {"DELETE", ""}, {"HEAD", ""},
    };
    for (const auto& [method, body] : methodsAndBodies) {
        SCOPED_TRACE(method + " " + body);
        HttpRequest sent = request("/echo", method);
        sent.headers = {{"X-Token", "abc 123"}, {"Content-Type", "text/plain"}};
        sent.body = body;

        const HttpResponse response = sendFromWorker(sent);

        EXPECT_EQ(response.error, "");
        EXPECT_EQ(response.status, 201);
        EXPECT_TRUE(response.ok());
        // A HEAD reply carries no body, even though the canned reply has one.
        EXPECT_EQ(response.body, method == "HEAD" ? "" : "reply body");
        // Header lookup ignores case: both spellings find the reply's headers.
        EXPECT_EQ(response.header("x-reply"), "yes");
        EXPECT_EQ(response.header("CONTENT-TYPE"), "application/json");
        EXPECT_EQ(response.header("X-Missing"), std::nullopt);

        const testkit::ReceivedRequest received = server.requests().back();
        EXPECT_EQ(received.method, method);
        EXPECT_EQ(received.path, "/echo");
        EXPECT_EQ(received.body, body);
        EXPECT_EQ(received.header("X-Token"), "abc 123");
        // With no User-Agent from the caller, the layer's default is sent.
        EXPECT_EQ(received.header("User-Agent"), "tolbin/1.0");
    }
}

TEST_F(HttpTest, CallerHeaderOverridesTheUserAgent) {
    HttpRequest sent = request("/");
    sent.headers = {{"User-Agent", "WinampMPEG/5.35"}};

    sendFromWorker(sent);

    const testkit::ReceivedRequest received = server.requests().back();
    EXPECT_EQ(received.header("User-Agent"), "WinampMPEG/5.35");
    // The caller's value replaces the default instead of being sent beside it.
    EXPECT_EQ(received.headers.count("User-Agent"), 1u);
}

TEST_F(HttpTest, QueryValuesReachTheServerIntact) {
    const std::vector<std::string> values = {"plain", "two words", "a&b=c", "100%", "é ü", "line\nbreak",
                                             "slash/question?hash#", "plus+tilde~"};
    std::string query;
    for (size_t i = 0; i < values.size(); ++i) {
        // Builds v0=plain&v1=two%20words&..., each value percent-encoded.
        query += (i ? "&v" : "v") + std::to_string(i) + "=" + Http::percentEncode(values[i]);
    }

    ASSERT_EQ(sendFromWorker(request("/q?" + query)).error, "");

    const testkit::ReceivedRequest received = server.requests().back();
    // The raw query must arrive byte for byte, and each decoded parameter must equal its original
    // value.
    EXPECT_EQ(received.query, query);
    for (size_t i = 0; i < values.size(); ++i) {
        const auto param = received.params.find("v" + std::to_string(i));
        ASSERT_NE(param, received.params.end());
        EXPECT_EQ(param->second, values[i]);
    }
}

// Only letters, digits and -._~ pass unchanged. Every other byte becomes %XX in upper-case hex,
// taken byte by byte from the UTF-8 form, so é becomes %C3%A9. The embedded null uses a three-byte
// string so it is not cut at construction.
TEST(HttpPercentEncode, KeepsOnlyUnreservedCharacters) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"AZaz09-._~", "AZaz09-._~"},
        {" ", "%20"},
        {"&=?/#+%", "%26%3D%3F%2F%23%2B%25"},
        {"!*'();:@$,[]", "%21%2A%27%28%29%3B%3A%40%24%2C%5B%5D"},
        {"\"<>\\^`{|}", "%22%3C%3E%5C%5E%60%7B%7C%7D"},
        {"\r\n\t", "%0D%0A%09"},
        {std::string("a\0b", 3), "a%00b"},
        {"é€", "%C3%A9%E2%82%AC"},
        {"\xff", "%FF"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(Http::percentEncode(text), expected) << text;
    }
}

// --- Failures ---

TEST_F(HttpTest, ErrorStatusesAreRepliesThatAreNotOk) {
    server.reply("/missing", CannedReply(404, "no such thing"));
    server.reply("/broken", CannedReply(500, "server fault"));
    const std::vector<std::tuple<std::string, long, std::string>> cases = {
        {"/missing", 404, "no such thing"},
        {"/broken", 500, "server fault"},
        {"/never-registered", 404, "not found"},
    };
    for (const auto& [path, status, body] : cases) {
        SCOPED_TRACE(path);
        const HttpResponse response = sendFromWorker(request(path));
        EXPECT_EQ(response.error, "");
        EXPECT_EQ(response.status, status);
        EXPECT_EQ(response.body, body);
        EXPECT_FALSE(response.ok());
    }
}

TEST_F(HttpTest, DroppedConnectionMidBodyIsAnError) {
    // The server sends 400 of the 1000 announced bytes and then closes.
    server.reply("/cut", CannedReply(200, std::string(1000, 'x')).droppingAfter(400));

    const HttpResponse sent = sendFromWorker(request("/cut"));
    EXPECT_THAT(sent.error, Not(IsEmpty()));
    EXPECT_FALSE(sent.ok());

    StreamRecorder recorder;
    const HttpResponse streamed = streamFromWorker(request("/cut"), recorder.handler());
    EXPECT_THAT(streamed.error, Not(IsEmpty()));
    EXPECT_FALSE(streamed.ok());
    // The stream had already handed over the 400 bytes that came before the cut, and still reports
    // an error.
    EXPECT_EQ(recorder.data, std::string(400, 'x'));
}

// What the tests of failed connections rely on: every connection to the testkit's refused
// address is refused at once, and no other socket can take its port meanwhile, not even one that
// asks to reuse the address as servers do.
TEST(RefusedAddressTest, EveryConnectionIsRefusedAndThePortStaysHeld) {
    const testkit::RefusedAddress refused;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(refused.port()));
    const auto* generic = reinterpret_cast<const sockaddr*>(&address);
    // Three attempts show that the refusal repeats, not just the first time.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int client = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(client, 0);
        const int connected = connect(client, generic, sizeof address);
        // errno is read at once, before close() can change it.
        const int error = errno;
        close(client);
        EXPECT_NE(connected, 0);
        EXPECT_EQ(error, ECONNREFUSED) << "attempt " << attempt;
    }
    const int taker = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(taker, 0);
    const int on = 1;
    // SO_REUSEADDR is set, so a failed bind shows the port is held even against a socket that asks
    // for reuse.
    ASSERT_EQ(setsockopt(taker, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on), 0);
    const int bound = bind(taker, generic, sizeof address);
    const int error = errno;
    close(taker);
    EXPECT_NE(bound, 0);
    EXPECT_EQ(error, EADDRINUSE);

    HttpRequest request;
    request.url = refused.url("/x");
    const HttpResponse response = sendFromWorker(request);
    EXPECT_THAT(response.error, Not(IsEmpty()));
    // Status 0 marks a request that got no reply at all.
    EXPECT_EQ(response.status, 0);
}

TEST_F(HttpTest, TotalLimitCoversTheWholeRequestEvenWhileBytesKeepComing) {
    // About ten seconds of a steady trickle: never idle, but far longer than the limit.
    server.reply("/trickle", CannedReply(200, std::string(100, 'x')).inPieces(1, 100ms));
    HttpRequest sent = request("/trickle");
    // A 1 s total limit against about 100 one-byte pieces spaced 100 ms apart.
    sent.totalLimitSeconds = 1;

    const HttpResponse response = sendFromWorker(sent);

    EXPECT_THAT(response.error, Not(IsEmpty()));
    EXPECT_FALSE(response.ok());
}

// Every bound ends the request as a failure with its reason, never as a success with a cut
// body, whichever way the body is taken.
TEST_F(HttpTest, AReplyOverTheBodyCapFailsInMemoryStreamedOrIntoAFile) {
    const std::string body(1000, 'b');
    server.reply("/fits", CannedReply(200, body));
    server.reply("/over", CannedReply(200, body + "!"));
    server.reply("/endless", CannedReply(200, body).endless());
    const ScratchFolder scratch;
    struct Case {
        std::string path;
        bool fits;
    };
    for (const Case& c : std::vector<Case>{{"/fits", true}, {"/over", false}, {"/endless", false}}) {
        SCOPED_TRACE(c.path);
        HttpRequest sent = request(c.path);
        // The cap equals the body's 1000 bytes: /fits, at exactly 1000, passes, and /over, at
        // 1001, fails, so the cap is inclusive.
        sent.maxBodyBytes = static_cast<std::int64_t>(body.size());
        StreamRecorder recorder;
        const std::filesystem::path file = scratch.path() / c.path.substr(1);
        // Each case goes through all three forms with the same request and cap.
        const std::vector<HttpResponse> responses = {sendFromWorker(sent), streamFromWorker(sent, recorder.handler()),
                                                     downloadFromWorker(sent, {.file = file})};
        for (const HttpResponse& response : responses) {
            EXPECT_EQ(response.ok(), c.fits) << response.error;
            if (!c.fits) {
                EXPECT_THAT(response.error, HasSubstr("larger than 1000 bytes"));
            }
        }
        // The target appears only for the reply that fits.
        EXPECT_EQ(std::filesystem::exists(file), c.fits) << "a cut download never takes the target's place";
        // The stream never handed its handler more than the cap.
        EXPECT_LE(recorder.data.size(), body.size());
    }
}

// A caller that states no bound at all still gets one: the endless body stops at the default cap.
TEST_F(HttpTest, AnEndlessBodyEndsAtTheDefaultCap) {
    server.reply("/endless", CannedReply(200, std::string(64 * 1024, 'e')).endless());

    const HttpResponse response = sendFromWorker(request("/endless"));

    EXPECT_FALSE(response.ok());
    // The request sets no maxBodyBytes, so the error names HttpLimits::kBodyBytes and the body
    // kept stays within it.
    EXPECT_THAT(response.error, HasSubstr("larger than " + std::to_string(platform::HttpLimits::kBodyBytes)));
    EXPECT_THAT(response.body.size(), testing::Le(static_cast<std::size_t>(platform::HttpLimits::kBodyBytes)));
}

TEST_F(HttpTest, SendInBackgroundHandsTheReplyToTheMainThread) {
    server.reply("/hello", CannedReply(200, "hello"));
    std::optional<HttpResponse> reply;
    bool onMain = false;

    Http::sendInBackground(request("/hello"), [&](const HttpResponse& response) {
        // Records whether the callback ran on the main thread.
        onMain = platform::RunLoop::isMainThread();
        reply = response;
    }, "test request");

    // Pumps the main run loop for up to 30 real seconds, since the reply can only be delivered
    // there.
    ASSERT_TRUE(platform::RunLoop::pumpUntilRealTime([&] { return reply.has_value(); }, 30));
    EXPECT_TRUE(onMain);
    EXPECT_EQ(reply->body, "hello");
}

// A request that waits for its peer would hang the window: on the main thread every blocking
// form is refused before anything is sent, with a log line that says why.
TEST_F(HttpTest, BlockingRequestsAreRefusedOnTheMainThread) {
    server.reply("/hello", CannedReply(200, "hello"));
    const ScratchFolder folder;
    StreamRecorder recorder;
    // Captures log output for the check on "would hold the window".
    const testkit::LogCapture log;

    const std::vector<HttpResponse> responses = {Http::send(request("/hello")),
                                                 Http::stream(request("/hello"), recorder.handler()),
                                                 Http::download(request("/hello"), {.file = folder.path() / "f"})};

    for (const HttpResponse& response : responses) {
        EXPECT_FALSE(response.ok());
        EXPECT_EQ(response.error, Http::kOnMainThread);
    }
    // Nothing reached the server, the stream handler was never called, and no download file was
    // created.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(recorder.heads.empty());
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "f"));
    EXPECT_TRUE(log.contains("would hold the window"));
    // The same request succeeds from a worker, so the refusal depends only on the calling thread.
    EXPECT_EQ(sendFromWorker(request("/hello")).body, "hello");
}

// When no thread can start, the caller still hears of it, as a failure, and later.
TEST_F(HttpTest, SendInBackgroundReportsAThreadThatCannotStart) {
    // Makes thread starts fail, so sendInBackground cannot start its worker.
    platform::Threads::refuseStartsForTesting(true);
    std::optional<HttpResponse> reply;

    Http::sendInBackground(request("/hello"), [&](const HttpResponse& response) { reply = response; }, "test request");
    // Read right after the call: the callback must not have run before sendInBackground returned.
    const bool reportedAtOnce = reply.has_value();
    // Turned back on before any ASSERT, so a failure here cannot leave later tests unable to start
    // threads.
    platform::Threads::refuseStartsForTesting(false);

    EXPECT_FALSE(reportedAtOnce) << "the caller's own state is set before its callback runs";
    ASSERT_TRUE(platform::RunLoop::pumpUntilRealTime([&] { return reply.has_value(); }, 30));
    EXPECT_FALSE(reply->ok());
    EXPECT_EQ(reply->error, Http::kNoThread);
    // With no thread, the request was never sent.
    EXPECT_TRUE(server.requests().empty());
}

// The time-out is an idle one: a reply that keeps coming may take many times as long, one that
// stops for longer fails, before its first byte or after some.
// The end of the process: a request held by its host ends, later ones fail without being sent,
// and nothing runs again until transfers resume. No idle limit is set, so only the cut ends it.
TEST_F(HttpTest, CutTransfersEndTheOneUnderWayAndRefuseLaterOnes) {
    const testkit::ReleaseGate release;
    // The handler blocks until release is opened, which keeps the /held request under way.
    server.handle("/held", [release](const testkit::ReceivedRequest&, CannedReply& reply) {
        release.wait();
        reply = CannedReply(200, "late");
    });
    server.reply("/at-once", CannedReply(200, "now"));
    HttpResponse held;
    std::thread sender([&] { held = sendFromWorker(request("/held")); });
    // Waits up to 600 × 10 ms = 6 s for the server to see the held request.
    for (int wait = 0; wait < 600 && server.requests().empty(); ++wait) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(requestedPaths(), std::vector<std::string>{"/held"});

    // Ends the held request; join then waits for the sender to return its reply.
    Http::cutTransfers();
    sender.join();
    // Sent while transfers are cut, so it must fail without reaching the server.
    const HttpResponse later = sendFromWorker(request("/at-once"));
    // Resumed before the gate opens, so the check at the end can send again and the held handler
    // can finish.
    Http::resumeTransfers();
    release.open();

    EXPECT_FALSE(held.ok());
    EXPECT_EQ(held.error, "cut at quit");
    EXPECT_EQ(later.error, "cut at quit");
    EXPECT_EQ(requestedPaths(), std::vector<std::string>{"/held"}) << "a cut request was sent";
    // After resume, requests go through normally.
    EXPECT_EQ(sendFromWorker(request("/at-once")).body, "now");
}

TEST_F(HttpTest, IdleTimeOutFailsStalledRepliesButNotSlowSteadyOnes) {
    const std::string body(12, 's');
    // 12 bytes in 2-byte pieces 300 ms apart: six pieces over about 1.8 s, longer than the 1 s
    // timeout but never idle for 1 s.
    server.reply("/steady", CannedReply(200, body).inPieces(2, 300ms));
    // /silent sends no body bytes; /stalls stops after 5.
    server.reply("/silent", CannedReply(200, body).stallingAfter(0));
    server.reply("/stalls", CannedReply(200, body).stallingAfter(5));
    const std::vector<std::pair<std::string, bool>> cases = {{"/steady", true}, {"/silent", false}, {"/stalls", false}};
    for (const auto& [path, arrives] : cases) {
        SCOPED_TRACE(path);
        HttpRequest sent = request(path);
        sent.timeoutSeconds = 1;
        const HttpResponse response = sendFromWorker(sent);
        EXPECT_EQ(response.ok(), arrives) << response.error;
        if (!arrives) {
            EXPECT_THAT(response.error, HasSubstr("no data for 1 s"));
        }
    }
}

TEST_F(HttpTest, InvalidMethodsAndLineBreaksInHeadersOrAddressAreRefusedBeforeSending) {
    std::vector<HttpRequest> invalid;
    // Each entry breaks a different rule: an empty method, a method with a space, CRLF or a bare
    // LF in a header value, a colon in a header name, and CRLF in the path.
    invalid.push_back(request("/", ""));
    invalid.push_back(request("/", "GET /other"));
    invalid.push_back(request("/"));
    invalid.back().headers = {{"X-Value", "a\r\nX-Injected: 1"}};
    invalid.push_back(request("/"));
    invalid.back().headers = {{"X-Value", "a\nb"}};
    invalid.push_back(request("/"));
    invalid.back().headers = {{"Bad: Name", "v"}};
    invalid.push_back(request("/path\r\nX-Injected: 1"));

    for (const HttpRequest& sent : invalid) {
        const HttpResponse response = sendFromWorker(sent);
        EXPECT_THAT(response.error, Not(IsEmpty())) << sent.method;
        // Status 0 and an empty server log show that none of them was sent.
        EXPECT_EQ(response.status, 0);
    }
    EXPECT_THAT(server.requests(), IsEmpty());
}

// --- Schemes and redirects ---

class HttpSchemeTest : public HttpTest {
protected:
    void SetUp() override {
        localFile = std::filesystem::path(testing::TempDir()) / "http-scheme-test.txt";
        // A real local file, so the tests can check its text never shows up in a reply body.
        std::ofstream(localFile) << "local secret";
    }
    void TearDown() override { std::filesystem::remove(localFile); }

    // Addresses of other schemes, all of which would reach something on this machine.
    std::vector<std::pair<std::string, std::string>> otherSchemes() const {
        // The non-file schemes aim at the test server's own port, so any of them that got through
        // would appear in server.requests().
        const std::string hostPort = "127.0.0.1:" + std::to_string(server.port());
        return {
            {"file", "file://" + localFile.string()},
            {"ftp", "ftp://" + hostPort + "/x"},
            {"gopher", "gopher://" + hostPort + "/x"},
            {"dict", "dict://" + hostPort + "/x"},
            {"telnet", "telnet://" + hostPort},
        };
    }

    std::filesystem::path localFile;
};

TEST_F(HttpSchemeTest, OtherSchemesAreRefusedUpFront) {
    for (const auto& [scheme, url] : otherSchemes()) {
        SCOPED_TRACE(url);
        HttpRequest sent;
        sent.url = url;
        const HttpResponse response = sendFromWorker(sent);
        EXPECT_THAT(response.error, HasSubstr(scheme));
        EXPECT_EQ(response.status, 0);
        EXPECT_THAT(response.body, Not(HasSubstr("local secret")));
    }
    EXPECT_THAT(server.requests(), IsEmpty());
}

TEST_F(HttpSchemeTest, RedirectsToOtherSchemesAreRefused) {
    for (const auto& [scheme, url] : otherSchemes()) {
        SCOPED_TRACE(url);
        server.reply("/jump", CannedReply::redirect(url));
        const HttpResponse response = sendFromWorker(request("/jump"));
        EXPECT_THAT(response.error, HasSubstr(scheme));
        EXPECT_FALSE(response.ok());
        EXPECT_THAT(response.body, Not(HasSubstr("local secret")));
    }
}

TEST_F(HttpTest, RedirectsAreFollowedAndTheFinalReplyIsReported) {
    server.reply("/old", CannedReply::redirect("/middle").withHeader("X-Hop", "old"));
    // The first hop is a relative Location; the second is an absolute URL with status 301.
    server.reply("/middle", CannedReply::redirect(server.url("/new"), 301));
    server.reply("/new", CannedReply(200, "arrived").withHeader("X-Final", "yes"));

    const HttpResponse response = sendFromWorker(request("/old"));

    EXPECT_TRUE(response.ok()) << response.error;
    EXPECT_EQ(response.body, "arrived");
    EXPECT_EQ(response.header("X-Final"), "yes");
    // Headers from the redirect hops, including Location, are not carried into the final reply.
    EXPECT_EQ(response.header("X-Hop"), std::nullopt);
    EXPECT_EQ(response.header("Location"), std::nullopt);
    EXPECT_EQ(requestedPaths(), (std::vector<std::string>{"/old", "/middle", "/new"}));
}

TEST_F(HttpTest, EndlessRedirectsEndInAnError) {
    server.reply("/loop", CannedReply::redirect("/loop"));

    const HttpResponse response = sendFromWorker(request("/loop"));

    EXPECT_THAT(response.error, Not(IsEmpty()));
    EXPECT_FALSE(response.ok());
    // The loop is broken after a bounded number of hops: at most 12 requests reach the server.
    EXPECT_LE(server.requests().size(), 12u);
}

// --- Streaming ---

TEST_F(HttpTest, StreamDeliversTheHeadThenTheBodyInOrder) {
    const std::string body = "alpha-bravo-charlie-delta-echo-";
    // 31 bytes in 6-byte pieces 20 ms apart: five full pieces and one of a single byte.
    server.reply("/stream", CannedReply(200, body).withHeader("X-Station", "one").inPieces(6, 20ms));
    StreamRecorder recorder;

    const HttpResponse response = streamFromWorker(request("/stream"), recorder.handler());

    EXPECT_TRUE(response.ok()) << response.error;
    ASSERT_EQ(recorder.heads.size(), 1u);
    EXPECT_EQ(recorder.heads[0].status, 200);
    EXPECT_EQ(recorder.heads[0].header("x-station"), "one");
    EXPECT_FALSE(recorder.dataBeforeHead);
    EXPECT_EQ(recorder.data, body);
    // A stream hands its body only to the handler, but the returned response still carries the
    // headers.
    EXPECT_EQ(response.body, "");
    EXPECT_EQ(response.header("X-Station"), "one");
}

TEST_F(HttpTest, StreamReportsTheHeadOfEveryReplyOnce) {
    server.reply("/gone", CannedReply(404, "gone"));
    server.reply("/empty", CannedReply(204));
    server.reply("/redirected", CannedReply::redirect("/gone"));
    const std::vector<std::tuple<std::string, long, std::string>> cases = {
        {"/gone", 404, "gone"}, {"/empty", 204, ""}, {"/redirected", 404, "gone"}};
    for (const auto& [path, status, body] : cases) {
        SCOPED_TRACE(path);
        StreamRecorder recorder;
        const HttpResponse response = streamFromWorker(request(path), recorder.handler());
        EXPECT_EQ(response.error, "");
        ASSERT_EQ(recorder.heads.size(), 1u);
        EXPECT_EQ(recorder.heads[0].status, status);
        EXPECT_EQ(recorder.data, body);
    }
}

TEST_F(HttpTest, StreamStopsWhenTheHandlerDeclinesDataOrTheHead) {
    // 200 bytes in 10-byte pieces 50 ms apart, so about 1 s remains when the handler declines.
    server.reply("/long", CannedReply(200, std::string(200, 'x')).inPieces(10, 50ms));
    StreamRecorder declinesData;
    declinesData.acceptData = false;
    StreamRecorder declinesHead;
    declinesHead.acceptHead = false;

    const HttpResponse afterData = streamFromWorker(request("/long"), declinesData.handler());
    const HttpResponse afterHead = streamFromWorker(request("/long"), declinesHead.handler());

    // Declining data stops the stream after exactly the first chunk and makes it a failure.
    EXPECT_EQ(declinesData.chunks, 1);
    EXPECT_THAT(afterData.error, Not(IsEmpty()));
    EXPECT_FALSE(afterData.ok());
    // Declining the head stops the stream before any data is handed over.
    EXPECT_EQ(declinesHead.chunks, 0);
    EXPECT_THAT(afterHead.error, Not(IsEmpty()));
    EXPECT_FALSE(afterHead.ok());
}

// --- Threads ---

TEST_F(HttpTest, ConcurrentRequestsFromSeveralThreadsGetTheirOwnReplies) {
    constexpr int threadCount = 8;
    constexpr int requestsPerThread = 10;
    // The reply repeats the request's id, so a reply crossed between threads would not match.
    server.handle("/echo", [](const testkit::ReceivedRequest& request, CannedReply& reply) {
        reply.body = "reply " + request.param("id");
    });
    std::atomic<int> wrong{0};

    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i) {
        threads.emplace_back([&, i] {
            for (int n = 0; n < requestsPerThread; ++n) {
                const std::string id = std::to_string(i) + "-" + std::to_string(n);
                const HttpResponse response = sendFromWorker(request("/echo?id=" + id));
                // Atomic, because all eight threads count into it at once.
                if (!response.ok() || response.body != "reply " + id) ++wrong;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(wrong, 0);
    // 8 × 10 = 80 requests, each received once.
    EXPECT_EQ(server.requests().size(), size_t{threadCount * requestsPerThread});
}

TEST(HttpContentLength, ReadsTheAnnouncedLengthWhateverTheCase) {
    using platform::HttpHeader;
    // The header name is matched in any case, and "0" is a valid length; a missing or non-numeric
    // value gives nullopt.
    EXPECT_EQ(platform::Http::contentLength({{"content-length", "1048576"}}), 1048576);
    EXPECT_EQ(platform::Http::contentLength({{"Content-Type", "text/plain"}, {"Content-Length", "0"}}), 0);
    EXPECT_EQ(platform::Http::contentLength({{"Content-Type", "text/plain"}}), std::nullopt);
    EXPECT_EQ(platform::Http::contentLength({{"Content-Length", "many"}}), std::nullopt);
}

}  // namespace

namespace {

// --- Downloads into files ---

class HttpDownloadTest : public HttpTest {
protected:
    void SetUp() override {
        // Empties the folder and writes "old" into the target. Tests call it again before each
        // case, since one test covers several cases.
        for (const auto& entry : std::filesystem::directory_iterator(folder)) std::filesystem::remove_all(entry);
        std::ofstream(target) << "old";
    }

    std::string contents() const {
        std::ifstream in(target, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::vector<std::string> filesInFolder() const {
        std::vector<std::string> names;
        // Used to show that no temporary file is left beside the target.
        for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
        return names;
    }

    ScratchFolder scratch;
    // scratch is declared first, so its path exists when folder and target are initialized.
    const std::filesystem::path folder = scratch.path();
    const std::filesystem::path target = folder / "newbundle.zip";
};

TEST_F(HttpDownloadTest, OnlyAWholeSuccessfulReplyReplacesTheTarget) {
    const std::string body(50000, 'z');
    server.reply("/whole", CannedReply(200, body).inPieces(10000, 10ms));
    server.reply("/empty", CannedReply(200, ""));
    server.reply("/missing", CannedReply(404, "error page"));
    server.reply("/dropped", CannedReply(200, body).droppingAfter(20000));
    server.reply("/stalled", CannedReply(200, body).stallingAfter(20000));
    struct Case {
        std::string path;
        bool acceptEmpty;
        bool replaced;
        std::string contents;
    };
    // /empty keeps "old" when empty replies are not accepted, and replaces the target with an
    // empty file when they are.
    const std::vector<Case> cases = {
        {"/missing", true, false, "old"},  {"/dropped", true, false, "old"}, {"/stalled", true, false, "old"},
        {"/empty", false, false, "old"},   {"/whole", true, true, body},     {"/empty", true, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        SetUp();
        HttpRequest sent = request(c.path);
        // Short for the stalled reply, yet well above the pauses between pieces on a busy machine.
        sent.timeoutSeconds = 3;
        const HttpResponse response = downloadFromWorker(sent, {.file = target, .acceptEmpty = c.acceptEmpty});
        EXPECT_EQ(response.ok(), c.replaced) << response.error;
        // A download writes into the file and leaves the response body empty.
        EXPECT_EQ(response.body, "");
        EXPECT_EQ(contents(), c.contents);
        EXPECT_EQ(filesInFolder(), std::vector<std::string>{"newbundle.zip"}) << "no temporary file is left";
    }
}

TEST_F(HttpDownloadTest, ProgressRisesToTheAnnouncedLengthAndCanStopTheDownload) {
    const std::string body(40000, 'p');
    server.reply("/file", CannedReply(200, body).inPieces(4000, 5ms));
    std::vector<std::int64_t> received;
    // Receives the bytes written so far and the announced length, which must be 40000 from
    // Content-Length; returning true lets the download go on.
    const auto record = [&](std::int64_t bytes, std::optional<std::int64_t> expected) {
        EXPECT_EQ(expected, 40000);
        received.push_back(bytes);
        return true;
    };

    ASSERT_TRUE(downloadFromWorker(request("/file"), {.file = target, .progress = record}).ok());
    EXPECT_EQ(contents(), body);
    ASSERT_FALSE(received.empty());
    // The byte counts never fall between reports.
    EXPECT_TRUE(std::is_sorted(received.begin(), received.end()));
    EXPECT_EQ(received.back(), 40000);

    SetUp();
    // Declines the first report, which must stop the download as a failure and leave "old" in
    // place.
    const auto stop = [](std::int64_t, std::optional<std::int64_t>) { return false; };
    const HttpResponse stopped = downloadFromWorker(request("/file"), {.file = target, .progress = stop});
    EXPECT_FALSE(stopped.ok());
    EXPECT_EQ(contents(), "old");
    EXPECT_EQ(filesInFolder(), std::vector<std::string>{"newbundle.zip"});
}

TEST_F(HttpDownloadTest, ATargetThatCannotBeWrittenIsAFailure) {
    server.reply("/file", CannedReply(200, "data"));
    // plain is a file, so folder/plain/target cannot be created.
    std::ofstream(folder / "plain") << "a file, not a folder";

    const HttpResponse response = downloadFromWorker(request("/file"), {.file = folder / "plain" / "target"});

    EXPECT_FALSE(response.ok());
    EXPECT_THAT(response.error, HasSubstr("cannot write"));
}

}  // namespace
