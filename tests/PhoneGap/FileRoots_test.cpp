/*
 * Checks that FileRoots resolves its persistent and temporary roots to canonical folders inside a
 * throwaway testkit::TempDocuments tree. It also checks that confine answers a raw path in
 * canonical form only while it stays under one of those roots, that isRoot holds only for the
 * roots themselves, and that pathOfFileAddress turns a file address into a decoded local path. The
 * fixture lays out a note, two links leading outside the roots and one link from documents into
 * the temporary root, so the cases cross each kind of link.
 */
#include "PhoneGap/FileRoots.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

// Documents holds notes/n.txt, a link "away" to a folder beside the data root, a link
// "dangling" to a missing place there and a link "toTmp" to the temporary root.
class FileRootsTest : public ::testing::Test {
protected:
    FileRootsTest() : docs(FileRoots::persistent()), tmp(FileRoots::temporary()) {
        fs::create_directories(docs / "notes");
        std::ofstream(docs / "notes" / "n.txt") << "note";
        fs::create_directories(temp.root() / "outside");
        fs::create_directory_symlink(temp.root() / "outside", docs / "away");
        fs::create_symlink(temp.root() / "missing", docs / "dangling");
        fs::create_directory_symlink(tmp, docs / "toTmp");
    }

    // Declared before docs and tmp, so it is constructed before their initializers read the roots,
    // which the first test expects to lie in its folders.
    testkit::TempDocuments temp;
    const fs::path docs;
    const fs::path tmp;
};

TEST_F(FileRootsTest, RootsAreTheCanonicalDocumentsAndTemporaryFolders) {
    EXPECT_EQ(docs, fs::canonical(temp.documents()));
    EXPECT_EQ(tmp, fs::canonical(temp.root() / "tmp"));
}

TEST_F(FileRootsTest, ConfineAnswersCanonicalPathsUnderEitherRoot) {
    const std::string d = docs.string();
    const std::string t = tmp.string();
    const struct {
        std::string path;
        std::optional<fs::path> answer;
    } cases[] = {
        {d, docs},
        {d + "/", docs},
        {d + "/.", docs},
        {d + "/notes/../notes/n.txt", docs / "notes/n.txt"},
        {d + "/notes/new.txt", docs / "notes/new.txt"},
        {d + "/toTmp/x", tmp / "x"},
        {t + "/a/b", tmp / "a/b"},
        {d + "/a%20b", docs / "a%20b"},
        {d + "/../../x", std::nullopt},
        {d + "/%2e%2e/%2E%2E/x", std::nullopt},
        {d + "/notes%2f..%2f..%2fx", std::nullopt},
        {d + "/away/secret", std::nullopt},
        {d + "/dangling", std::nullopt},
        {d + "/dangling/below", std::nullopt},
        {d + "-sibling/x", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {"notes/n.txt", std::nullopt},
        {"file://" + d + "/notes/n.txt", std::nullopt},
        {d + std::string("/n\0.txt", 7), std::nullopt},
        {"", std::nullopt},
    };
    // Links and ".." are resolved before the check, so "/toTmp/x" answers tmp / "x", while
    // "/away/secret", both dangling cases and "-sibling/x", which only shares a text prefix with
    // docs, answer nullopt; paths that need not exist yet, such as notes/new.txt, are accepted.
    for (const auto& c : cases) EXPECT_EQ(FileRoots::confine(c.path), c.answer) << c.path;
}

TEST_F(FileRootsTest, OnlyTheRootsThemselvesAreRoots) {
    // "/toTmp" counts as a root because confine resolves the link to tmp itself.
    for (const std::string& path : {docs.string() + "/", docs.string() + "/.", tmp.string(), docs.string() + "/toTmp"}) {
        EXPECT_TRUE(FileRoots::isRoot(*FileRoots::confine(path))) << path;
    }
    EXPECT_FALSE(FileRoots::isRoot(*FileRoots::confine(docs.string() + "/notes")));
}

TEST(FileRootsAddressTest, FileAddressesGiveTheirDecodedPath) {
    const struct {
        const char* address;
        std::optional<std::string> path;
    } cases[] = {
        {"file:///D/a%20b.txt", "/D/a b.txt"},
        {"file://localhost/D/n.txt", "/D/n.txt"},
        {"FILE:///D/%2e%2e/x", "/D/../x"},
        {"file:/D/n.txt", "/D/n.txt"},
        {"file://elsewhere/D/n.txt", std::nullopt},
        {"file:///D/n.txt?x", std::nullopt},
        {"file:///D/n.txt#x", std::nullopt},
        {"http://localhost/D/n.txt", std::nullopt},
        {"/D/n.txt", std::nullopt},
    };
    // A file scheme in any letter case is accepted with no host or "localhost"; "%2e%2e" decodes
    // to ".." but is left unresolved, and a query or fragment refuses the address.
    for (const auto& c : cases) EXPECT_EQ(FileRoots::pathOfFileAddress(c.address), c.path) << c.address;
}

}  // namespace
