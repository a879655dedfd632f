/*
 * Tests file uploads end to end. Each test starts an upload through the page's script bridge or
 * the page library's FileTransfer object, and a LoopbackServer answers it with a canned reply. The
 * test then checks the exact multipart body and headers the server received, and the answer filed
 * in the page's answers object. The fixture writes the note and declares answers before any exec;
 * exec queues and delivers the call, and answer pumps the run loop until the page has filed
 * something under that tag. Most tests also check that no temporary body file with
 * PGFileTransfer's prefix stays behind.
 */
#include "PhoneGap/PGFileTransfer.h"
#include "PhoneGapPage.h"
#include "platform/io/Http.h"
#include "platform/io/Paths.h"
#include "platform/io/Url.h"
#include "testkit/LoopbackServer.h"
#include "testkit/RefusedAddress.h"

#include <chrono>
#include <string>
#include <vector>

using nlohmann::json;
using testkit::CannedReply;

namespace {

// Real-time cap for every pump, so a lost answer fails the test after a minute instead of hanging
// it.
constexpr double kWaitSeconds = 60;
// Taken from the plugin itself, so expected bodies use the same separator the plugin writes.
const std::string kBoundary = PGFileTransfer::kBoundary;

// Builds one text part as the plugin must write it. For example, field("b int", "42") gives "--" +
// kBoundary + CRLF, the Content-Disposition line with name="b int", a blank line, then "42" and
// CRLF.
std::string field(const std::string& name, const std::string& value) {
    return "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
}

// Builds the file part followed by the closing "--boundary--" line, so a whole expected body is
// any fields followed by exactly one filePart.
std::string filePart(const std::string& key, const std::string& name, const std::string& mimeType,
                     const std::string& bytes) {
    return "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + key + "\"; filename=\"" + name +
           "\"\r\nContent-Type: " + mimeType + "\r\n\r\n" + bytes + "\r\n--" + kBoundary + "--\r\n";
}

// Lists leftover upload bodies in the temporary folder by their prefix. The error_code form keeps
// a failed listing from throwing: the loop simply ends with what it has.
std::vector<std::string> bodyFilesLeft() {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(platform::Paths::temporary(), error)) {
        const auto name = entry.path().filename().string();
        if (name.starts_with(PGFileTransfer::kBodyFilePrefix)) names.push_back(name);
    }
    return names;
}

// Uploads from a page whose persistent file system holds "notes/n.txt", to a loopback server.
class PGFileTransferTest : public PhoneGapTest {
protected:
    // The note must exist before any upload reads it, and answers must exist before a callback
    // stores into it.
    PGFileTransferTest() {
        page = std::make_unique<PhoneGapPage>();
        EXPECT_TRUE(platform::Files::writeAtomic(note, kNote));
        page->script.evaluate("var answers = {};");
    }

    // The page, and with it the plugin and any running upload, goes before the base teardown,
    // while the temporary folder and server still exist.
    void TearDown() override {
        page.reset();
        PhoneGapTest::TearDown();
    }

    // Starts an upload straight through the bridge with exactly these options; its answer is
    // filed under tag.
    void exec(const std::string& tag, const json& options) {
        // The tag is JSON-encoded, so any name becomes a valid script string key; "without params"
        // becomes answers["without params"].
        const auto slot = "answers[" + json(tag).dump() + "]";
        // Success files ['ok', r] and failure ['error', e]; the argument list stays empty and the
        // upload options travel as exec's last argument.
        const auto result = page->script.evaluate("PhoneGap.exec(function (r) { " + slot + " = ['ok', r]; }, " +
                                                  "function (e) { " + slot + " = ['error', e]; }, " +
                                                  "'com.phonegap.filetransfer', 'upload', [], " + options.dump() + ");");
        ASSERT_FALSE(result.threw) << result.text;
        // The upload only starts once the queued bridge message is handed over here.
        page->deliverSent();
    }

    // The answer filed under tag, once it has come.
    json answer(const std::string& tag) {
        const auto path = "answers[" + json(tag).dump() + "]";
        // On timeout the failure names the tag, and the slot's current value is still returned, so
        // later checks fail on it rather than crash.
        EXPECT_TRUE(platform::RunLoop::pumpUntilRealTime([&] { return page->value(path + " !== undefined") == true; },
                                                         kWaitSeconds))
            << tag << " was never answered";
        return page->value(path);
    }

    // Default options point at the note and this server; a null params adds no "params" key at
    // all, which is how cases test an upload without one.
    json uploadTo(const std::string& path, json params) {
        json options = {{"filePath", note.string()},
                        {"server", server.url(path)},
                        {"fileKey", "upfile"},
                        {"fileName", "n.txt"},
                        {"mimeType", "text/plain"}};
        if (!params.is_null()) options["params"] = std::move(params);
        return options;
    }

    // Non-ASCII UTF-8 bytes, quotes and a CRLF, so the body check proves the file's bytes go out
    // unchanged inside the multipart part.
    static constexpr const char* kNote = "Gr\xC3\xBC\xC3\x9F" "e \"1\"\r\n";
    testkit::LoopbackServer server;
    std::filesystem::path note = platform::Paths::documents() / "notes" / "n.txt";
    std::unique_ptr<PhoneGapPage> page;
};

TEST_F(PGFileTransferTest, TheBodyHeadersAndAnswerAreExact) {
    struct Case {
        const char* name;
        json params;
        std::string fields;
        const char* cookie;
    };
    // Per case: params sent and fields expected. Texts go as is, numbers as written, booleans as
    // "1" and "0"; null, lists and objects are dropped; "__cookie" becomes the Cookie header, not
    // a field; a quote, CR and LF in a name become %22, %0D and %0A.
    const Case cases[] = {
        {"without params", nullptr, "", ""},
        {"texts, numbers, booleans; null and lists left out",
         {{"a text", "x y"}, {"b int", 42}, {"c real", 1.5}, {"d negative", -7}, {"e yes", true}, {"f no", false},
          {"g null", nullptr}, {"h list", {1, 2}}, {"i object", {{"k", 1}}}},
         field("a text", "x y") + field("b int", "42") + field("c real", "1.5") + field("d negative", "-7") +
             field("e yes", "1") + field("f no", "0"),
         ""},
        {"the cookie becomes a header", {{"__cookie", "session=7; theme=dark"}, {"z", "last"}}, field("z", "last"),
         "session=7; theme=dark"},
        {"quotes and line ends in names", {{"say \"hi\"\r\nX-Evil: 1", "v"}},
         field("say %22hi%22%0D%0AX-Evil: 1", "v"), ""},
    };
    // One reply serves all cases; the server keeps every request across cases, so seen indexes the
    // one each case added.
    server.reply("/up", CannedReply(200, "stored as n 1.txt"));
    std::size_t seen = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exec(c.name, uploadTo("/up", c.params));
        const auto reply = answer(c.name);
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), seen + 1) << reply;
        const auto& request = requests[seen++];
        // bytesSent in the answer must equal this whole body's length, fields included.
        const std::string expected = c.fields + filePart("upfile", "n.txt", "text/plain", kNote);
        EXPECT_TRUE(request.body == expected) << request.body;
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.header("Content-Type"), "multipart/form-data; boundary=" + kBoundary);
        EXPECT_EQ(request.header("X-Requested-With"), "XMLHttpRequest");
        EXPECT_EQ(request.header("User-Agent"), platform::HeadlessWebEngine::kUserAgent);
        EXPECT_EQ(request.header("Cookie"), c.cookie);
        EXPECT_EQ(reply, json({"ok",
                               {{"response", "stored as n 1.txt"},
                                {"bytesSent", expected.size()},
                                {"responseCode", 200}}}));
    }
    // Every case has finished by now, so any body file left would be one an upload failed to
    // remove.
    EXPECT_EQ(bodyFilesLeft(), std::vector<std::string>{});
}

// The page's login lives in a session cookie of the web view: without a "__cookie" of its own
// the upload carries the cookies the web view holds for the server, and only those.
TEST_F(PGFileTransferTest, WithoutItsOwnCookieAnUploadCarriesTheWebViewsCookies) {
    server.reply("/up", CannedReply(200, "ok"));
    auto& engine = *page->view->headless();
    engine.setCookieHeader("127.0.0.1", "session=42; theme=dark");
    engine.setCookieHeader("example.com", "elsewhere=1");
    exec("session", uploadTo("/up", nullptr));
    EXPECT_EQ(answer("session")[0], "ok");
    exec("own", uploadTo("/up", {{"__cookie", "mine=1"}}));
    EXPECT_EQ(answer("own")[0], "ok");
    // A web view cookie with a line break does not fail the upload (it still answers ok), unlike a
    // "__cookie" param with one, which the next test refuses with code 2.
    engine.setCookieHeader("127.0.0.1", "bad=1\r\nX-Evil: 1");
    exec("broken", uploadTo("/up", nullptr));
    EXPECT_EQ(answer("broken")[0], "ok");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].header("Cookie"), "session=42; theme=dark");
    EXPECT_EQ(requests[1].header("Cookie"), "mine=1");
    EXPECT_EQ(requests[2].header("Cookie"), "") << "a header that would break its line is not sent";
    EXPECT_EQ(requests[2].header("X-Evil"), "");
}

// A large file on a slow line takes as long as it takes: only a stall ends an upload.
TEST(PGFileTransferRequest, HasTheIdleLimitAndNoLimitOnTheWhole) {
    // The arguments only need to form a request; the test reads its limits. Only an idle stall of
    // kIdleSeconds ends it, and a total limit of zero or less means none.
    const auto request = PGFileTransfer::uploadRequest("http://127.0.0.1/up", {}, "/tmp/body");
    EXPECT_EQ(request.timeoutSeconds, platform::HttpLimits::kIdleSeconds);
    EXPECT_LE(request.totalLimitSeconds, 0);
}

TEST_F(PGFileTransferTest, FileTransferUploadFillsInTheInterfaceDefaults) {
    server.reply("/up", CannedReply(200, "ok"));
    // FileUploadOptions with nulls for key, name and type; the body expected below shows the
    // defaults filled in: key "file", name "image.jpg", type "image/jpeg", and params {id: 3}
    // becoming field "id" = "3".
    const auto started = page->script.evaluate(
        "new FileTransfer().upload('" + platform::fileAddress(note) + "', '" + server.url("/up") +
        "', function (r) { answers.page = r instanceof FileUploadResult ? r : 'no result'; }, "
        "null, new FileUploadOptions(null, null, null, { id: 3 }));");
    ASSERT_FALSE(started.threw) << started.text;
    page->deliverSent();
    const auto reply = answer("page");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u) << reply;
    EXPECT_EQ(requests[0].body, field("id", "3") + filePart("file", "image.jpg", "image/jpeg", kNote));
    // The success callback here stores r itself, so the answer is the FileUploadResult without the
    // ['ok', ...] wrapper.
    EXPECT_EQ(reply, json({{"response", "ok"}, {"bytesSent", requests[0].body.size()}, {"responseCode", 200}}));
}

// The reply travels percent-escaped; the page library decodes it.
TEST_F(PGFileTransferTest, TheReplyReachesThePageAsSentOrEmptyWhenItIsNoText) {
    // Pairs of reply sent and response expected: slashes, ampersands, percent signs, quotes, CRLF
    // and UTF-8 come back unchanged, while a reply that is not valid UTF-8 arrives as an empty
    // response.
    const std::pair<std::string, std::string> cases[] = {
        {"a b/c?d=1&e=[2]#f", "a b/c?d=1&e=[2]#f"},
        {"100% \"sure\"\r\n", "100% \"sure\"\r\n"},
        {"Gr\xC3\xBC\xC3\x9F" "e", "Gr\xC3\xBC\xC3\x9F" "e"},
        {"bad \xFF\xFE bytes", ""},
    };
    // Each case gets its own slot, "1", "2" and so on, so an answer from an earlier case cannot
    // pass for a later one.
    int tag = 0;
    for (const auto& [reply, response] : cases) {
        SCOPED_TRACE(response);
        server.reply("/up", CannedReply(200, reply));
        exec(std::to_string(++tag), uploadTo("/up", nullptr));
        EXPECT_EQ(answer(std::to_string(tag))[1]["response"], response);
    }
}

TEST_F(PGFileTransferTest, AServerThatRefusesOrCannotBeReachedGivesAConnectionError) {
    // A reached server's error status gives code 3 together with http_status and the body
    // unchanged, and the page receives it as a FileTransferError.
    server.reply("/refuse", CannedReply(500, "disk \"full\" 100%"));
    exec("refused", uploadTo("/refuse", nullptr));
    EXPECT_EQ(answer("refused"),
              json({"error", {{"code", 3}, {"http_status", 500}, {"body", "disk \"full\" 100%"}}}));
    EXPECT_EQ(page->value("answers.refused[1] instanceof FileTransferError"), true);

    // An address that refuses connections: the same code 3, but with no http_status or body, since
    // no reply exists.
    const testkit::RefusedAddress closed;
    auto options = uploadTo("/up", nullptr);
    options["server"] = closed.url("/up");
    exec("closed", options);
    EXPECT_EQ(answer("closed"), json({"error", {{"code", 3}}}));
    EXPECT_EQ(bodyFilesLeft(), std::vector<std::string>{});
}

TEST_F(PGFileTransferTest, UnusableFilesAndServersGiveCodeTwoWithNothingSent) {
    // A file beside the documents root, plus a link inside documents that points to it, so
    // containment must follow links and not only path text.
    const auto outside = documents.root() / "outside.txt";
    ASSERT_TRUE(platform::Files::writeAtomic(outside, "secret"));
    std::filesystem::create_symlink(outside, platform::Paths::documents() / "link.txt");
    struct Case {
        const char* name;
        const char* key;
        std::string value;
    };
    // Each case overrides one option with a value that must be refused before anything is sent:
    // folders, missing or outside files, climbs (also percent-encoded), links out, non-file
    // addresses, non-HTTP servers, empty values and header-breaking text.
    const Case cases[] = {
        {"a folder", "filePath", platform::Paths::documents().string()},
        {"a missing file", "filePath", (platform::Paths::documents() / "none.txt").string()},
        {"an outside file", "filePath", outside.string()},
        {"an outside file: URL", "filePath", platform::fileAddress(outside)},
        {"a climb out", "filePath", (platform::Paths::documents() / "../outside.txt").string()},
        {"an encoded climb out", "filePath", platform::fileAddress(documents.documents()) + "/%2e%2e/outside.txt"},
        {"an escaping link", "filePath", (platform::Paths::documents() / "link.txt").string()},
        {"no file", "filePath", ""},
        {"a web address as file", "filePath", server.url("/notes/n.txt")},
        {"a file: server", "server", platform::fileAddress(note)},
        {"an ftp server", "server", "ftp://127.0.0.1/up"},
        {"no server", "server", ""},
        {"a MIME type with a line end", "mimeType", "text/plain\r\nX-Evil: 1"},
    };
    server.reply("/up", CannedReply(200, "ok"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto options = uploadTo("/up", nullptr);
        options[c.key] = c.value;
        exec(c.name, options);
        EXPECT_EQ(answer(c.name), json({"error", {{"code", 2}}}));
    }
    // A line break in the page's own cookie is refused outright with code 2, while the same in a
    // web view cookie only drops the header.
    exec("cookie", uploadTo("/up", {{"__cookie", "a=1\nX-Evil: 1"}}));
    EXPECT_EQ(answer("cookie"), json({"error", {{"code", 2}}}));
    // No case may have reached the server at all.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(bodyFilesLeft(), std::vector<std::string>{});
}

// A server that takes the file, answers 200 without a length and then trickles its answer: the
// call ends in its error callback at the answer's limit, never a success with a cut answer.
TEST_F(PGFileTransferTest, ATricklingAnswerEndsInTheErrorCallbackAtItsLimit) {
    // answerLimitSeconds is static and shared by every upload, so it is lowered only for this test
    // and restored right after answer(), which returns even on timeout, before any expectation can
    // fail.
    PGFileTransfer::answerLimitSeconds = 0.5;
    // 1000 bytes trickled in 50 ms steps outlast the 0.5 s limit, so the cut must come from that
    // limit.
    server.reply("/trickle", CannedReply(200, std::string(1000, 'x')).trickling(std::chrono::milliseconds(50)));
    exec("trickle", uploadTo("/trickle", nullptr));
    const json answered = answer("trickle");
    PGFileTransfer::answerLimitSeconds = platform::HttpLimits::kTotalSeconds;
    EXPECT_EQ(answered, json({"error", {{"code", 3}}}));
    EXPECT_EQ(bodyFilesLeft(), std::vector<std::string>{});
}

TEST_F(PGFileTransferTest, TwoSlowUploadsEachAnswerTheirOwnCall) {
    using std::chrono::milliseconds;
    // Both uploads run at once with replies in differently timed pieces; each callback must get
    // its own server's reply, not the other's.
    server.reply("/first", CannedReply(200, "first reply").inPieces(2, milliseconds(20)));
    server.reply("/second", CannedReply(200, "second").inPieces(1, milliseconds(30)));
    exec("first", uploadTo("/first", {{"n", 1}}));
    exec("second", uploadTo("/second", {{"n", 2}}));
    EXPECT_EQ(answer("first")[1]["response"], "first reply");
    EXPECT_EQ(answer("second")[1]["response"], "second");
    EXPECT_EQ(bodyFilesLeft(), std::vector<std::string>{});
}

TEST_F(PGFileTransferTest, AnActionWithoutItsCallbackIdDoesNothing) {
    server.reply("/up", CannedReply(200, "ok"));
    // The message names the action but has no callback-id segment (compare the "/File9/" form in
    // the file plugin tests), so the plugin must ignore it: no request and no body file.
    page->view->headless()->simulateScriptMessage(
        VantoroWebView::kBridgeMessageHandler,
        "vantoro://com.phonegap.filetransfer.upload?" + platform::Http::percentEncode(uploadTo("/up", nullptr).dump()));
    run();
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(bodyFilesLeft(), std::vector<std::string>{});
}

// The body, owner-only while the upload runs, goes with it.
TEST_F(PGFileTransferTest, APluginThatGoesStopsItsUploads) {
    // The reply takes at least half a second, which keeps the upload, and so its body file, alive
    // while the test looks at it.
    server.reply("/slow", CannedReply(200, "a long, slow reply").inPieces(1, std::chrono::milliseconds(500)));
    exec("slow", uploadTo("/slow", nullptr));
    ASSERT_TRUE(platform::RunLoop::pumpUntilRealTime([&] { return !server.requests().empty(); }, kWaitSeconds));
    const auto bodies = bodyFilesLeft();
    ASSERT_EQ(bodies.size(), 1u);
    using std::filesystem::perms;
    // Masked to all permission bits, the body file must be exactly owner read and write, nothing
    // for group or others.
    EXPECT_EQ(std::filesystem::status(platform::Paths::temporary() / bodies[0]).permissions() & perms::all,
              perms::owner_read | perms::owner_write);
    // Dropping the page removes the plugin mid-upload; the body file must be gone at once, with no
    // pumping in between.
    page.reset();
    EXPECT_EQ(bodyFilesLeft(), std::vector<std::string>{});
}

}  // namespace
