// PhoneGap 1.x application code as it stands, with the container's phonegap.js, in the running
// container: objects the page makes itself, one write at a time, entry addresses handed back,
// upload replies as the server sent them and the checks made before the container is asked.
#include "PhoneGap/FileRoots.h"
#include "platform/io/Files.h"
#include "services/ProbedApplication.h"

#include <filesystem>
#include <string>

using nlohmann::json;

namespace {

class PageInterfaceE2E : public ProbedApplication {
protected:
    // The base set-up runs first, and the PhoneGap settings below are then made on the bundle it
    // leaves.
    void SetUp() override {
        ProbedApplication::SetUp();
        // Marks the bundle as a PhoneGap 1.4.1 application with PhoneGapModule and the phonegap
        // script. The file-roots fixture uses the same settings.
        bundle.moreInfo = {{"PhoneGapVersion", "1.4.1"}, {"modules", {"PhoneGapModule"}}, {"javascripts", {"phonegap"}}};
        // Adds the container's phonegap.js to the page, so the 1.x names such as requestFileSystem
        // and FileTransfer exist once deviceready fires.
        moreLibraries = R"(<script src="_vantoro/phonegap.js"></script>)";
    }

    // Runs the script once the device is ready, with fail(step) that reports a failed step.
    json runReady(const std::string& script, const std::string& kind) {
        // The script only runs inside the deviceready listener, because before it the PhoneGap
        // objects are not usable. Each failure callback made by fail(step) reports under the kind
        // 'failed', with the step's name and the error's code.
        run("document.addEventListener('deviceready', function () {"
            "    function fail(step) { return function (e) { report('failed', [step, e && e.code]); }; }\n" +
            script + "\n}, false);");
        // The wait ends on the expected report or on a failure report, so a failed step ends the
        // test at once. If neither report arrives, the wait times out and this expectation fails.
        EXPECT_TRUE(tolbin::test::pumpUntil([&] { return probeReports.count(kind) + probeReports.count("failed") > 0; }));
        // A reported failure becomes a test failure that shows the step and its code. The test
        // still goes on to compare whatever answer is there.
        if (const auto failed = probeReports.find("failed"); failed != probeReports.end()) ADD_FAILURE() << failed->second;
        const auto answer = probeReports.find(kind);
        // If no answer arrived, a null JSON value is returned, so the caller's EXPECT_EQ fails
        // instead of throwing.
        return answer == probeReports.end() ? json() : answer->second;
    }
};

// The File object is built by hand, with only fullPath copied from the entry. The test checks that
// FileReader reads it by that path, and that the accented text comes back exactly as written.
TEST_F(PageInterfaceE2E, AFileThePageMadeIsReadWithAFileReader) {
    const auto answer = runReady(R"JS(
        requestFileSystem(LocalFileSystem.PERSISTENT, 0, function (fs) {
            fs.root.getFile('made.txt', new Flags(true, false), function (entry) {
                entry.createWriter(function (writer) {
                    writer.onwriteend = function () {
                        var made = new File();
                        made.fullPath = entry.fullPath;
                        var reader = new FileReader();
                        reader.onerror = fail('read');
                        reader.onload = function () { report('read', [made instanceof File, reader.result]); };
                        reader.readAsText(made);
                    };
                    writer.write('Gr\u00fc\u00dfe');
                }, fail('createWriter'));
            }, fail('getFile'));
        }, fail('requestFileSystem'));
    )JS", "read");
    EXPECT_EQ(answer, json({true, "Gr\u00fc\u00dfe"}));
}

// The second write is issued while the first is still running. The catch keeps whatever it throws,
// and the report is made only after the first write ends.
TEST_F(PageInterfaceE2E, AWriteWhileWritingThrowsInvalidStateAndTheFirstWriteLands) {
    const auto answer = runReady(R"JS(
        requestFileSystem(LocalFileSystem.PERSISTENT, 0, function (fs) {
            fs.root.getFile('twice.txt', { create: true }, function (entry) {
                entry.createWriter(function (writer) {
                    var thrown = null;
                    writer.onerror = fail('write');
                    writer.onwriteend = function () {
                        var reader = new FileReader();
                        reader.onload = function () { report('written', [thrown, reader.result, writer.length]); };
                        reader.readAsText(entry);
                    };
                    writer.write('first');
                    try { writer.write('second'); } catch (e) { thrown = e; }
                }, fail('createWriter'));
            }, fail('getFile'));
        }, fail('requestFileSystem'));
    )JS", "written");
    // The thrown value arrives as the plain number 7, not as an object. Only 'first' was written:
    // the reader gets it back and writer.length is 5, its length.
    EXPECT_EQ(answer, json({7, "first", 5}));
    // The bytes on disk under the persistent root must agree with what the page read back.
    EXPECT_EQ(platform::Files::readFile(FileRoots::persistent() / "twice.txt"), "first");
}

// Pages hand an entry's address back as it is or through encodeURI.
TEST_F(PageInterfaceE2E, AnEntrysAddressThroughEncodeURIFindsItForBlanksAndAccents) {
    // The look function works through the names one at a time and reports only after the last one.
    // A failed resolve reports under 'failed', and the names after it are not tried. Each name is
    // resolved twice: once through encodeURI, checked by fullPath, and once as toURI gave it,
    // checked by isDirectory. The names hold a blank, an accented letter, and '#' and '?', which
    // mark fragment and query in a URI.
    const auto answer = runReady(R"JS(
        requestFileSystem(LocalFileSystem.PERSISTENT, 0, function (fs) {
            var found = [];
            function look(names) {
                if (!names.length) return report('found', found);
                fs.root.getDirectory(names[0], { create: true }, function (entry) {
                    resolveLocalFileSystemURI(encodeURI(entry.toURI()), function (byEncoded) {
                        resolveLocalFileSystemURI(entry.toURI(), function (byAddress) {
                            found.push([entry.name, byEncoded.fullPath === entry.fullPath, byAddress.isDirectory]);
                            look(names.slice(1));
                        }, fail(names[0] + ' as it is'));
                    }, fail(names[0] + ' through encodeURI'));
                }, fail('getDirectory'));
            }
            look(['a b', '\u00e9', 'x #1?']);
        }, fail('requestFileSystem'));
    )JS", "found");
    EXPECT_EQ(answer, json::parse(R"([["a b", true, true], ["é", true, true], ["x #1?", true, true]])"));
}

// The first upload goes to /json, and only inside its success callback is the second upload made,
// to /full. The refused upload's success callback is a failure, so the report is made only from
// its error callback.
TEST_F(PageInterfaceE2E, AJsonUploadReplyParsesAndARefusedBodyReadsAsSent) {
    // The JSON reply mixes ASCII with raw UTF-8 bytes and a '%' sign. The page must parse it from
    // result.response unchanged.
    const std::string reply = R"({"stored": "n 1.txt", "note": "100% Gr)" "\xC3\xBC\xC3\x9F" R"(e"})";
    services.reply("/json", testkit::CannedReply(200, reply, "application/json"));
    // The body of the 507 reply holds quotes and a percent sign. error.body must carry them
    // exactly as sent.
    services.reply("/full", testkit::CannedReply(507, "disk \"full\" 100%"));
    const auto answer = runReady(R"JS(
        requestFileSystem(LocalFileSystem.TEMPORARY, 0, function (fs) {
            fs.root.getFile('up.txt', { create: true }, function (entry) {
                entry.createWriter(function (writer) {
                    writer.onwriteend = function () {
                        var transfer = new FileTransfer();
                        transfer.upload(entry.fullPath, ')JS" + services.url("/json") + R"JS(', function (result) {
                            transfer.upload(entry.fullPath, ')JS" + services.url("/full") + R"JS(', fail('refused upload'),
                                            function (error) {
                                report('uploaded', [JSON.parse(result.response), error.code, error.http_status, error.body]);
                            });
                        }, fail('upload'), new FileUploadOptions('note', 'up.txt', 'text/plain'));
                    };
                    writer.write('note');
                }, fail('createWriter'));
            }, fail('getFile'));
        }, fail('requestFileSystem'));
    )JS", "uploaded");
    // The expected answer is: the parsed first reply, error code 3, HTTP status 507 and the raw
    // body.
    EXPECT_EQ(answer, json({json::parse(reply), 3, 507, "disk \"full\" 100%"}));
}

// A type of -1 is neither PERSISTENT nor TEMPORARY. The success callback here is a failure, so
// only the error path can report.
TEST_F(PageInterfaceE2E, AnUnknownFileSystemTypeGivesSyntaxError) {
    const auto answer = runReady(R"JS(
        requestFileSystem(-1, 0, fail('requestFileSystem'), function (error) {
            report('refused', [error instanceof FileError, error.code === FileError.SYNTAX_ERR, error.code]);
        });
    )JS", "refused");
    // The error must be a FileError whose code equals FileError.SYNTAX_ERR, and that code must be
    // 8.
    EXPECT_EQ(answer, json({true, true, 8}));
}

}  // namespace
