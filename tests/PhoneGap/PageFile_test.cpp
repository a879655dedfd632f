// The file and file transfer names of the PhoneGap 1.x page interface, the checks the library
// makes before it asks the container, and its readers, writers and addresses over the real
// file plugin.
#include "PhoneGap/FileRoots.h"
#include "PhoneGap/PluginResult.h"
#include "PhoneGap/UriText.h"
#include "PageInterface.h"
#include "platform/io/Files.h"

#include <filesystem>
#include <string>
#include <vector>

using nlohmann::json;
namespace fs = std::filesystem;
using Status = PluginResultStatus;

namespace {

// Adds a helper that puts real files under the persistent root, so page calls go through the file
// plugin to disk.
class PageFileTest : public PageInterfaceTest {
protected:
    // A file of the persistent file system with the text; its path.
    std::string file(const std::string& name, const std::string& text = "") {
        const auto path = FileRoots::persistent() / name;
        // A failed write is reported with the name, but the path is still returned, so the test
        // goes on to its own checks.
        EXPECT_TRUE(platform::Files::writeAtomic(path, text)) << name;
        return path.string();
    }
};

TEST_F(PageFileTest, TheDocumentedNamesConstantsAndDefaults) {
    expectFunctions({"requestFileSystem", "resolveLocalFileSystemURI", "DirectoryReader.prototype.readEntries",
                     "FileTransfer.prototype.upload"});
    // Methods that FileEntry and DirectoryEntry share are checked on both prototypes in one
    // expression, with the method named in any failure.
    for (const char* method : {"getMetadata", "moveTo", "copyTo", "toURI", "toURL", "remove", "getParent"}) {
        EXPECT_EQ(page.value(std::string("[typeof FileEntry.prototype.") + method + ", typeof DirectoryEntry.prototype." +
                             method + "]"),
                  json({"function", "function"}))
            << method;
    }
    expectFunctions({"FileEntry.prototype.createWriter", "FileEntry.prototype.file", "DirectoryEntry.prototype.createReader",
                     "DirectoryEntry.prototype.getDirectory", "DirectoryEntry.prototype.getFile",
                     "DirectoryEntry.prototype.removeRecursively", "FileReader.prototype.readAsText",
                     "FileReader.prototype.readAsDataURL", "FileReader.prototype.readAsBinaryString",
                     "FileReader.prototype.readAsArrayBuffer", "FileReader.prototype.abort", "FileWriter.prototype.write",
                     "FileWriter.prototype.truncate", "FileWriter.prototype.seek", "FileWriter.prototype.abort"});
    // The FileError codes run 1 to 12 and are read as one array. A FileWriter built from a File
    // takes its fullPath as fileName and its size as length. Metadata(86400000) gives back that
    // getTime, and with no argument stays null.
    expectValues({
        {"[FileError.NOT_FOUND_ERR, FileError.SECURITY_ERR, FileError.ABORT_ERR, FileError.NOT_READABLE_ERR,"
         " FileError.ENCODING_ERR, FileError.NO_MODIFICATION_ALLOWED_ERR, FileError.INVALID_STATE_ERR,"
         " FileError.SYNTAX_ERR, FileError.INVALID_MODIFICATION_ERR, FileError.QUOTA_EXCEEDED_ERR,"
         " FileError.TYPE_MISMATCH_ERR, FileError.PATH_EXISTS_ERR]",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"new FileError()", {{"code", nullptr}}},
        {"LocalFileSystem", {{"TEMPORARY", 0}, {"PERSISTENT", 1}}},
        {"[FileReader.EMPTY, FileReader.LOADING, FileReader.DONE]", {0, 1, 2}},
        {"[FileWriter.INIT, FileWriter.WRITING, FileWriter.DONE]", {0, 1, 2}},
        {"new FileReader()", {{"readyState", 0}, {"fileName", ""}, {"result", nullptr}, {"error", nullptr}}},
        // The web engine's File needs arguments; the interface's is made empty and filled in.
        {"new File()", {{"name", nullptr}, {"fullPath", nullptr}, {"type", nullptr}, {"lastModifiedDate", nullptr}, {"size", 0}}},
        {"new File('a', '/d/a', 'text/plain', null, 3)",
         {{"name", "a"}, {"fullPath", "/d/a"}, {"type", "text/plain"}, {"lastModifiedDate", nullptr}, {"size", 3}}},
        {"new Flags()", {{"create", false}, {"exclusive", false}}},
        {"new Flags(true, true)", {{"create", true}, {"exclusive", true}}},
        {"[new Metadata(86400000).modificationTime.getTime(), new Metadata().modificationTime]", {86400000, nullptr}},
        {"new FileWriter(new File('a', '/d/a', null, null, 3))",
         {{"fileName", "/d/a"}, {"length", 3}, {"position", 0}, {"readyState", 0}, {"error", nullptr}}},
        {"[FileTransferError.FILE_NOT_FOUND_ERR, FileTransferError.INVALID_URL_ERR, FileTransferError.CONNECTION_ERR]",
         {1, 2, 3}},
        {"new FileTransferError()", {{"code", nullptr}}},
        {"new FileUploadOptions()", {{"fileKey", nullptr}, {"fileName", nullptr}, {"mimeType", nullptr}, {"params", nullptr}}},
        {"new FileUploadResult()", {{"bytesSent", 0}, {"responseCode", nullptr}, {"response", nullptr}}},
    });
}

// Unknown types are refused at once, as the 1.x library did, and nothing is asked.
TEST_F(PageFileTest, RequestFileSystemRefusesAnUnknownTypeWithSyntaxError) {
    // Types other than LocalFileSystem's 0 and 1 must reach the error callback before
    // requestFileSystem returns. got is read in the same evaluation, and the code must be 8,
    // SYNTAX_ERR in the table above.
    for (const int type : {-1, 2, 3, 7}) {
        EXPECT_EQ(page.value("(function () { var got; requestFileSystem(" + std::to_string(type) +
                             ", 0, null, function (e) { got = [e instanceof FileError, e.code]; }); return got; })()"),
                  json({true, 8}))
            << type;
    }
    EXPECT_EQ(allSent(), std::vector<std::string>{});
    // A known type is sent, and runPage hands it to the plugin; the file system named temporary
    // comes back through the success callback.
    EXPECT_EQ(runPage("requestFileSystem(LocalFileSystem.TEMPORARY, 0, function (fs) { done = fs.name; });"), "temporary");
}

// The address an entry gives finds it again, as it is or through encodeURI; marks that end a
// path in an address belong to the names here.
TEST_F(PageFileTest, AnEntrysAddressFindsItAsItIsAndThroughEncodeURI) {
    // The names hold a space, non-ASCII bytes, #, ? and %, which an address could read as
    // separators or escapes, plus one plain name.
    for (const char* name : {"a b", "\xC3\xA9", "x #1?.txt", "50%", "plain.txt"}) {
        SCOPED_TRACE(name);
        const auto path = file(name, "x");
        EXPECT_EQ(runPage("var entry = new FileEntry({ fullPath: " + json(path).dump() + " }), found = [];"
                          "function look(uri, next) { resolveLocalFileSystemURI(uri, function (e) {"
                          "    found.push(e instanceof FileEntry && e.fullPath); next(); },"
                          "  function (e) { found.push(e.code); next(); }); }"
                          "look(entry.toURI(), function () { look(encodeURI(entry.toURI()), function () {"
                          "    look(entry.toURL(), function () { done = [entry.toURI(), found]; }); }); });"),
                  json({"file://localhost" + path, {path, path, path}}));
    }
    // Any other address goes as it is, and the container refuses it.
    EXPECT_EQ(runPage("resolveLocalFileSystemURI('http://localhost/a', null, function (e) { done = e.code; });"), 5);
}

TEST_F(PageFileTest, ACallWhileAnotherIsUnderWayThrowsInvalidStateAndTheFirstGoesOn) {
    const auto path = file("w.txt");
    // While the first write runs, write, truncate and seek each throw 7 (INVALID_STATE_ERR). Two
    // aborts throw nothing, and onwriteend then reports position 0 with readyState 2 (DONE).
    EXPECT_EQ(runPage("var writer = new FileWriter(" + json(path).dump() + "), thrown = [];"
                      "function attempt(call) { try { call(); thrown.push('none'); } catch (e) { thrown.push(e); } }"
                      "writer.onwriteend = function () { done = [thrown, writer.position, writer.readyState]; };"
                      "writer.write('first');"
                      "attempt(function () { writer.write('second'); });"
                      "attempt(function () { writer.truncate(0); });"
                      "attempt(function () { writer.seek(0); });"
                      "attempt(function () { writer.abort(); writer.abort(); });"),
              json({{7, 7, 7, "none"}, 0, 2}))
        << "aborted, the write answers nothing";
    // Without an abort the write completes: position 5 is the length of first, and only the second
    // write throws.
    EXPECT_EQ(runPage("thrown = []; writer.onwriteend = function () { done = [thrown, writer.position]; };"
                      "writer.write('first');"
                      "attempt(function () { writer.write('second'); });"),
              json({{7}, 5}));
    // The file holds exactly first, so the refused second write never reached disk.
    EXPECT_EQ(platform::Files::readFile(path), "first");

    // While the reader is loading, each of the four read methods throws 7, and the first read
    // still delivers the text.
    EXPECT_EQ(runPage("var reader = new FileReader(); thrown = [];"
                      "reader.onloadend = function () { done = [thrown, reader.result]; };"
                      "reader.readAsText(" + json(path).dump() + ");"
                      "['readAsText', 'readAsDataURL', 'readAsBinaryString', 'readAsArrayBuffer'].forEach(function (read) {"
                      "    attempt(function () { reader[read]('/elsewhere'); }); });"),
              json({{7, 7, 7, 7}, "first"}));
}

TEST_F(PageFileTest, AFileThePageMadeIsReadAndAnEntrysFileAndMetadataAreTheInterfaceObjects) {
    // Seven bytes, four of them non-ASCII. The literal is split so the \x escape ends before the
    // e, which would otherwise be read as a hex digit.
    const auto path = file("made.txt", "Gr\xC3\xBC\xC3\x9F" "e");
    // A File made empty and given only fullPath is enough for readAsText, which returns the bytes
    // as written.
    EXPECT_EQ(runPage("var made = new File(); made.fullPath = " + json(path).dump() + ";"
                      "var reader = new FileReader(); reader.onload = function () { done = reader.result; };"
                      "reader.readAsText(made);"),
              "Gr\xC3\xBC\xC3\x9F" "e");
    // file() must give a File named made.txt with size 7 in bytes and a Date as lastModifiedDate,
    // and getMetadata must report the same time.
    EXPECT_EQ(runPage("new FileEntry({ fullPath: " + json(path).dump() + " }).file(function (f) {"
                      "    f.entry = new FileEntry({ fullPath: f.fullPath });"
                      "    f.entry.getMetadata(function (m) {"
                      "        done = [f instanceof File, f.name, f.size, f.lastModifiedDate instanceof Date,"
                      "                m instanceof Metadata, m.modificationTime.getTime() === f.lastModifiedDate.getTime()];"
                      "    });"
                      "});"),
              json({true, "made.txt", 7, true, true, true}));
}

// 1.x could not carry binary data to the page: these reads note the file and answer nothing.
TEST_F(PageFileTest, BinaryReadsNoteTheFileAndAnswerNothing) {
    // Binary reads take a File or a path; no event handler runs for either.
    runInPage("var events = []; var reader = new FileReader();"
        "['loadstart', 'load', 'error', 'loadend'].forEach(function (type) {"
        "    reader['on' + type] = function () { events.push(type); }; });"
        "reader.readAsBinaryString(new File('b', '/d/b'));"
        "reader.readAsArrayBuffer('/d/c');");
    EXPECT_EQ(allSent(), std::vector<std::string>{});
    // Nothing is sent; fileName holds the path of the last read and readyState stays 0 (EMPTY).
    EXPECT_EQ(page.value("[events, reader.fileName, reader.readyState]"), json({json::array(), "/d/c", 0}));
}

// The plugin escapes the server's reply for the trip; the page gets it as the server sent it.
TEST_F(PageFileTest, TheUploadReplyAndTheRefusedBodyAreDecoded) {
    // The reply has a slash, ?, #, %, non-ASCII bytes and an escaped newline, so all of them must
    // survive escaping. The split literal ends the \x escape before the e.
    const std::string reply = R"({"saved": "a b/c?d#e", "note": "100% Gr)" "\xC3\xBC\xC3\x9F" R"(e\n"})";
    // Two uploads, the second with only an error callback, get callback ids Filetransfer0 and
    // Filetransfer1 in the order they are made.
    runInPage("var got = {};"
        "new FileTransfer().upload('/d/a', 'http://example.invalid/', function (r) { got.result = r; },"
        "    function (e) { got.error = e; });"
        "new FileTransfer().upload('/d/a', 'http://example.invalid/', null, function (e) { got.refused = e; });");
    // Its result is not needed; the call only empties the queue so the answers below match the
    // sent calls.
    allSent();
    // Plays the plugin's success answer with the response escaped by UriText::escape, cast on the
    // page through _castUploadResult.
    runInPage(PluginResult::resultWithStatusMessageAsDictionaryCast(
            Status::Ok, {{"response", UriText::escape(reply)}, {"bytesSent", 9}, {"responseCode", 200}},
            "navigator.fileTransfer._castUploadResult")
            .toSuccessCallbackString("Filetransfer0"));
    // Plays an error answer for the second upload: code 3, HTTP status 500 and an escaped body,
    // cast through _castTransferError.
    runInPage(PluginResult::resultWithStatusMessageAsDictionaryCast(
            Status::Ok, {{"code", 3}, {"http_status", 500}, {"body", UriText::escape("disk \"full\" 100%")}},
            "navigator.fileTransfer._castTransferError")
            .toErrorCallbackString("Filetransfer1"));
    // Parsing the response on the page must equal parsing the reply here, so the unescaping gives
    // back every character.
    EXPECT_EQ(page.value("[got.result instanceof FileUploadResult, JSON.parse(got.result.response), got.result.bytesSent]"),
              json({true, json::parse(reply), 9}));
    EXPECT_EQ(page.value("[got.refused instanceof FileTransferError, got.refused.code, got.refused.http_status,"
                         " got.refused.body]"),
              json({true, 3, 500, "disk \"full\" 100%"}));
}

}  // namespace
