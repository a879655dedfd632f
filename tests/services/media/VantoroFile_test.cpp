#include "services/ServiceCommands.h"
#include "services/media/VantoroFile.h"

#include "core/bridge/VantoroWebView.h"
#include "platform/io/Files.h"
#include "platform/io/Paths.h"
#include "platform/runtime/RunLoop.h"
#include "platform/web/HeadlessWebEngine.h"
#include "testkit/BridgeAddress.h"
#include "testkit/FileSizeLimit.h"
#include "testkit/HarnessWebView.h"
#include "testkit/LoopbackServer.h"
#include "testkit/ScriptHarness.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

using json = nlohmann::json;
using platform::RunLoop;
using testkit::CannedReply;

namespace {

constexpr double kWaitSeconds = 60;
const std::regex kUUID("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");

std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 31 + i / 241);
    return bytes;
}

// The boundary a multipart content type names.
std::string boundaryOf(const std::string& contentType) {
    const std::string marker = "multipart/form-data; boundary=";
    return contentType.starts_with(marker) ? contentType.substr(marker.size()) : std::string();
}

std::string formPart(const std::string& boundary, const std::string& name, const std::string& value) {
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
}

std::vector<std::string> bodyFilesLeft() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(platform::Paths::temporary())) {
        const auto name = entry.path().filename().string();
        if (name.starts_with(FileUploadRequest::errorDomain())) names.push_back(name);
    }
    return names;
}

// The upload command in a headless web view whose page is a script harness; the files live
// in the web folder of application "app", release "1.0".
class VantoroFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerServiceCommands();
        page.evaluate("var Vantoro = { queue: {} }; var sent = []; function onProgress(bytes, total) { sent.push([bytes, total]); }");
        webView = testkit::harnessWebView(testkit::harnessConfig(appDirectory), page);
        write("_pictures/picture_001.jpg", picture);
    }
    void TearDown() override {
        webView.reset();
        documents.finishWork();
    }

    void write(const std::string& relative, const std::string& bytes) {
        ASSERT_TRUE(platform::Files::writeAtomic(appDirectory / relative, bytes));
    }

    VantoroFile& command() { return dynamic_cast<VantoroFile&>(*webView->getCommandInstance("VantoroFile")); }

    void call(const std::string& method, const std::vector<std::string>& arguments = {}) {
        EXPECT_FALSE(webView->headless()->simulateNavigation(testkit::bridgeAddress("VantoroFile", method, arguments)));
    }

    void upload(const std::string& local, const std::string& to, const std::string& folder = "",
                const std::string& mime = "") {
        call("uploadToServer", {local, to, folder, mime, "onProgress"});
    }

    // The events of that name so far, after waiting until there are `count` of them.
    std::vector<json> events(const std::string& name, std::size_t count = 1) {
        const auto named = [&] {
            std::vector<json> found;
            for (const auto& event : page.events())
                if (event.name == name) found.push_back(event.fields);
            return found;
        };
        EXPECT_TRUE(RunLoop::pumpUntilRealTime([&] { return named().size() >= count; }, kWaitSeconds)) << name;
        return named();
    }
    json lastUpload() {
        const auto found = events("vantoro.file.upload");
        return found.empty() ? json() : found.back();
    }

    testkit::TempDocuments documents;
    testkit::ScriptHarness page;
    testkit::LoopbackServer server;
    std::filesystem::path appDirectory = documents.documents() / "app" / "1.0";
    std::shared_ptr<VantoroWebView> webView;
    const std::string picture = pattern(200000);
    const std::string pictureURL = "http://localhost:58888/app/1.0/_pictures/picture_001.jpg";
};

TEST_F(VantoroFileTest, TheBodyCarriesTheFieldsAndTheFileByteForByte) {
    struct Case {
        const char* folder;
        const char* mime;
        const char* expectedMime;
    };
    const Case cases[] = {{"shots", "image/jpeg", "image/jpeg"}, {"", "", "text/plain"}};
    server.reply("/upload", CannedReply(200, "ok"));
    std::size_t done = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        upload(pictureURL, server.url("/upload"), c.folder, c.mime);
        ASSERT_EQ(events("vantoro.file.upload", ++done).back(), json({{"success", true}, {"localURL", pictureURL}}));
        const auto request = server.requests().back();
        const std::string boundary = boundaryOf(request.header("Content-Type"));
        EXPECT_TRUE(std::regex_match(boundary, kUUID)) << request.header("Content-Type");
        std::string expected = formPart(boundary, "Filename", "picture_001.jpg");
        if (*c.folder) expected += formPart(boundary, "folder", c.folder);
        expected += "--" + boundary +
                    "\r\nContent-Disposition: form-data; name=\"Filedata\"; filename=\"picture_001.jpg\"\r\n"
                    "Content-Type: " +
                    std::string(c.expectedMime) + "\r\n\r\n" + picture + "\r\n--" + boundary + "--";
        EXPECT_EQ(request.method, "POST");
        EXPECT_TRUE(request.body == expected) << request.body.substr(0, 400);
        EXPECT_EQ(request.header("Content-Length"), std::to_string(expected.size()));
    }
    EXPECT_TRUE(bodyFilesLeft().empty());
}

TEST_F(VantoroFileTest, AnEmptyFileNameBecomesTwoDifferentUUIDs) {
    const std::string start = FileUploadRequest::bodyStart("B", "", "", "text/plain");
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(start, parts,
                                 std::regex("--B\r\nContent-Disposition: form-data; name=\"Filename\"\r\n\r\n(.+)\r\n"
                                            "--B\r\nContent-Disposition: form-data; name=\"Filedata\"; filename=\"(.+)\"\r\n"
                                            "Content-Type: text/plain\r\n\r\n")))
        << start;
    EXPECT_TRUE(std::regex_match(parts[1].str(), kUUID));
    EXPECT_TRUE(std::regex_match(parts[2].str(), kUUID));
    EXPECT_NE(parts[1].str(), parts[2].str());
    EXPECT_EQ(FileUploadRequest::bodyEnd("B"), "\r\n--B--");
}

TEST_F(VantoroFileTest, ProgressRisesToTheTotalBeforeTheSuccess) {
    const std::string big = pattern(4 * 1024 * 1024);
    write("data/big.bin", big);
    server.reply("/upload", CannedReply(200, "ok"));
    upload("http://localhost:58888/app/1.0/data/big.bin", server.url("/upload"));
    EXPECT_EQ(lastUpload().value("success", false), true);
    const json sent = page.global("sent");
    ASSERT_FALSE(sent.empty());
    const auto total = static_cast<std::int64_t>(server.requests().back().body.size());
    EXPECT_EQ(sent.back(), json({total, total}));
    for (std::size_t i = 1; i < sent.size(); ++i) EXPECT_GT(sent[i][0], sent[i - 1][0]);
}

TEST_F(VantoroFileTest, BadArgumentsFailWithTheirMessageAndLeaveTheCommandReady) {
    struct Case {
        std::string local;
        std::string to;
        std::string message;
    };
    write("secret.txt", "app file");
    const Case cases[] = {
        {"", "http://127.0.0.1:1/u", "Missing filename parameter."},
        {"_pictures/picture_001.jpg", "http://127.0.0.1:1/u", "Filename parameter is not fully qualified."},
        {"http://localhost:58888@elsewhere/app/1.0/x", "http://127.0.0.1:1/u", "Filename parameter is not fully qualified."},
        {pictureURL, "", "Missing upload URL parameter."},
        {"http://localhost:58888/app/1.0/_pictures/none.jpg", "http://127.0.0.1:1/u", "Cannot find the file for upload!"},
        {"http://localhost:58888/app/1.0/_pictures", "http://127.0.0.1:1/u", "Cannot find the file for upload!"},
        {"http://localhost:58888/app/1.0/locked.txt", "http://127.0.0.1:1/u", "Cannot open the file for upload!"},
        // Out of the web folder, plainly or encoded.
        {"http://localhost:58888/app/1.0/../../../../etc/passwd", "http://127.0.0.1:1/u", "Cannot find the file for upload!"},
        {"http://localhost:58888/app/1.0/%2e%2e/%2e%2e/1.0/secret.txt", "http://127.0.0.1:1/u",
         "Cannot find the file for upload!"},
    };
    write("locked.txt", "x");
    std::filesystem::permissions(appDirectory / "locked.txt", std::filesystem::perms::none);
    const bool rootReadsAll = std::ifstream(appDirectory / "locked.txt").good();
    std::size_t seen = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.local);
        if (rootReadsAll && c.message == "Cannot open the file for upload!") continue;
        upload(c.local, c.to);
        EXPECT_EQ(events("vantoro.file.upload", ++seen).back(), json({{"success", false}, {"message", c.message}}));
    }
    // The command takes the next upload.
    server.reply("/upload", CannedReply(200, "ok"));
    upload(pictureURL, server.url("/upload"));
    EXPECT_EQ(events("vantoro.file.upload", ++seen).back().value("success", false), true);
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(bodyFilesLeft().empty());
}

TEST_F(VantoroFileTest, WithoutAProgressFunctionNothingHappens) {
    call("uploadToServer", {pictureURL, server.url("/upload"), "", ""});
    RunLoop::pump(0.1);
    EXPECT_TRUE(page.events().empty());
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(VantoroFileTest, ASecondUploadIsBusyAndACancelledOneIsNeverReported) {
    server.reply("/silent", CannedReply(200, "ok").stallingAfter(0));
    server.reply("/upload", CannedReply(200, "ok"));
    upload(pictureURL, server.url("/silent"));
    upload(pictureURL, server.url("/upload"));
    EXPECT_EQ(events("vantoro.file.upload.busy").back(), json({{"success", false}, {"message", "busy"}}));

    call("cancelUpload");
    EXPECT_EQ(events("vantoro.file.upload.cancel").back(), json({{"success", true}, {"localURL", pictureURL}}));
    EXPECT_TRUE(bodyFilesLeft().empty());

    const std::string other = "http://localhost:58888/app/1.0/other.txt";
    write("other.txt", "other");
    upload(other, server.url("/upload"));
    const auto reported = events("vantoro.file.upload");
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], json({{"success", true}, {"localURL", other}}));
}

TEST_F(VantoroFileTest, FailuresNameTheReasonAndWhatWentWrong) {
    struct Case {
        const char* name;
        CannedReply reply;
        std::string message;
    };
    const Case cases[] = {
        {"server error", CannedReply(500, "broken"), "Unknown error (HTTP status 500)"},
        {"early close", CannedReply(200, "0123456789").droppingAfter(2),
         "Network connection error (HTTP request connection lost)"},
        {"slow server", CannedReply(200, "0123456789").stallingAfter(2), "Request timeout (HTTP request timeout)"},
    };
    command().uploadRequest().setRequestTimeoutInterval(0.5);
    std::size_t seen = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = "/failure" + std::to_string(seen);
        server.reply(path, c.reply);
        upload(pictureURL, server.url(path));
        EXPECT_EQ(events("vantoro.file.upload", ++seen).back(), json({{"success", false}, {"message", c.message}}));
        EXPECT_TRUE(bodyFilesLeft().empty());
    }
}

TEST_F(VantoroFileTest, AnAddressThatCannotBePostedToFails) {
    upload(pictureURL, "file:///tmp/elsewhere");
    EXPECT_EQ(lastUpload(), json({{"success", false}, {"message", "Unknown error (cannot post to file:///tmp/elsewhere)"}}));
    EXPECT_TRUE(bodyFilesLeft().empty());
}

// A full disk, as the file size limit makes it: the body file goes and the page hears why.
TEST_F(VantoroFileTest, ABodyFileThatCannotBeWrittenWholeFailsAndIsRemoved) {
    {
        testkit::FileSizeLimit small(100000);
        upload(pictureURL, server.url("/upload"));
    }

    const json event = lastUpload();
    EXPECT_EQ(event.value("success", true), false);
    EXPECT_EQ(event.value("message", ""), "Unknown error (cannot write the upload body: File too large)");
    EXPECT_TRUE(bodyFilesLeft().empty());
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
