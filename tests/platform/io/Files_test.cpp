/*
 * Tests the Files helpers for paths and file writes. A segment check and a percent decoder feed
 * confine, which maps a request path under a root to a canonical path or refuses it.
 * openForReading is checked to open exactly the file that confine plus open would give, and
 * isUnder, canonicalUnder and removeUnder are checked against a tree with links that lead inside,
 * outside and nowhere. The write helpers are tested for replacing a file whole or not at all, for
 * the permissions they keep or set, and for leaving no temporary file after a failure; a lowered
 * file-size limit makes writes fail part-way. Copy, move and numbered names come last.
 */
#include "platform/io/Files.h"

#include "testkit/ScratchFolder.h"

#include "testkit/FileSizeLimit.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace platform;

namespace {

// Makes the parent folders first, so a test can name a file at any depth in one call.
void writeFile(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// Sorted, so the comparison with an expected list does not depend on the order the directory lists
// entries.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Keeps the permission bits along with setuid, setgid and sticky, and drops the file-type bits, so
// a regular file made with 0644 reads as 0644. If stat fails, the zero-filled struct gives 0.
unsigned modeOf(const fs::path& file) {
    struct stat info {};
    ::stat(file.c_str(), &info);
    return info.st_mode & 07777;
}

// root/ holds sub/f, a link "out" to a folder beside root, a link "dangling" to a missing
// place beside root and a link "inner" to root/sub.
class ConfinedTree : public ::testing::Test {
protected:
    // root and outside are siblings in the scratch folder, so "out" leads out of root while the
    // relative link "inner" resolves to root/sub.
    ConfinedTree() : root(scratch.path() / "root"), outside(scratch.path() / "outside") {
        writeFile(root / "sub" / "f", "inside");
        writeFile(outside / "secret", "outside");
        fs::create_directory_symlink(outside, root / "out");
        fs::create_symlink(scratch.path() / "missing", root / "dangling");
        fs::create_directory_symlink("sub", root / "inner");
    }

    // scratch is declared first, so it is built first and its path is ready when the initializers
    // of root and outside run.
    ScratchFolder scratch;
    const fs::path root;
    const fs::path outside;
};

}  // namespace

TEST(FilesIsSafeSegment, AcceptsOnlyOnePlainName) {
    const struct {
        std::string name;
        bool safe;
    } cases[] = {
        {"index.html", true},
        {".hidden", true},
        {"...", true},
        {"caf\xc3\xa9 menu.txt", true},
        {std::string(255, 'a'), true},
        {std::string(256, 'a'), false},
        {"", false},
        {".", false},
        {"..", false},
        {"a/b", false},
        {"/", false},
        {"a\\b", false},
        {std::string("a\0b", 3), false},
        {"tab\there", false},
        {"line\nbreak", false},
        {"del\x7f", false},
    };
    // Refused: separators of either kind, a NUL, control bytes, empty text, "." and "..", and
    // names over 255 bytes (255 passes, 256 does not). Other names pass, including ones with dots
    // in them and non-ASCII bytes.
    for (const auto& c : cases) {
        EXPECT_EQ(Files::isSafeSegment(c.name), c.safe) << '"' << c.name << '"';
    }
}

// Each %XX is decoded once, so "%252e" gives "%2e", not ".". A % not followed by two hex digits
// stays as it is and decoding resumes right after it, so "%%41" gives "%A". A "+" is not turned
// into a space.
TEST(FilesPercentDecode, DecodesEachEscapeOnceAndKeepsInvalidOnes) {
    const struct {
        std::string text;
        std::string decoded;
    } cases[] = {
        {"a%20b", "a b"},
        {"%2e%2E", ".."},
        {"%252e", "%2e"},
        {"%41%42", "AB"},
        {"%", "%"},
        {"%4", "%4"},
        {"%zz", "%zz"},
        {"100%", "100%"},
        {"%41%", "A%"},
        {"%%41", "%A"},
        {"a+b", "a+b"},
        {"%00", std::string(1, '\0')},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Files::percentDecode(c.text), c.decoded) << c.text;
    }
}

TEST_F(ConfinedTree, ConfineKeepsPathsUnderRoot) {
    // confine decodes escapes once, then resolves dots and links. An escape that decodes to ".."
    // is refused while a double-escaped one stays a literal name; an escaped slash, backslash or
    // NUL is refused; and "missing/../inner/f" resolves even though "missing" does not exist.
    const struct {
        std::string relative;
        std::optional<std::string> expected;  // relative to root; "" is root itself
    } cases[] = {
        {"", ""},
        {"sub/f", "sub/f"},
        {"sub/../sub/f", "sub/f"},
        {"new/folder/file.txt", "new/folder/file.txt"},
        {"inner/f", "sub/f"},
        {"missing/../inner/f", "sub/f"},
        {"a%20b", "a b"},
        {"sub/%2e%2e/sub/f", "sub/f"},
        {"%252e%252e", "%2e%2e"},
        {"%252e%252e/x", "%2e%2e/x"},
        {"..", std::nullopt},
        {"../x", std::nullopt},
        {"sub/../../x", std::nullopt},
        {"missing/../../x", std::nullopt},
        {"%2e%2e/x", std::nullopt},
        {"%2E%2E/%2e%2e/x", std::nullopt},
        {"a%2fb", std::nullopt},
        {"..%2f..%2fetc", std::nullopt},
        {"%2Fetc%2Fpasswd", std::nullopt},
        {"a%5cb", std::nullopt},
        {"..%5c..%5cetc", std::nullopt},
        {"sub%5C", std::nullopt},
        {"%255c", "%5c"},
        {"/etc/passwd", std::nullopt},
        {"//etc", std::nullopt},
        {"a%00b", std::nullopt},
        {std::string("a\0b", 3), std::nullopt},
        {"out", std::nullopt},
        {"out/secret", std::nullopt},
        {"missing/../out/secret", std::nullopt},
        {"dangling", std::nullopt},
        {"dangling/x", std::nullopt},
    };
    // An empty expected value means confine must refuse. Otherwise it must give root joined with
    // the expected path, or root itself for "".
    for (const auto& c : cases) {
        const auto confined = Files::confine(root, c.relative);
        if (!c.expected) {
            // value_or("") prints the path confine gave in error, if it gave one.
            EXPECT_FALSE(confined) << c.relative << " -> " << confined.value_or("");
        } else {
            const fs::path expected = c.expected->empty() ? root : root / *c.expected;
            EXPECT_EQ(confined, std::optional<fs::path>(expected)) << c.relative;
        }
    }
}

TEST_F(ConfinedTree, ConfineAcceptsARootGivenWithDotsOrTrailingSlash) {
    // The root is given through sub/.. with a trailing slash, and the answer is still the plain
    // root joined with sub/f.
    const auto confined = Files::confine(root / "sub" / ".." / "", "sub/f");
    EXPECT_EQ(confined, std::optional<fs::path>(root / "sub" / "f"));
}

// The same file (or none) as confine and an open give, for every way in and out: the single
// kernel step must neither serve what confine refuses nor lose what it serves.
TEST_F(ConfinedTree, ConfinedFolderOpensExactlyWhatConfineAllows) {
    // More links: an absolute one into root, a relative one that climbs out, and "deep", created
    // before sub/deeper exists.
    fs::create_symlink(root / "sub" / "f", root / "absolute-inner");
    fs::create_symlink("../outside/secret", root / "climbing");
    fs::create_directory_symlink("sub/deeper", root / "deep");
    writeFile(root / "sub" / "deeper" / "g", "deeper");
    writeFile(root / "sub" / "g", "beside");
    ::mkfifo((root / "pipe").c_str(), 0600);
    // The cases mix links, dots, escapes, a FIFO, a folder and root itself. The test does not fix
    // which ones are served, only that the two ways of opening agree on each.
    const std::string cases[] = {
        "sub/f", "inner/f", "absolute-inner", "climbing", "out/secret", "dangling", "missing",
        "sub/../sub/f", "deep/../g", "missing/../sub/f", "missing/../out/secret", "../outside/secret",
        "%2e%2e/outside/secret", "sub%2ff", "/etc/passwd", "a%00b", "pipe", "sub", "",
    };
    const Files::ConfinedFolder folder(root);
    for (const auto& relative : cases) {
        SCOPED_TRACE(relative);
        const auto confined = Files::confine(root, relative);
        // O_NONBLOCK keeps the open of the FIFO "pipe" from waiting for a writer; without it the
        // test would hang on that case.
        const int expected = confined ? ::open(confined->c_str(), O_RDONLY | O_NONBLOCK) : -1;
        const int opened = folder.openForReading(relative);
        struct stat want {}, got {};
        // Both must agree on whether the open succeeds. Where both succeed, matching device and
        // inode numbers show it is the same file, not just an equal path.
        EXPECT_EQ(opened >= 0, expected >= 0);
        if (opened >= 0 && expected >= 0) {
            ::fstat(expected, &want);
            ::fstat(opened, &got);
            EXPECT_EQ(std::pair(got.st_dev, got.st_ino), std::pair(want.st_dev, want.st_ino));
        }
        // Both descriptors are closed within each pass, so no case leaks one.
        if (opened >= 0) ::close(opened);
        if (expected >= 0) ::close(expected);
    }
}

// A data folder's cache root is made by the first install, after the server started.
TEST(FilesConfinedFolder, FolderMadeAfterwardsIsFound) {
    ScratchFolder scratch;
    // The root does not exist yet when the folder object is made. openForReading succeeds once the
    // root and file appear, so it does not depend on the root existing at construction.
    const Files::ConfinedFolder folder(scratch.path() / "later");
    EXPECT_EQ(folder.openForReading("f"), -1);
    writeFile(scratch.path() / "later" / "f", "made later");
    const int opened = folder.openForReading("f");
    ASSERT_GE(opened, 0);
    char text[16] = {};
    // read returns 10, the length of "made later". The zeroed 16-byte buffer keeps the text
    // NUL-terminated for EXPECT_STREQ.
    EXPECT_EQ(::read(opened, text, sizeof text), 10);
    EXPECT_STREQ(text, "made later");
    ::close(opened);
}

TEST_F(ConfinedTree, IsUnderComparesCanonicalPathsByComponent) {
    const struct {
        fs::path candidate;
        bool under;
    } cases[] = {
        {root, true},
        {root / "sub" / "f", true},
        {root / "not-yet", true},
        {root / "inner" / "f", true},
        {fs::path(root.string() + "-sibling"), false},
        {root / "..", false},
        {root / "out" / "secret", false},
        {outside, false},
    };
    // isUnder holds for a path not yet created under root and for a link that resolves inside
    // root. It fails for the sibling whose name merely begins with root's name, which a plain text
    // prefix check would accept.
    for (const auto& c : cases) {
        EXPECT_EQ(Files::isUnder(root, c.candidate), c.under) << c.candidate;
    }
}

// Unlike isUnder, a link left on the way (one that leads nowhere) refuses the path: creating
// through it would make something outside.
TEST_F(ConfinedTree, CanonicalUnderAnswersTheCanonicalPathInsideOnly) {
    // The answer is canonical: "." and a trailing slash are dropped, and "inner" becomes "sub". A
    // missing last part such as "new" is allowed, but a dangling link anywhere on the way gives
    // nothing.
    const struct {
        fs::path candidate;
        std::optional<fs::path> answer;
    } cases[] = {
        {root / "." / "sub" / "", root / "sub"},
        {root / "inner" / "f", root / "sub" / "f"},
        {root / "sub" / "new", root / "sub" / "new"},
        {root / "dangling", std::nullopt},
        {root / "dangling" / "below", std::nullopt},
        {root / "out" / "secret", std::nullopt},
        {root / "sub" / ".." / "..", std::nullopt},
        {fs::path(root.string() + "-sibling"), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Files::canonicalUnder(root, c.candidate), c.answer) << c.candidate;
    }
}

TEST(FilesWriteAtomic, CreatesFoldersAndLeavesOnlyTheFile) {
    ScratchFolder scratch;
    const fs::path file = scratch.path() / "a" / "b" / "data.json";

    // The second write replaces the first with content that holds a NUL, so the write has to go by
    // length and not stop at the NUL.
    ASSERT_TRUE(Files::writeAtomic(file, "first"));
    ASSERT_TRUE(Files::writeAtomic(file, std::string("sec\0ond", 7)));

    EXPECT_EQ(Files::readFile(file), std::string("sec\0ond", 7));
    // data.json is the only entry, so no temporary file remains after two replacements.
    EXPECT_EQ(namesIn(file.parent_path()), std::vector<std::string>{"data.json"});
    EXPECT_EQ(modeOf(file), 0644u);
}

TEST(FilesWriteAtomic, ReplacingKeepsThePermissionsOfTheOldFile) {
    ScratchFolder scratch;
    const fs::path file = scratch.path() / "secret";
    writeFile(file, "old");
    ::chmod(file.c_str(), 0600);

    ASSERT_TRUE(Files::writeAtomic(file, "new"));

    // The replacement takes the old file's 0600 rather than the 0644 a new file gets.
    EXPECT_EQ(modeOf(file), 0600u);
}

TEST(FilesWritePrivate, MakesANewFileAndItsFolderTheOwnersAlone) {
    ScratchFolder scratch;
    const fs::path file = scratch.path() / "private" / "data.json";

    // writePrivate also makes the missing "private" folder.
    ASSERT_TRUE(Files::writePrivate(file, "mine"));

    EXPECT_EQ(Files::readFile(file), "mine");
    // The file gets 0600 and the folder made for it gets 0700, so only the owner can reach either.
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(file.parent_path()), 0700u);
}

TEST(FilesWriteAtomic, FailedWriteKeepsOldContentAndRemovesTheTemporaryFile) {
    ScratchFolder scratch;
    const fs::path file = scratch.path() / "settings.json";
    writeFile(file, "old content");

    // A file-size limit makes the write itself fail part-way, even for root.
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of the signal
    // ending the test process.
    const auto savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered, to 1024 bytes, so the 64 KiB write fails part-way and the
    // saved limits can be restored without privilege.
    small.rlim_cur = 1024;
    ::setrlimit(RLIMIT_FSIZE, &small);
    const bool written = Files::writeAtomic(file, std::string(64 * 1024, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedHandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(Files::readFile(file), "old content");
    // settings.json is the only name left, so the temporary file was removed after the failed
    // write.
    EXPECT_EQ(namesIn(scratch.path()), std::vector<std::string>{"settings.json"});
}

TEST(FilesWriteAtomic, FailedRenameRemovesTheTemporaryFile) {
    ScratchFolder scratch;
    const fs::path inTheWay = scratch.path() / "config";
    // A folder named config, with a file inside, sits where the new file should go, so the final
    // rename over it fails.
    writeFile(inTheWay / "keep", "kept");

    EXPECT_FALSE(Files::writeAtomic(inTheWay, "data"));

    // The folder and its content stay, and no temporary file remains beside them.
    EXPECT_EQ(namesIn(scratch.path()), std::vector<std::string>{"config"});
    EXPECT_EQ(Files::readFile(inTheWay / "keep"), "kept");
}

TEST(FilesWriteAtomic, FailsWhenTheFolderCannotBeCreated) {
    ScratchFolder scratch;
    writeFile(scratch.path() / "plain", "a file, not a folder");

    // "plain" is a file, so the folder for "child" cannot be made. The write fails and leaves
    // plain as it was.
    EXPECT_FALSE(Files::writeAtomic(scratch.path() / "plain" / "child", "data"));
    EXPECT_EQ(Files::readFile(scratch.path() / "plain"), "a file, not a folder");
}

TEST(FilesReadFile, ReadsRegularFilesOnly) {
    ScratchFolder scratch;
    EXPECT_EQ(Files::readFile(scratch.path() / "missing"), std::nullopt);
    // A folder gives nullopt, as a missing file does. An empty regular file gives an empty string,
    // not nullopt.
    EXPECT_EQ(Files::readFile(scratch.path()), std::nullopt);
    writeFile(scratch.path() / "empty", "");
    EXPECT_EQ(Files::readFile(scratch.path() / "empty"), "");
}

TEST(FilesCopy, CopiesAFolderRecursivelyOverwritingAndKeepingLinksAsLinks) {
    ScratchFolder scratch;
    const fs::path from = scratch.path() / "from";
    const fs::path to = scratch.path() / "to";
    writeFile(from / "index.html", "new page");
    writeFile(from / "js" / "app.js", "new script");
    writeFile(scratch.path() / "elsewhere", "not to be copied");
    // The link points outside from, so the copy has to recreate the link itself and not copy the
    // file "elsewhere".
    fs::create_symlink(scratch.path() / "elsewhere", from / "link");
    writeFile(to / "index.html", "old page");
    writeFile(to / "js" / "old.js", "left alone");

    // The copy merges into the existing to/: files with the same name are overwritten, and others
    // are left alone.
    ASSERT_TRUE(Files::copy(from, to));

    EXPECT_EQ(Files::readFile(to / "index.html"), "new page");
    EXPECT_EQ(Files::readFile(to / "js" / "app.js"), "new script");
    EXPECT_EQ(Files::readFile(to / "js" / "old.js"), "left alone");
    EXPECT_TRUE(fs::is_symlink(to / "link"));
    EXPECT_EQ(Files::readFile(from / "index.html"), "new page");
}

TEST(FilesCopy, CopiesAFileOverAnExistingOneAndFailsForAMissingSource) {
    ScratchFolder scratch;
    writeFile(scratch.path() / "bundle.zip", "package");
    writeFile(scratch.path() / "data" / "newbundle.zip", "stale");

    const fs::path copied = scratch.path() / "data" / "newbundle.zip";
    EXPECT_TRUE(Files::copy(scratch.path() / "bundle.zip", copied));
    EXPECT_EQ(Files::readFile(copied), "package");
    EXPECT_FALSE(Files::copy(scratch.path() / "missing", scratch.path() / "copy"));
    // A missing source fails and creates nothing at the destination.
    EXPECT_FALSE(fs::exists(scratch.path() / "copy"));
}

// A copy that runs out of space leaves no partial file behind: a new destination is not there, an
// old one keeps what it held, and no temporary file stays beside it; nor does a folder copied new.
TEST(FilesCopy, ACopyThatFailsLeavesNoPartialDestination) {
    ScratchFolder scratch;
    const std::string package(64 * 1024, 'p');
    writeFile(scratch.path() / "bundle.zip", package);
    writeFile(scratch.path() / "app" / "index.html", "page");
    writeFile(scratch.path() / "app" / "big.bin", package);
    writeFile(scratch.path() / "old" / "newbundle.zip", "stale");
    const fs::path fresh = scratch.path() / "new" / "newbundle.zip";
    const fs::path old = scratch.path() / "old" / "newbundle.zip";
    const fs::path folder = scratch.path() / "copied";
    {
        // The three copies run while full exists. It is destroyed at the end of the block, before
        // the checks below read and list files.
        const testkit::FileSizeLimit full(16 * 1024);
        EXPECT_FALSE(Files::copy(scratch.path() / "bundle.zip", fresh));
        EXPECT_FALSE(Files::copy(scratch.path() / "bundle.zip", old));
        // The folder copy includes big.bin, so it fails as well and must not leave "copied"
        // behind.
        EXPECT_FALSE(Files::copy(scratch.path() / "app", folder));
    }
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_TRUE(Files::readFile(old) == "stale") << "the old file was changed";
    EXPECT_FALSE(fs::exists(folder));
    // Each destination folder may hold at most one entry; a second would be a temporary file left
    // by a failed copy. names.back() is only evaluated when the check fails, so the list is never
    // empty at that point.
    for (const auto& beside : {fresh.parent_path(), old.parent_path()}) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(beside)) names.push_back(entry.path().filename().string());
        EXPECT_LE(names.size(), 1u) << beside << " holds " << names.back();
    }
}

TEST(FilesMove, RenamesAndReportsFailure) {
    ScratchFolder scratch;
    writeFile(scratch.path() / "newappconfig.xml", "<config/>");

    // move renames, so the old name is gone afterwards.
    EXPECT_TRUE(Files::move(scratch.path() / "newappconfig.xml", scratch.path() / "appconfig.xml"));
    EXPECT_EQ(Files::readFile(scratch.path() / "appconfig.xml"), "<config/>");
    EXPECT_FALSE(fs::exists(scratch.path() / "newappconfig.xml"));
    // Moving the source that is now missing fails.
    EXPECT_FALSE(Files::move(scratch.path() / "newappconfig.xml", scratch.path() / "x"));
}

TEST_F(ConfinedTree, RemoveUnderRemovesOnlyStrictlyBelowRoot) {
    // Refused: root itself, a path that normalizes to root, paths outside root, and paths that
    // leave root through a link or through ".." after a link. The files in root and outside are
    // checked afterwards to show that nothing was deleted.
    const struct {
        fs::path target;
        bool removed;
    } refused[] = {
        {root, false},
        {root / "sub" / "..", false},
        {root / ".." / "outside", false},
        {outside, false},
        {root / "out" / "secret", false},
        {root / "inner" / ".." / ".." / "outside", false},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(Files::removeUnder(root, c.target), c.removed) << c.target;
    }
    EXPECT_EQ(Files::readFile(root / "sub" / "f"), "inside");
    EXPECT_EQ(Files::readFile(outside / "secret"), "outside");

    EXPECT_TRUE(Files::removeUnder(root, root / "sub"));
    EXPECT_FALSE(fs::exists(root / "sub"));
    EXPECT_TRUE(fs::exists(root));
    // Removing a path that does not exist counts as success.
    EXPECT_TRUE(Files::removeUnder(root, root / "never-there"));
}

TEST_F(ConfinedTree, RemoveUnderRemovesLinksNotWhatTheyPointTo) {
    // A link to outside is placed inside sub, so removing sub has to delete that link without
    // following it into outside.
    fs::create_directory_symlink(outside, root / "sub" / "deep-link");

    EXPECT_TRUE(Files::removeUnder(root, root / "out"));
    EXPECT_TRUE(Files::removeUnder(root, root / "sub"));

    // symlink_status looks at the link itself, so this checks that the link "out" is gone, not
    // only its target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "out")));
    EXPECT_FALSE(fs::exists(root / "sub"));
    EXPECT_EQ(Files::readFile(outside / "secret"), "outside");
}

TEST(FilesFirstFreeNumberedName, CountsFromOneToTheFirstNameNotTaken) {
    ScratchFolder scratch;
    const auto& root = scratch.path();
    // Numbers start at 001 and are written with three digits.
    EXPECT_EQ(Files::firstFreeNumberedName(root, "photo_", ".jpg"), root / "photo_001.jpg");
    ASSERT_TRUE(Files::writeAtomic(root / "photo_001.jpg", "1"));
    ASSERT_TRUE(Files::writeAtomic(root / "photo_002.png", "other extension"));
    // A file with the same number but another extension does not take the number, so 002 is still
    // free for .jpg.
    EXPECT_EQ(Files::firstFreeNumberedName(root, "photo_", ".jpg"), root / "photo_002.jpg");
    // A folder with the name takes the number, just as a file would.
    ASSERT_TRUE(fs::create_directory(root / "photo_002.jpg"));
    EXPECT_EQ(Files::firstFreeNumberedName(root, "photo_", ".jpg"), root / "photo_003.jpg");
    // A suffix that would lead outside the folder gives no name.
    EXPECT_EQ(Files::firstFreeNumberedName(root, "photo_", "/../x"), std::nullopt);
}
