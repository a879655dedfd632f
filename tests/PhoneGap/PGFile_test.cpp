/*
 * Checks the file plugin's actions through the script bridge and through the page library. They
 * cover lookups with create and exclusive flags, copy and move, removal, reads, writes and
 * truncation, metadata, listings and file-address resolution, plus the errno-to-code tables. The
 * fixture fills the persistent root with known files and puts a canary folder outside both roots
 * with a link "away" to it, so tests can prove no action reads, adds or changes anything outside.
 * call sends one action, delivers it and reads back {ok: message} or {fail: code}. entry builds
 * expected successes from PGFile::getDirectoryEntry, so expectations follow the plugin's own entry
 * format.
 */
#include "PhoneGap/FileRoots.h"
#include "PhoneGap/PGFile.h"
#include "PageInterface.h"
#include "platform/io/Crypto.h"
#include "testkit/FileSizeLimit.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// A failed read shows as "<missing>", so a vanished file is visible in a comparison instead of
// looking like an empty one.
std::string readText(const fs::path& file) { return platform::Files::readFile(file).value_or("<missing>"); }

// Binary mode and truncation, so CRLF and invalid UTF-8 land byte for byte and each call replaces
// what was there.
void writeText(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

// Documents ("D") holds f.txt (ten bytes), dir/inner.txt, a and ab/ (for the "into itself"
// cases). Beside the data root, out of reach, lie outside/canary.txt and a link "away" to it.
class PGFileTest : public PageInterfaceTest {
protected:
    // The two roots are read once here; the roots test later checks the plugin still reports these
    // same paths.
    PGFileTest() : docs(FileRoots::persistent()), tmp(FileRoots::temporary()) {
        writeText(docs / "f.txt", "0123456789");
        fs::create_directories(docs / "dir");
        writeText(docs / "dir" / "inner.txt", "inner");
        fs::create_directories(docs / "a");
        fs::create_directories(docs / "ab");
        fs::create_directories(documents.root() / "outside");
        writeText(canary(), "canary");
        // A directory link inside the persistent root leading to the outside folder, for the cases
        // that escape through a link.
        fs::create_directory_symlink(documents.root() / "outside", docs / "away");
    }

    fs::path canary() const { return documents.root() / "outside" / "canary.txt"; }
    // Appending an empty path adds a separator, so d() is the root spelled with a trailing "/",
    // and d() + "/" ends in "//".
    std::string d(const std::string& relative = "") const { return (docs / relative).string(); }

    // One call straight through the bridge: {"ok": message} or {"fail": code}; null when
    // nothing answered.
    json call(const std::string& action, const json& arguments, const json& options = json::object()) {
        // answer is reset to null before each call, so a call that never answers reads as null. An
        // undefined success message becomes null, and a failure keeps only e.code.
        const auto evaluated = page.script.evaluate(
            "var answer = null; PhoneGap.exec(function (m) { answer = {ok: m === undefined ? null : m}; }, "
            "function (e) { answer = {fail: e.code}; }, 'com.phonegap.file', '" + action + "', " +
            arguments.dump() + ", " + options.dump() + ");");
        EXPECT_FALSE(evaluated.threw) << evaluated.text;
        // The answer is read right after delivery, so it must have arrived during deliverSent;
        // anything later reads as null.
        page.deliverSent();
        return page.value("answer");
    }

    // One copyTo or moveTo, without a new name when newName is empty, and its answer.
    struct Transfer {
        const char* action;
        std::string source;
        std::string newName;
        std::string destination;
        json answer;
    };
    // The arguments hold the source and, only when newName is non-empty, the new name; the
    // destination travels as the options' fullPath.
    void expectAnswers(const std::vector<Transfer>& transfers) {
        for (const auto& t : transfers) {
            json arguments = {t.source};
            if (!t.newName.empty()) arguments.push_back(t.newName);
            EXPECT_EQ(call(t.action, arguments, {{"fullPath", t.destination}}), t.answer)
                << t.action << " " << t.source << " " << t.newName << " to " << t.destination;
        }
    }

    static json failed(int code) { return {{"fail", code}}; }
    static json ok(const json& message) { return {{"ok", message}}; }
    // Wraps the plugin's own entry for path as a success answer.
    json entry(const fs::path& path, bool isDirectory) const {
        return ok(PGFile::getDirectoryEntry(path, isDirectory));
    }

    const fs::path docs;
    const fs::path tmp;
};

TEST_F(PGFileTest, RequestFileSystemAnswersARootOrItsError) {
    // The temporary file system's answer, spelled out in full once to pin the entry format: its
    // root is named "tmp" and its fullPath is the temporary root.
    const json temporary = {{"name", "temporary"},
                            {"root", {{"isFile", false}, {"isDirectory", true}, {"fullPath", tmp.string()}, {"name", "tmp"}}}};
    EXPECT_EQ(call("requestFileSystem", {0, 0}), ok(temporary));
    EXPECT_EQ(call("requestFileSystem", {1, 1024}),
              ok({{"name", "persistent"}, {"root", PGFile::getDirectoryEntry(docs, true)}}));
    // Asking for 2^40 bytes (1 TiB) more than is free must fail with code 10.
    const auto free = PGFile::checkFreeDiskSpace(docs);
    ASSERT_TRUE(free);
    EXPECT_EQ(call("requestFileSystem", {1, std::to_string(*free + (1ull << 40))}), failed(10));
    // Only types 0 and 1 are accepted; 2, a string, a negative number, a fraction and an empty
    // string all give code 1.
    for (const json& type : {json(2), json("x"), json(-1), json(0.5), json("")}) {
        EXPECT_EQ(call("requestFileSystem", {type, 0}), failed(1)) << type;
    }
    // A size is read as a whole number: none is 0, a fraction is cut off.
    EXPECT_EQ(call("requestFileSystem", {0}), ok(temporary));
    EXPECT_EQ(call("requestFileSystem", {0, 1024.75}), ok(temporary));
    EXPECT_EQ(runPage("requestFileSystem(LocalFileSystem.TEMPORARY, undefined, function (fs) { done = fs.name; }, "
                      "function (e) { done = e.code; });"),
              "temporary");
    // The free space answer is a string made only of digits.
    EXPECT_EQ(call("getFreeDiskSpace", json::array()).at("ok").get<std::string>().find_first_not_of("0123456789"),
              std::string::npos);
}

TEST_F(PGFileTest, GetFileAndGetDirectoryFollowTheirFlags) {
    const json create = {{"create", true}};
    const json exclusive = {{"create", true}, {"exclusive", true}};
    // Cases run in order against one shared folder, so later ones see earlier effects: "new.txt"
    // is created exclusively and then not touched again, while "f.txt" already exists, so
    // exclusive creation of it gives 12.
    const struct {
        const char* action;
        std::string name;
        json flags;
        json answer;
    } cases[] = {
        {"getFile", "missing.txt", {}, failed(1)},
        {"getFile", "dir", {}, failed(11)},
        {"getFile", "dir", create, entry(docs / "dir", false)},  // claims a file, as PhoneGap did
        {"getDirectory", "f.txt", {}, failed(11)},
        {"getFile", "f.txt", exclusive, failed(12)},
        {"getDirectory", "dir", exclusive, failed(12)},
        {"getFile", "f.txt", create, entry(docs / "f.txt", false)},
        {"getFile", "dir/inner.txt", {}, entry(docs / "dir/inner.txt", false)},
        {"getFile", d("dir/inner.txt"), {}, entry(docs / "dir/inner.txt", false)},
        {"getFile", "a:b", create, failed(5)},
        {"getFile", "", create, failed(5)},
        {"getDirectory", "missing/sub", create, failed(3)},
        {"getFile", "new.txt", exclusive, entry(docs / "new.txt", false)},
        {"getDirectory", "new", create, entry(docs / "new", true)},
        {"getFile", "dir", {{"getDir", 1}}, entry(docs / "dir", true)},
        {"getFile", "/f.txt", {}, entry(docs / "f.txt", false)},
        {"getFile", "/dir/inner.txt", {}, entry(docs / "dir/inner.txt", false)},
        {"getDirectory", "/dir", {}, entry(docs / "dir", true)},
        {"getFile", "/../outside/canary.txt", {}, failed(2)},
    };
    // A case written with {} holds a null json, so it is sent as an empty options object.
    for (const auto& c : cases) {
        EXPECT_EQ(call(c.action, {d(), c.name}, c.flags.is_null() ? json::object() : c.flags), c.answer)
            << c.action << " " << c.name << " " << c.flags;
    }
    EXPECT_TRUE(fs::is_regular_file(docs / "new.txt"));
    EXPECT_EQ(fs::file_size(docs / "new.txt"), 0u);
    EXPECT_TRUE(fs::is_directory(docs / "new"));
    EXPECT_EQ(readText(docs / "f.txt"), "0123456789") << "create leaves what exists";

    // A leading "/" starts from the root of the directory's own file system.
    fs::create_directories(tmp / "sub");
    // The base is tmp/sub, but "/made" lands at tmp/made: the root is taken from the base's own
    // file system.
    EXPECT_EQ(call("getDirectory", {(tmp / "sub").string(), "/made"}, create), entry(tmp / "made", true));
    // Given an absolute path inside tmp with a base in docs, getFile looks at tmp/made as is and
    // finds a directory, so it answers 11 rather than not found.
    EXPECT_EQ(call("getFile", {d("dir"), (tmp / "made").string()}), failed(11)) << "a path in the other one stays itself";
}

TEST_F(PGFileTest, CopyAndMoveRefuseWhatWouldLoseOrLoopAndReplaceByRename) {
    writeText(docs / "a" / "x.txt", "x in a");
    writeText(docs / "other.txt", "other");
    fs::create_directories(docs / "full" / "a");
    writeText(docs / "full" / "a" / "keep.txt", "keep");
    fs::create_directories(docs / "empty" / "a");
    // Run in order, these cases refuse copying onto itself, into itself (also spelled
    // "a/sub-missing/.."), over a different kind of entry, or over a non-empty folder with 9. A
    // missing source or destination gives 1, and a name with ":", "..", "/", a control character
    // or NUL gives 5. "a" into "ab" succeeds, since a shared name prefix is not nesting.
    expectAnswers({
        {"copyTo", d("f.txt"), "", d(), failed(9)},
        {"moveTo", d("a"), "a", d(), failed(9)},
        {"copyTo", d("a"), "", d("a"), failed(9)},
        {"copyTo", d("a"), "", d("a/sub-missing/.."), failed(9)},
        {"moveTo", d("a"), "inside", d("a"), failed(9)},
        {"copyTo", d("f.txt"), "other.txt", d(), failed(9)},
        {"copyTo", d("a"), "f.txt", d(), failed(9)},
        {"moveTo", d("a"), "f.txt", d(), failed(9)},
        {"moveTo", d("other.txt"), "a", d(), failed(9)},
        {"moveTo", d("a"), "", d("full"), failed(9)},
        {"copyTo", d("missing"), "", d("dir"), failed(1)},
        {"copyTo", d("f.txt"), "", d("missing"), failed(1)},
        {"copyTo", d("f.txt"), "a:b", d("dir"), failed(5)},
        {"copyTo", d("a"), "", d("ab"), entry(docs / "ab/a", true)},
        {"copyTo", d("dir") + "/", "", d("a"), entry(docs / "a/dir", true)},
        {"copyTo", d("f.txt"), "..", d("dir"), failed(5)},
        {"copyTo", d("f.txt"), "x/y", d("dir"), failed(5)},
        {"copyTo", d("f.txt"), "tab\tname.txt", d("dir"), failed(5)},
        {"moveTo", d("f.txt"), "line\nbreak.txt", d("dir"), failed(5)},
        {"moveTo", d("f.txt"), std::string("nul\0.txt", 8), d("dir"), failed(5)},
        {"copyTo", d("a"), "escape\x1b", d("dir"), failed(5)},
        {"copyTo", d("f.txt"), "copy.txt", d("dir"), entry(docs / "dir/copy.txt", false)},
        {"moveTo", d("dir/copy.txt"), "other.txt", d(), entry(docs / "other.txt", false)},
        {"moveTo", d("ab/a"), "", d("empty"), entry(docs / "empty/a", true)},
        {"moveTo", d("other.txt"), "", tmp.string(), entry(tmp / "other.txt", false)},
    });
    EXPECT_EQ(readText(docs / "a" / "x.txt"), "x in a");
    // "ab/a" was the copy of "a" that took x.txt, and moving it replaced the empty "empty/a".
    EXPECT_EQ(readText(docs / "empty" / "a" / "x.txt"), "x in a") << "the copy took the folder's items";
    // other.txt was overwritten by the copy of f.txt moved onto it, so moving it to tmp carries
    // f.txt's digits.
    EXPECT_EQ(readText(tmp / "other.txt"), "0123456789") << "the move replaced the file";
    EXPECT_EQ(readText(docs / "full" / "a" / "keep.txt"), "keep");
    // A destination fullPath that is not a string gives not found.
    EXPECT_EQ(call("copyTo", {d("f.txt")}, {{"fullPath", 7}}), failed(1));
}

TEST_F(PGFileTest, EveryPathActionRefusesPathsOutsideTheFileSystems) {
    const std::string outsideFolder = (documents.root() / "outside").string();
    // The same outside target spelled as a double climb, an absolute file, its folder, a
    // percent-encoded climb, a path through the "away" link, the link itself and a file URL.
    const std::vector<std::string> outsidePaths = {
        d("../../outside/canary.txt"), canary().string(), outsideFolder, d("%2e%2e/%2e%2e/outside/canary.txt"),
        d("away/canary.txt"), d("away"), "file://" + canary().string(),
    };
    for (const auto& path : outsidePaths) {
        SCOPED_TRACE(path);
        // Every action that takes a path, with the outside path in each position it can take:
        // source, base, destination or name.
        const json calls[][3] = {
            {"getFile", {d(), path}, json::object()},
            {"getFile", {path, "canary.txt"}, {{"create", true}}},
            {"getDirectory", {path, "x"}, {{"create", true}}},
            {"getParent", {path}, json::object()},
            {"getMetadata", {path}, json::object()},
            {"getFileMetadata", {path}, json::object()},
            {"remove", {path}, json::object()},
            {"removeRecursively", {path}, json::object()},
            {"copyTo", {path, "stolen.txt"}, {{"fullPath", d()}}},
            {"copyTo", {d("f.txt"), "canary.txt"}, {{"fullPath", path}}},
            {"moveTo", {path, "stolen.txt"}, {{"fullPath", d()}}},
            {"moveTo", {d("f.txt"), "canary.txt"}, {{"fullPath", path}}},
            {"readEntries", {path}, json::object()},
            {"readFile", {path}, json::object()},
            {"readAsDataURL", {path}, json::object()},
            {"write", {path, "overwritten", 0}, json::object()},
            {"truncateFile", {path, 0}, json::object()},
        };
        for (const auto& c : calls) {
            const auto answer = call(c[0].get<std::string>(), c[1], c[2]);
            // A file address in getFile's name is refused for its ":" before it is looked at; a
            // name that does not begin with a root is read from the root, where nothing is.
            const bool nameOfGetFile = c[0] == "getFile" && c[1][1] == path;
            // Most calls expect 2. When the outside path is getFile's name: a file URL gives 5 for
            // its ":", a path under d() gives 2, and any other absolute path, such as canary's, is
            // read from the root and gives 1.
            const int expected = !nameOfGetFile                 ? 2
                                 : path.starts_with("file:")    ? 5
                                 : path.starts_with(d())       ? 2
                                                                : 1;
            EXPECT_EQ(answer, failed(expected)) << c[0] << " " << c[1];
        }
        // Existence tests do not fail on outside paths; they answer 0, the same as for a missing
        // entry.
        EXPECT_EQ(call("testFileExists", {path}), ok(0));
        EXPECT_EQ(call("testDirectoryExists", {path}), ok(0));
    }
    for (const std::string& uri : {"file://" + canary().string(), "file://" + d("%2e%2e/%2e%2e/outside/canary.txt"),
                                  "file://" + d("away/canary.txt")}) {
        EXPECT_EQ(call("resolveLocalFileSystemURI", {uri}), failed(2)) << uri;
    }
    EXPECT_EQ(readText(canary()), "canary");
    // The outside folder must still hold only the canary: no "stolen.txt" or new "canary.txt" was
    // made there.
    EXPECT_EQ(std::distance(fs::directory_iterator(documents.root() / "outside"), fs::directory_iterator()), 1)
        << "nothing added beside it";
    EXPECT_EQ(readText(docs / "f.txt"), "0123456789");
}

TEST_F(PGFileTest, ResolveGivesTheEntryOfAFileAddressInsideAFileSystem) {
    writeText(docs / "a b.txt", "blank");
    // "%20" in the address is decoded, so the file "a b.txt" is found.
    EXPECT_EQ(call("resolveLocalFileSystemURI", {"file://" + d("a%20b.txt")}), entry(docs / "a b.txt", false));
    EXPECT_EQ(call("resolveLocalFileSystemURI", {"file://" + d("dir")}), entry(docs / "dir", true));
    writeText(docs / "a #1?.txt", "marks");
    EXPECT_EQ(runPage("var named = new FileEntry({fullPath: '" + d("a #1?.txt") + "'}); resolveLocalFileSystemURI("
                      "named.toURI(), function (found) { done = [named.toURI(), found.fullPath]; }, "
                      "function (e) { done = e.code; });"),
              json({"file://localhost" + d("a #1?.txt"), d("a #1?.txt")}));
    EXPECT_EQ(call("resolveLocalFileSystemURI", {"file://" + d("missing")}), failed(1));
    // Only file addresses resolve; an http address and a bare path both give 5.
    EXPECT_EQ(call("resolveLocalFileSystemURI", {"http://localhost" + d("f.txt")}), failed(5));
    EXPECT_EQ(call("resolveLocalFileSystemURI", {d("f.txt")}), failed(5));
}

TEST_F(PGFileTest, WriteCutsAtThePositionFirstAndRefusesNothingToWrite) {
    // Writing first cuts the file at position and then appends, so "abc" at 5 leaves "01234abc".
    // The answer counts bytes, so a two-byte UTF-8 character answers 2. Empty text, a non-numeric
    // position and a negative position give 9 and leave the file untouched.
    const struct {
        json position;
        std::string text;
        json answer;
        std::string left;
    } cases[] = {
        {0, "abc", ok(3), "abc"},
        {5, "abc", ok(3), "01234abc"},
        {10, "\xc3\xa9", ok(2), "0123456789\xc3\xa9"},
        {0, "", failed(9), "0123456789"},
        {"x", "abc", failed(9), "0123456789"},
        {-1, "abc", failed(9), "0123456789"},
    };
    for (const auto& c : cases) {
        // Each case starts from the same ten digits.
        writeText(docs / "f.txt", "0123456789");
        EXPECT_EQ(call("write", {d("f.txt"), c.text, c.position}), c.answer) << c.position << " " << c.text;
        EXPECT_EQ(readText(docs / "f.txt"), c.left) << c.position << " " << c.text;
    }
    {
        // The file-size limit stops the write after its first bytes: the old file stays.
        testkit::FileSizeLimit full(12);
        // The limit allows only 12 bytes, and this write needs 5 + 29; the old content surviving
        // the failure shows the write does not change the file in place.
        EXPECT_EQ(call("write", {d("f.txt"), "a text too long for the limit", 5}), failed(9));
    }
    EXPECT_EQ(readText(docs / "f.txt"), "0123456789");
    EXPECT_EQ(call("write", {d("missing/new.txt"), "new", 0}), failed(9));
    EXPECT_EQ(call("write", {d("dir/new.txt"), "new", 0}), ok(3));
    EXPECT_EQ(readText(docs / "dir/new.txt"), "new");
    // An empty path is refused with 9, like a write into a missing folder.
    EXPECT_EQ(call("write", {"", "abc", 0}), failed(9));
    EXPECT_EQ(call("truncateFile", {d("f.txt"), 4}), ok(4));
    EXPECT_EQ(readText(docs / "f.txt"), "0123");
    // Truncating a missing file answers 0 and creates nothing.
    EXPECT_EQ(call("truncateFile", {d("missing.txt"), 4}), ok(0));
    EXPECT_FALSE(fs::exists(docs / "missing.txt"));
}

TEST_F(PGFileTest, RootsCannotBeRemovedInAnySpelling) {
    // Each root spelled with a trailing separator, a "/." suffix, a "dir/.." detour and a doubled
    // slash; all must be refused with 6 by both removals.
    for (const std::string& root : {d(), d() + "/", d() + "/.", d("dir/.."), tmp.string(),
                                     tmp.string() + "//"}) {
        EXPECT_EQ(call("remove", {root}), failed(6)) << root;
        EXPECT_EQ(call("removeRecursively", {root}), failed(6)) << root;
    }
    EXPECT_TRUE(fs::exists(docs / "f.txt"));
}

// The roots hold every application's files: a page may copy or move into them, never one of
// them away, nor anything over one.
TEST_F(PGFileTest, RootsCannotBeMovedOrReplacedInAnySpelling) {
    writeText(tmp / "t.txt", "in tmp");
    // A link inside docs leading to the temporary root, so a root can also be reached under
    // another name.
    fs::create_directory_symlink(tmp, docs / "toTmp");
    // A root as source, or a destination name that lands on a root or its link, gives 6. Names
    // that climb or are "/" give 5 before any root check. Moving and copying plain files between
    // the two roots still succeed.
    expectAnswers({
        {"moveTo", d(), "docs", tmp.string(), failed(6)},
        {"moveTo", d() + "/", "", tmp.string(), failed(6)},
        {"moveTo", d() + "/.", "docs", tmp.string(), failed(6)},
        {"moveTo", d("dir/.."), "docs", tmp.string(), failed(6)},
        {"moveTo", tmp.string(), "t", d(), failed(6)},
        {"moveTo", tmp.string() + "/", "", d("a"), failed(6)},
        {"moveTo", d("toTmp"), "t", d(), failed(6)},
        {"moveTo", d("a"), "toTmp", d(), failed(6)},
        {"copyTo", d("a"), "toTmp", d(), failed(6)},
        {"copyTo", d("f.txt"), "toTmp", d(), failed(6)},
        {"moveTo", d("a"), "../tmp", d(), failed(5)},
        {"moveTo", d("a"), "..", d("dir"), failed(5)},
        {"moveTo", d("a"), "/", d(), failed(5)},
        {"moveTo", d("f.txt"), "", tmp.string(), entry(tmp / "f.txt", false)},
        {"copyTo", (tmp / "t.txt").string(), "", d(), entry(docs / "t.txt", false)},
    });
    EXPECT_EQ(FileRoots::persistent(), docs);
    EXPECT_EQ(FileRoots::temporary(), tmp);
    EXPECT_TRUE(fs::is_directory(docs) && fs::is_directory(tmp));
    EXPECT_EQ(readText(docs / "dir" / "inner.txt"), "inner");
    EXPECT_EQ(readText(tmp / "t.txt"), "in tmp");
    EXPECT_EQ(readText(docs / "t.txt"), "in tmp");
    EXPECT_TRUE(fs::is_symlink(docs / "toTmp"));
    EXPECT_TRUE(fs::is_directory(docs / "a"));
    EXPECT_EQ(readText(canary()), "canary");
}

TEST_F(PGFileTest, RemovalsAnswerOkOrTheirCode) {
    // A plain remove refuses a non-empty folder with 9 but removes an empty one such as "a";
    // removeRecursively takes "dir" with its contents.
    EXPECT_EQ(call("remove", {d("dir")}), failed(9));
    EXPECT_EQ(call("remove", {d("missing")}), failed(1));
    EXPECT_EQ(call("removeRecursively", {d("missing")}), failed(1));
    EXPECT_EQ(call("remove", {d("f.txt")}), ok("OK"));
    EXPECT_EQ(call("remove", {d("a")}), ok("OK"));
    EXPECT_EQ(call("removeRecursively", {d("dir")}), ok("OK"));
    EXPECT_EQ(call("remove", json::array()), failed(5));
    for (const char* gone : {"f.txt", "a", "dir"}) EXPECT_FALSE(fs::exists(docs / gone)) << gone;
}

TEST_F(PGFileTest, MetadataParentsAndEntries) {
    struct stat info {};
    ASSERT_EQ(::stat(d("f.txt").c_str(), &info), 0);
    // stat's modification time in milliseconds with a fraction; the page's Date holds whole
    // milliseconds, so the expectation is floored.
    const double expected = static_cast<double>(info.st_mtim.tv_sec) * 1000 + static_cast<double>(info.st_mtim.tv_nsec) / 1e6;
    EXPECT_EQ(runPage("new FileEntry({fullPath: '" + d("f.txt") + "'}).getMetadata(function (m) { done = "
                      "m.modificationTime.getTime(); });"),
              std::floor(expected));
    EXPECT_EQ(call("getMetadata", {d("missing")}), failed(1));

    // "inner" is five bytes, and a ".txt" file reports an empty type here.
    const auto file = call("getFileMetadata", {d("dir/inner.txt")})["ok"];
    EXPECT_EQ(file["size"], 5);
    EXPECT_EQ(file["fullPath"], d("dir/inner.txt"));
    EXPECT_EQ(file["name"], "inner.txt");
    EXPECT_EQ(file["type"], "");
    // Asking file metadata of a folder gives 1, and no argument at all gives 5.
    EXPECT_EQ(call("getFileMetadata", {d("dir")}), failed(1));
    EXPECT_EQ(call("getFileMetadata", json::array()), failed(5));

    EXPECT_EQ(call("getParent", {d("dir/inner.txt")}), entry(docs / "dir", true));
    // The parent of a root is the root itself.
    EXPECT_EQ(call("getParent", {d()}), entry(docs, true));
    EXPECT_EQ(call("getParent", {d("missing/x")}), failed(1));

    const auto entries = call("readEntries", {d("dir")});
    EXPECT_EQ(entries, ok(json::array({PGFile::getDirectoryEntry(docs / "dir/inner.txt", false)})));
    EXPECT_EQ(call("readEntries", {d("f.txt")}), failed(1));
    // A name that is not UTF-8 (from a zip, say) is left out; the listing still answers.
    writeText(docs / "dir" / "bad\xff.txt", "latin");
    EXPECT_EQ(call("readEntries", {d("dir")}), entries);

    EXPECT_EQ(call("testFileExists", {d("f.txt")}), ok(1));
    EXPECT_EQ(call("testDirectoryExists", {d("f.txt")}), ok(0));
    EXPECT_EQ(call("testDirectoryExists", {d("dir")}), ok(1));
    EXPECT_EQ(call("testFileExists", {d("missing")}), ok(0));
}

TEST_F(PGFileTest, ReadFileGivesTheBytesBackThroughTheReaderExactly) {
    // Quotes, "%", "+", CRLF, a two-byte character and U+2028 must all cross the bridge unchanged;
    // readyState 2 is checked alongside the result.
    const std::string text = "\"quoted\" 100% a+b\r\nline \xc3\xa9 \xe2\x80\xa8 end";
    writeText(docs / "t.txt", text);
    EXPECT_EQ(runPage("var reader = new FileReader(); reader.onloadend = function () { done = [reader.readyState, "
                      "reader.result]; }; reader.readAsText({fullPath: '" + d("t.txt") + "'});"),
              json({2, text}));
    writeText(docs / "empty.txt", "");
    EXPECT_EQ(call("readFile", {d("empty.txt")}), ok(""));
    // A file whose bytes are not valid UTF-8 cannot be read as text and gives 1.
    writeText(docs / "bad.txt", "ok \xff\xfe");
    EXPECT_EQ(call("readFile", {d("bad.txt")}), failed(1));
    EXPECT_EQ(call("readFile", {d("missing")}), failed(1));
    EXPECT_EQ(call("readFile", {d("dir")}), failed(1));
}

TEST_F(PGFileTest, ReadAsDataURLGivesTheTypeAndTheBase64OfTheBytes) {
    const auto png = docs / "red.png";
    // The PNG is made with ImageMagick's convert through the shell, so the test needs it
    // installed; the expected data URL is built from the very bytes written.
    ASSERT_EQ(std::system(("convert -size 3x2 xc:red '" + png.string() + "'").c_str()), 0);
    const auto bytes = platform::Files::readFile(png);
    ASSERT_TRUE(bytes && bytes->starts_with("\x89PNG"));
    EXPECT_EQ(call("readAsDataURL", {png.string()}), ok("data:image/png;base64," + platform::Crypto::base64Encode(*bytes)));
    writeText(docs / "data.nosuchtype", "x");
    // An unknown extension gives 5, a missing path argument 8 and a missing file 1.
    EXPECT_EQ(call("readAsDataURL", {d("data.nosuchtype")}), failed(5));
    EXPECT_EQ(call("readAsDataURL", json::array()), failed(8));
    EXPECT_EQ(call("readAsDataURL", {d("missing.png")}), failed(1));
}

// The page library's own objects, from the file system to a note written and read back.
TEST_F(PGFileTest, ThePageLibraryWritesReadsListsAndMovesThroughItsEntries) {
    // The first write leaves position and length at 13. seek(-5) counts from the end to 8, and
    // writing "Welt" (four bytes) cuts there and ends at 12. That second onwriteend, with position
    // not 13, goes on to read, list, move and clean up.
    const auto answer = runPage(R"JS(
        var log = [];
        function fail(step) { return function (e) { done = [step, e instanceof FileError ? e.code : e]; }; }
        requestFileSystem(LocalFileSystem.PERSISTENT, 0, function (fs) {
            fs.root.getDirectory('notes', {create: true}, function (notes) {
                notes.getFile('n.txt', {create: true, exclusive: true}, function (entry) {
                    log.push(entry instanceof FileEntry, entry.fullPath.slice(-12));
                    entry.createWriter(function (writer) {
                        writer.onwritestart = function () { log.push('start'); };
                        writer.onwriteend = function () {
                            log.push(writer.readyState, writer.position, writer.length);
                            if (writer.position !== 13) return read();
                            writer.seek(-5);
                            writer.write('Welt');
                        };
                        writer.write('Gr\u00fc\u00dfe W\u00e4ld');
                    }, fail('writer'));
                    function read() {
                        var reader = new FileReader();
                        reader.onload = function () {
                            log.push(reader.result);
                            notes.createReader().readEntries(function (entries) {
                                log.push(entries.map(function (e) { return e.name; }));
                                entry.moveTo(fs.root, 'moved.txt', function (moved) {
                                    moved.getParent(function (parent) {
                                        log.push(moved.name, parent.fullPath === fs.root.fullPath, moved.toURI().slice(0, 17));
                                        notes.removeRecursively(function () { done = log; }, fail('removeRecursively'));
                                    }, fail('getParent'));
                                }, fail('moveTo'));
                            }, fail('readEntries'));
                        };
                        reader.readAsText(entry);
                    }
                }, fail('getFile'));
            }, fail('getDirectory'));
        }, fail('requestFileSystem'));
    )JS");
    // Positions count bytes: "Grüße Wäld" is thirteen, "Grüße " eight.
    EXPECT_EQ(answer, json::parse(R"([true, "/notes/n.txt", "start", 2, 13, 13, "start", 2, 12, 12,
                                      "Grüße Welt", ["n.txt"], "moved.txt", true, "file://localhost/"])"))
        << page.value("log");
    EXPECT_EQ(readText(docs / "moved.txt"), "Grüße Welt");
    EXPECT_FALSE(fs::exists(docs / "notes"));
    // Even with a null success callback, the error callback gets a FileError with NOT_FOUND_ERR.
    EXPECT_EQ(runPage("new DirectoryEntry({fullPath: '" + d() + "'}).getFile('missing', {}, null, "
                      "function (e) { done = [e instanceof FileError, e.code === FileError.NOT_FOUND_ERR]; });"),
              json({true, true}));
}

// An aborted read answers nothing more; the reader says so itself.
TEST_F(PGFileTest, AnAbortedReaderDropsItsAnswer) {
    // abort is called in the same turn as readAsText, before any answer can arrive.
    const auto answer = runPage(R"JS(
        var events = [];
        var reader = new FileReader();
        ['loadstart', 'load', 'error', 'abort', 'loadend'].forEach(function (type) {
            reader['on' + type] = function (event) { events.push(event.type); };
        });
        reader.readAsText(')JS" + d("f.txt") + R"JS(');
        reader.abort();
        done = events;
    )JS");
    EXPECT_EQ(answer, json({"loadstart", "abort", "loadend"}));
    // events.length is still 3 when read after the page finished, so no late load or error event
    // fired.
    EXPECT_EQ(page.value("[reader.readyState, reader.result, reader.error.code, events.length]"), json({2, nullptr, 3, 3}));
}

TEST_F(PGFileTest, MimeTypesByExtension) {
    EXPECT_EQ(PGFile::getMimeTypeFromPath("/D/sound.wav"), "audio/wav");
    EXPECT_EQ(PGFile::getMimeTypeFromPath("/D/voice.m4a"), "audio/mp4");
    EXPECT_EQ(PGFile::getMimeTypeFromPath("/D/photo.jpg"), "image/jpeg");
    // Unknown extensions and an empty path give no type rather than a default.
    EXPECT_EQ(PGFile::getMimeTypeFromPath("/D/data.nosuchtype"), std::nullopt);
    EXPECT_EQ(PGFile::getMimeTypeFromPath(""), std::nullopt);
}

// A call without its callback id does nothing at all; the same call with one does its work.
TEST_F(PGFileTest, ACallWithoutItsCallbackIdDoesNothing) {
    std::string path = d("f.txt");
    // Each "/" becomes "%2F", so the whole path fits in the single path segment that follows the
    // callback-id segment.
    for (auto slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash)) path.replace(slash, 1, "%2F");
    auto& engine = *page.view->headless();
    // Only scripts evaluated after this point are checked, so earlier page setup does not count.
    const auto scriptsBefore = engine.evaluatedScripts().size();
    // The callback-id segment is empty ("//"), and "%7B%7D" is an empty options object.
    engine.simulateScriptMessage(VantoroWebView::kBridgeMessageHandler, "vantoro://com.phonegap.file.remove//" + path + "?%7B%7D");
    run();
    EXPECT_TRUE(fs::exists(docs / "f.txt"));
    for (auto script = engine.evaluatedScripts().begin() + scriptsBefore; script != engine.evaluatedScripts().end(); ++script) {
        EXPECT_EQ(script->find("PhoneGap.callback"), std::string::npos) << *script;
    }
    // The same message with a callback id does remove the file, showing the first one failed only
    // for lacking it.
    engine.simulateScriptMessage(VantoroWebView::kBridgeMessageHandler, "vantoro://com.phonegap.file.remove/File9/" + path + "?%7B%7D");
    run();
    EXPECT_FALSE(fs::exists(docs / "f.txt"));
}

TEST(PGFileErrors, ErrnoBecomesThePlatformNumberThenEachOperationsCode) {
    // Each errno maps to a platform number, and each operation maps that number to its own code;
    // ENOENT gives 4, then 1 for removal and metadata but 9 for copy or move. EEXIST and ENOTEMPTY
    // map to no number, and the code functions then answer 3, 3 and 9.
    const struct {
        int errnoValue;
        std::optional<int> platform;
        int removal;
        int metadata;
        int copyOrMove;
    } cases[] = {
        {ENOENT, 4, 1, 1, 9},     {EIO, 256, 3, 3, 4},     {EFBIG, 263, 3, 3, 4},
        {EACCES, 513, 6, 3, 6},   {EPERM, 513, 6, 3, 6},   {EROFS, 513, 6, 3, 6},
        {ENOSPC, 640, 3, 3, 10},  {EDQUOT, 640, 3, 3, 10}, {EEXIST, std::nullopt, 3, 3, 9},
        {ENOTEMPTY, std::nullopt, 3, 3, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.errnoValue);
        const auto number = PGFile::platformErrorNumber(c.errnoValue);
        EXPECT_EQ(number, c.platform);
        EXPECT_EQ(PGFile::removalErrorCode(number), c.removal);
        EXPECT_EQ(PGFile::metadataErrorCode(number), c.metadata);
        EXPECT_EQ(PGFile::copyOrMoveErrorCode(number), c.copyOrMove);
    }
}

}  // namespace
