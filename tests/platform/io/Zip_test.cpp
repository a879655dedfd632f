/*
 * Tests Zip::extract and Zip::extractInto against archives built by ZipWriter in a scratch folder
 * whose app subfolder already holds an installed target. A good archive must merge into the
 * target, overwriting and adding entries while keeping files it does not mention. It must also
 * reproduce folders, permission bits and links. Every failing archive, whether hostile, oversized,
 * truncated, corrupt or not a zip, must leave the old target unchanged and no staging folder in
 * the scratch folder.
 */
#include "platform/io/Zip.h"

#include "platform/io/Files.h"
#include "testkit/ScratchFolder.h"
#include "testkit/ZipWriter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace platform;
using testkit::ZipWriter;

namespace {

// scratch/app is the installed target holding an old "index.html" and "keep.txt".
class ZipExtract : public ::testing::Test {
protected:
    // Every test starts from an existing target with two known files, so any partial extraction
    // shows up as a changed or added file.
    ZipExtract() : zipFile(scratch.path() / "bundle.zip"), target(scratch.path() / "app") {
        EXPECT_TRUE(Files::writeAtomic(target / "index.html", "old page"));
        EXPECT_TRUE(Files::writeAtomic(target / "keep.txt", "user file"));
    }

    void writeZip(const std::function<void(ZipWriter&)>& fill) {
        ZipWriter zip(zipFile);
        fill(zip);
        // Extraction runs only on the finished archive, after close.
        zip.close();
    }

    void expectOldTargetAndNoStaging() {
        EXPECT_EQ(Files::readFile(target / "index.html"), "old page");
        EXPECT_EQ(Files::readFile(target / "keep.txt"), "user file");
        expectNoStaging();
    }

    void expectNoStaging() {
        // Staging leftovers are looked for in the scratch folder, the target's parent; any name
        // containing ".staging-" fails.
        for (const auto& entry : fs::directory_iterator(scratch.path())) {
            const std::string name = entry.path().filename().string();
            EXPECT_EQ(name.find(".staging-"), std::string::npos) << name;
        }
    }

    ScratchFolder scratch;
    const fs::path zipFile;
    const fs::path target;
};

unsigned modeOf(const fs::path& file) {
    // Zero-initialised, so a failed stat gives mode 0.
    struct stat info {};
    ::stat(file.c_str(), &info);
    // Masking with 07777 keeps the setuid, setgid and sticky bits along with the permissions, so a
    // setuid bit left on would show.
    return info.st_mode & 07777;
}

}  // namespace

TEST_F(ZipExtract, GoodZipOverwritesFilesCreatesFoldersAndKeepsTheRest) {
    writeZip([](ZipWriter& zip) {
        zip.addFile("index.html", "new page");
        zip.addFile("js/lib/app.js", "script");
        zip.addDirectory("empty/");
        // 04755 carries setuid; the extracted file must come out as 0755, with that bit dropped.
        zip.addFile("tools/run.sh", "#!/bin/sh\n", 04755);
        zip.addSymlink("latest.js", "js/lib/app.js");
    });

    std::string error;
    ASSERT_TRUE(Zip::extract(zipFile, target, &error)) << error;
    const fs::path fresh = scratch.path() / "new" / "app";
    // A target under a folder that does not yet exist must be created along with its parents.
    ASSERT_TRUE(Zip::extract(zipFile, fresh, &error)) << error;

    EXPECT_EQ(Files::readFile(fresh / "js" / "lib" / "app.js"), "script");
    EXPECT_EQ(Files::readFile(target / "index.html"), "new page");
    EXPECT_EQ(Files::readFile(target / "js" / "lib" / "app.js"), "script");
    // keep.txt is not in the archive and survives, so extraction merges rather than replacing the
    // folder.
    EXPECT_EQ(Files::readFile(target / "keep.txt"), "user file");
    EXPECT_TRUE(fs::is_directory(target / "empty"));
    EXPECT_EQ(modeOf(target / "index.html"), 0644u);
    EXPECT_EQ(modeOf(target / "tools" / "run.sh"), 0755u);
    EXPECT_EQ(fs::read_symlink(target / "latest.js"), "js/lib/app.js");
    expectNoStaging();
}

TEST_F(ZipExtract, ReplacesWhateverIsInTheWayWithoutFollowingLinks) {
    const fs::path outside = scratch.path() / "outside";
    ASSERT_TRUE(Files::writeAtomic(outside / "victim", "untouched"));
    // target/js becomes a link to a folder outside the target, and css a folder that the archive
    // wants as a file.
    fs::create_directory_symlink(outside, target / "js");
    ASSERT_TRUE(Files::writeAtomic(target / "css" / "old.css", "old"));
    writeZip([](ZipWriter& zip) {
        zip.addFile("js/victim", "overwritten?");
        zip.addFile("css", "now a file");
    });

    std::string error;
    ASSERT_TRUE(Zip::extract(zipFile, target, &error)) << error;

    // The link is replaced by a real folder, so the write lands inside the target and the outside
    // file stays as it was.
    EXPECT_FALSE(fs::is_symlink(target / "js"));
    EXPECT_EQ(Files::readFile(target / "js" / "victim"), "overwritten?");
    EXPECT_EQ(Files::readFile(outside / "victim"), "untouched");
    EXPECT_EQ(Files::readFile(target / "css"), "now a file");
}

TEST_F(ZipExtract, HostileEntriesFailTheWholeZipAndWriteNothingOutside) {
    const fs::path absoluteVictim = scratch.path() / "absolute-victim";
    // Some of these would stay inside the target, such as a/../x or a link a/l to ../x, yet each
    // is refused for its form alone.
    const struct {
        const char* what;
        std::function<void(ZipWriter&)> hostile;
    } cases[] = {
        {"parent", [](ZipWriter& z) { z.addFile("../x", "escaped"); }},
        {"nested parent", [](ZipWriter& z) { z.addFile("a/../../x", "escaped"); }},
        {"parent inside", [](ZipWriter& z) { z.addFile("a/../x", "dots"); }},
        {"absolute", [&](ZipWriter& z) { z.addFile(absoluteVictim.string(), "escaped"); }},
        {"backslashes", [](ZipWriter& z) { z.addFile("..\\..\\x", "escaped"); }},
        {"dot segment", [](ZipWriter& z) { z.addFile("./x", "dots"); }},
        {"empty segment", [](ZipWriter& z) { z.addFile("a//x", "odd"); }},
        {"parent folder", [](ZipWriter& z) { z.addDirectory("../x/"); }},
        {"link up", [](ZipWriter& z) { z.addSymlink("l", "../../x"); }},
        {"link absolute", [](ZipWriter& z) { z.addSymlink("l", "/etc"); }},
        {"link to itself", [](ZipWriter& z) { z.addSymlink("l", "."); }},
        {"link up inside", [](ZipWriter& z) { z.addSymlink("a/l", "../x"); }},
        {"link then write through",
         [](ZipWriter& z) {
             z.addSymlink("l", "../../x");
             z.addFile("l/y", "escaped");
         }},
        {"file over earlier link",
         [](ZipWriter& z) {
             z.addSymlink("l", "x");
             z.addFile("l", "written through?");
         }},
    };
    // Each hostile entry sits between a good entry and a trailing one, so neither the earlier
    // write nor the later one may survive the refusal.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeZip([&](ZipWriter& zip) {
            zip.addFile("index.html", "new page");
            c.hostile(zip);
            zip.addFile("after.txt", "never reached");
        });

        std::string error;
        EXPECT_FALSE(Zip::extract(zipFile, target, &error));
        EXPECT_FALSE(error.empty());

        expectOldTargetAndNoStaging();
        EXPECT_FALSE(fs::exists(target / "after.txt"));
        // symlink_status makes even a dangling link at scratch/x count as existing.
        EXPECT_FALSE(fs::exists(fs::symlink_status(scratch.path() / "x")));
        EXPECT_FALSE(fs::exists(absoluteVictim));
    }
}

// Refused from the directory alone: nothing is written, not even the entries before the bomb.
TEST_F(ZipExtract, ArchivesBeyondTheLimitsAreRefusedBeforeAnythingIsWritten) {
    // 10 << 30 claims 10,737,418,240 bytes for a single entry.
    const struct {
        const char* what;
        std::function<void(ZipWriter&)> bomb;
    } cases[] = {
        {"one entry claiming 10 GB", [](ZipWriter& z) { z.addClaimingFile("huge.bin", std::uint64_t{10} << 30); }},
        {"entries claiming more together",
         [](ZipWriter& z) {
             // Each part claims half the limit, so no single entry is too big, but the three
             // together claim 1.5 times it.
             for (int i = 0; i < 3; ++i) z.addClaimingFile("part" + std::to_string(i), Zip::kMaxUnpackedBytes / 2);
         }},
        {"100,000 tiny files",
         [](ZipWriter& z) {
             for (int i = 0; i < 100000; ++i) z.addFile("f/" + std::to_string(i), "x");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeZip([&](ZipWriter& zip) {
            zip.addFile("index.html", "new page");
            c.bomb(zip);
        });

        std::string error;
        EXPECT_FALSE(Zip::extract(zipFile, target, &error));
        EXPECT_NE(error.find("more than"), std::string::npos) << error;
        expectOldTargetAndNoStaging();
        const fs::path fresh = scratch.path() / "fresh";
        // extractInto must refuse the same archive and leave fresh with no entries; removing fresh
        // resets the next case.
        EXPECT_FALSE(Zip::extractInto(zipFile, fresh));
        EXPECT_TRUE(fs::is_empty(fresh));
        fs::remove_all(fresh);
    }
}

TEST_F(ZipExtract, TruncatedZipFailsAndLeavesTheTargetUntouched) {
    writeZip([](ZipWriter& zip) {
        zip.addFile("index.html", "new page");
        zip.addFile("big.txt", std::string(20000, 'z'));
    });
    const auto size = fs::file_size(zipFile);
    const fs::path broken = scratch.path() / "broken.zip";
    // Keeps 0, 10, half, and all but the last 10 bytes; the last cut reaches into the
    // end-of-central-directory record, which takes at least 22 bytes at the end of a zip.
    for (const std::size_t kept : {std::size_t{0}, std::size_t{10}, size / 2, size - 10}) {
        SCOPED_TRACE(kept);
        testkit::writeTruncatedCopy(zipFile, broken, kept);

        std::string error;
        EXPECT_FALSE(Zip::extract(broken, target, &error));
        EXPECT_FALSE(error.empty());
        expectOldTargetAndNoStaging();
    }
}

TEST_F(ZipExtract, CorruptDataFailsAndLeavesTheTargetUntouched) {
    std::string table;
    for (int i = 0; i < 4000; ++i) table += std::to_string(i * 7919) + ",";
    writeZip([&](ZipWriter& zip) {
        zip.addFile("index.html", "new page");
        zip.addFile("data.txt", table);
    });
    const std::string pristine = *Files::readFile(zipFile);
    // The CRC is recorded twice: 14 bytes into the local header (name at 30) and 16 bytes
    // into the central directory header (name at 46).
    const size_t localName = pristine.find("data.txt");
    // find gives the local header's copy of the name, and rfind gives the central directory's,
    // which comes after the data.
    const size_t centralName = pristine.rfind("data.txt");
    const struct {
        const char* what;
        std::vector<size_t> offsets;
    } damages[] = {
        {"compressed data", {pristine.size() / 2}},
        {"recorded checksum", {localName - 30 + 14, centralName - 46 + 16}},
    };
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.what);
        std::string broken = pristine;
        for (const size_t offset : damage.offsets) {
            // XOR with 0x5a always changes the byte; in the checksum case both copies change
            // alike, so they still agree and only checking the data against them can catch it.
            broken[offset] = static_cast<char>(broken[offset] ^ 0x5a);
        }
        ASSERT_TRUE(Files::writeAtomic(zipFile, broken));

        std::string error;
        EXPECT_FALSE(Zip::extract(zipFile, target, &error));
        EXPECT_FALSE(error.empty());
        expectOldTargetAndNoStaging();
    }
}

TEST_F(ZipExtract, MissingOrNonZipFileFails) {
    // An absent archive fails for an existing target and for a new one, and the new one is not
    // created.
    EXPECT_FALSE(Zip::extract(scratch.path() / "absent.zip", target));
    EXPECT_FALSE(Zip::extract(scratch.path() / "absent.zip", scratch.path() / "new" / "app"));
    EXPECT_FALSE(fs::exists(scratch.path() / "new" / "app"));
    ASSERT_TRUE(Files::writeAtomic(zipFile, "this is not a zip"));
    EXPECT_FALSE(Zip::extract(zipFile, target));
    expectOldTargetAndNoStaging();
}

TEST_F(ZipExtract, ExtractIntoWantsAFreshFolder) {
    writeZip([](ZipWriter& zip) { zip.addFile("index.html", "new page"); });
    const fs::path fresh = scratch.path() / "fresh";

    std::string error;
    ASSERT_TRUE(Zip::extractInto(zipFile, fresh, &error)) << error;
    EXPECT_EQ(Files::readFile(fresh / "index.html"), "new page");

    // An existing folder is refused, and its contents are left as they were.
    EXPECT_FALSE(Zip::extractInto(zipFile, target, &error));
    EXPECT_EQ(Files::readFile(target / "index.html"), "old page");
}
