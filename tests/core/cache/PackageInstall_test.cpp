/*
 * Tests PackageInstall on an InstallFixture with a data folder, a web folder, a bundle and a
 * staged pending update made of newbundle.zip and newappconfig.xml. installPackage takes a Prepare
 * callback that sees the staged folder before it goes live. The tests cover replacing the package,
 * which user folders are carried over, which zip layouts are moved up and which packages are
 * refused. They also cover the script-library install, the package download with its idle limit,
 * and recovery after a kill or a failed roll-back. After recoverInterruptedInstall, the web folder
 * must be back to its exact earlier tree and expectNoInstallLeftovers must hold.
 */
#include "core/cache/PackageInstall.h"

#include "core/config/AppConfig.h"
#include "testkit/OffMainThread.h"
#include "testkit/InstallFixture.h"
#include "testkit/LoopbackServer.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <functional>
#include <vector>

using namespace installtest;

namespace {

// A Prepare callback that does nothing and lets the install go live.
bool completes(const fs::path&) {
    return true;
}

class PackageInstallTest : public InstallFixture {
protected:
    // installPackage runs on the calling thread here, unlike the library install and the download
    // helpers below.
    bool install(const PackageInstall::Prepare& prepare = completes) {
        return PackageInstall::installPackage(data, web, prepare);
    }
};

TEST_F(PackageInstallTest, NewPackageReplacesTheOldOneAndPreservedFoldersSurvive) {
    installRunningApp();
    put(web / "_vantoro" / "vantoro.js", "old library");
    stagePendingUpdate({{"index.html", "new page"},
                        {"js/app.js", "new script"},
                        {"_pictures/shipped.jpg", "from the package"},
                        {"_recordings/demo.caf", "shipped recording"}});

    // The user's folders (_mediacache and _pictures) come through from the old web folder and win
    // over the package's copies. The package's _recordings is kept, old files such as old.js go,
    // and _vantoro is not carried over.
    ASSERT_TRUE(install());

    EXPECT_EQ(read(web / "index.html"), "new page");
    EXPECT_EQ(read(web / "js" / "app.js"), "new script");
    EXPECT_FALSE(present(web / "old.js")) << "files of the old package must go";
    EXPECT_FALSE(present(web / "_vantoro")) << "the library is rebuilt, not kept";
    EXPECT_EQ(read(web / "_mediacache" / "track.mp3"), "cached track");
    EXPECT_EQ(read(web / "_pictures" / "photo.jpg"), "user photo");
    EXPECT_FALSE(present(web / "_pictures" / "shipped.jpg")) << "the user's folder wins over the package's";
    EXPECT_EQ(read(web / "_recordings" / "demo.caf"), "shipped recording");

    // The staged configuration replaces appconfig.xml, and both pending files are used up.
    EXPECT_EQ(read(data / "appconfig.xml"), "next config");
    EXPECT_FALSE(present(data / "newappconfig.xml"));
    EXPECT_FALSE(present(data / "newbundle.zip"));
    expectNoInstallLeftovers();
}

TEST_F(PackageInstallTest, FirstInstallCreatesTheWebFolderExcludedFromBackups) {
    stagePendingUpdate({{"index.html", "first page"}});

    ASSERT_TRUE(install());

    EXPECT_EQ(read(web / "index.html"), "first page");
    char mark = 0;
    // Reads the one-byte extended attribute that marks the web folder as excluded from backups; it
    // must be 1. File systems without user attributes report ENOTSUP, and the test is skipped
    // there.
    const ssize_t size = ::getxattr(web.c_str(), "user.com.apple.MobileBackup", &mark, sizeof mark);
    if (size < 0 && errno == ENOTSUP) GTEST_SKIP() << "this file system keeps no user attributes";
    EXPECT_EQ(size, 1);
    EXPECT_EQ(mark, 1);
}

TEST_F(PackageInstallTest, PrepareSeesTheStagedFolderWithPreservedDataBeforeItGoesLive) {
    installRunningApp();
    stagePendingUpdate({{"index.html", "new page"}});
    bool sawStaged = false;

    ASSERT_TRUE(install([&](const fs::path& staged) {
        // The staged path is not the web folder and already holds the carried user files, while
        // the old page is still being served. What Prepare writes into staged goes live with it.
        sawStaged = staged != web && present(staged / "_pictures" / "photo.jpg");
        EXPECT_EQ(read(web / "index.html"), "old page") << "still serving the old package";
        put(staged / "_vantoro" / "vantoro.js", "library");
        return true;
    }));

    EXPECT_TRUE(sawStaged);
    EXPECT_EQ(read(web / "_vantoro" / "vantoro.js"), "library");
}

TEST_F(PackageInstallTest, FailedPreparationLeavesEverythingAsItWas) {
    installRunningApp();
    stagePendingUpdate({{"index.html", "new page"}});

    // Prepare returning false must roll everything back and log the failure.
    EXPECT_FALSE(install([](const fs::path&) { return false; }));

    expectRunningAppUntouched();
    EXPECT_TRUE(log.contains("could not be completed"));
}

TEST_F(PackageInstallTest, WithoutTheWholePendingUpdateNothingChanges) {
    installRunningApp();
    stagePendingUpdate({{"index.html", "new page"}});
    // Without newappconfig.xml the pending update is incomplete. The install refuses and leaves
    // newbundle.zip where it is.
    fs::remove(data / "newappconfig.xml");

    EXPECT_FALSE(install());

    EXPECT_EQ(read(web / "index.html"), "old page");
    EXPECT_TRUE(present(data / "newbundle.zip"));
}

// How a package is laid out, made by both zip makers.
struct Layout {
    const char* name;
    Files files;
    bool installs;
    Files kept;  // besides "index.html" and "css/site.css"
};

const std::vector<Layout> kLayouts = {
    {"TopLevelIndex", {{"index.html", "new page"}, {"css/site.css", "css"}}, true, {}},
    {"SingleTopFolder", {{"myapp/index.html", "new page"}, {"myapp/css/site.css", "css"}}, true, {}},
    {"SingleTopFolderBesideMacMetadata",
     {{"myapp/index.html", "new page"}, {"myapp/css/site.css", "css"}, {"__MACOSX/myapp/._index.html", "rsrc"}},
     true,
     {{"__MACOSX/myapp/._index.html", "rsrc"}}},
    {"SingleTopFolderBesideItsLibraryAndAdCache",
     {{"myapp/index.html", "new page"},
      {"myapp/css/site.css", "css"},
      {"_vantoro/splash.png", "splash"},
      {"_adcache/banner.png", "banner"}},
     true,
     {{"_vantoro/splash.png", "splash"}, {"_adcache/banner.png", "banner"}}},
    {"SingleTopFolderHoldingAFolderOfItsName",
     {{"myapp/index.html", "new page"}, {"myapp/css/site.css", "css"}, {"myapp/myapp/deep.txt", "deep"}},
     true,
     {{"myapp/deep.txt", "deep"}}},
    {"SingleTopFolderBesideALibraryThatWins",
     {{"myapp/index.html", "new page"},
      {"myapp/css/site.css", "css"},
      {"myapp/_vantoro/splash.png", "inside"},
      {"_vantoro/splash.png", "beside"}},
     true,
     {{"_vantoro/splash.png", "beside"}}},
    {"TwoTopFolders", {{"one/index.html", "new page"}, {"two/index.html", "other"}}, false, {}},
    {"SingleFolderWithoutIndex", {{"myapp/home.html", "page"}}, false, {}},
    {"NoIndexAnywhere", {{"readme.txt", "no page"}}, false, {}},
};

// Makes gtest print the layout's name in failure messages instead of its bytes.
void PrintTo(const Layout& layout, std::ostream* out) {
    *out << layout.name;
}

// The files with every folder above them, as treeOf lists them.
Files withFolders(const Files& files) {
    // For example, "a/b/c.txt" also adds "a/b" and "a" as "<folder>" entries, matching how treeOf
    // lists folders.
    Files tree = files;
    for (const auto& [name, contents] : files) {
        for (fs::path folder = fs::path(name).parent_path(); !folder.empty(); folder = folder.parent_path()) {
            tree[folder.string()] = "<folder>";
        }
    }
    return tree;
}

class PackageLayout : public PackageInstallTest,
                      public ::testing::WithParamInterface<std::tuple<Layout, ZipMaker>> {};

TEST_P(PackageLayout, InstallsOnlyWithIndexAtTheTopOrInOneTopFolder) {
    // Each layout is tried with both zip makers.
    const auto& [layout, maker] = GetParam();
    installRunningApp();
    stagePendingUpdate(layout.files, maker);

    const bool installed = install();

    EXPECT_EQ(installed, layout.installs);
    if (layout.installs) {
        Files expected = {{"index.html", "new page"},
                          {"css/site.css", "css"},
                          {"_mediacache/track.mp3", "cached track"},
                          {"_pictures/photo.jpg", "user photo"}};
        expected.insert(layout.kept.begin(), layout.kept.end());
        EXPECT_EQ(treeOf(web), withFolders(expected));
    } else {
        EXPECT_TRUE(log.contains("missing index.html -- can't be moved up"));
        expectRunningAppUntouched();
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, PackageLayout,
                         ::testing::Combine(::testing::ValuesIn(kLayouts),
                                            ::testing::Values(ZipMaker::minizip, ZipMaker::infoZip)),
                         [](const auto& info) {
                             // Test names such as "TopLevelIndex_" followed by the maker's name.
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    makerName(std::get<1>(info.param));
                         });

// Packages that must never get near the running application.
struct BadPackage {
    const char* name;
    std::function<void(const fs::path& zip)> write;
};

void writeEntries(const fs::path& zip, const Files& files) {
    testkit::ZipWriter writer(zip);
    for (const auto& [name, contents] : files) writer.addFile(name, contents);
    writer.close();
}

const std::vector<BadPackage> kBadPackages = {
    {"NotAZip", [](const fs::path& zip) { put(zip, "this is no zip at all"); }},
    {"CutShort",
     [](const fs::path& zip) {
         const fs::path whole = zip.parent_path() / "whole.zip";
         writeEntries(whole, {{"index.html", noise(50000)}, {"app.js", "script"}});
         // The package is written whole first and then copied cut off at 20000 bytes, so the
         // archive it leaves is incomplete.
         testkit::writeTruncatedCopy(whole, zip, 20000);
         fs::remove(whole);
     }},
    {"EntryClimbingOut", [](const fs::path& zip) { writeEntries(zip, {{"index.html", "p"}, {"../../evil.txt", "x"}}); }},
    {"AbsoluteEntry", [](const fs::path& zip) { writeEntries(zip, {{"index.html", "p"}, {"/tmp/evil-abs.txt", "x"}}); }},
    {"SymlinkOut",
     [](const fs::path& zip) {
         testkit::ZipWriter writer(zip);
         writer.addFile("index.html", "p");
         writer.addSymlink("_pictures", "../../../../outside");
         writer.close();
     }},
    {"EntryClaimingTenGigabytes",
     [](const fs::path& zip) {
         testkit::ZipWriter writer(zip);
         writer.addFile("index.html", "p");
         writer.addClaimingFile("movie.bin", std::uint64_t{10} << 30);
         writer.close();
     }},
    {"HundredThousandTinyFiles",
     [](const fs::path& zip) {
         testkit::ZipWriter writer(zip);
         writer.addFile("index.html", "p");
         for (int i = 0; i < 100000; ++i) writer.addFile("many/" + std::to_string(i), "x");
         writer.close();
     }},
};

class BadPackageTest : public PackageInstallTest, public ::testing::WithParamInterface<BadPackage> {};

TEST_P(BadPackageTest, FailsWithALogLineAndTheOldApplicationStillServes) {
    installRunningApp();
    stagePendingUpdate({{"index.html", "placeholder"}});
    // A valid pending update is staged first so that newappconfig.xml is present and only the zip
    // is at fault.
    GetParam().write(data / "newbundle.zip");

    EXPECT_FALSE(install());

    EXPECT_TRUE(log.contains("install: cannot unpack")) << ::testing::PrintToString(log.lines());
    expectRunningAppUntouched();
    // Nothing from the package may land in the documents or root folders.
    EXPECT_FALSE(present(docs.documents() / "evil.txt"));
    EXPECT_FALSE(present(docs.root() / "evil.txt"));
}

INSTANTIATE_TEST_SUITE_P(Bad, BadPackageTest, ::testing::ValuesIn(kBadPackages),
                         [](const auto& info) { return std::string(info.param.name); });

// The script library, plugins and images that complete every install.
class LibraryInstallTest : public InstallFixture {
protected:
    bool installLibrary() {
        // The library install may fetch the script from the server, so it runs off the main
        // thread.
        return testkit::offMainThread([&] { return PackageInstall::installLibrary(config, web, data); });
    }

    AppConfig config;
    testkit::LoopbackServer server;
};

struct LibrarySource {
    const char* name;
    bool bundledJavascript;
    const char* path;  // on the server; nullptr: no script address in the configuration
    testkit::CannedReply reply;
    const char* expected;
};

class PageLibrarySource : public LibraryInstallTest, public ::testing::WithParamInterface<LibrarySource> {};

TEST_P(PageLibrarySource, ComesFromTheServerOnlyWhenAllowedAndAnswered) {
    const LibrarySource& source = GetParam();
    writeBundle({{"BundledJavascript", source.bundledJavascript}});
    server.reply("/lib/vantoro.js", source.reply);
    // jsURL is set only for sources with a path, so "NoAddress" leaves the configuration without a
    // script address.
    if (source.path) config.jsURL = server.url(source.path);

    ASSERT_TRUE(installLibrary());

    EXPECT_EQ(read(web / "_vantoro" / "vantoro.js"), source.expected);
    if (source.bundledJavascript) {
        EXPECT_TRUE(server.requests().empty()) << "a bundled library fetches nothing";
    }
}

// The server copy is used only when the bundle's flag allows it and the request returns a
// non-empty body with status 200. An unanswered path, status 500, a dropped connection, an empty
// body or no address all fall back to the bundled library.
INSTANTIATE_TEST_SUITE_P(
    Sources, PageLibrarySource,
    ::testing::Values(
        LibrarySource{"BundledWinsOverTheAddress", true, "/lib/vantoro.js", testkit::CannedReply(200, "server library"),
                      "bundled library"},
        LibrarySource{"ServerCopy", false, "/lib/vantoro.js", testkit::CannedReply(200, "server library"),
                      "server library"},
        LibrarySource{"NotFoundFallsBackToBundle", false, "/missing.js", testkit::CannedReply(), "bundled library"},
        LibrarySource{"ErrorStatusFallsBackToBundle", false, "/lib/vantoro.js",
                      testkit::CannedReply(500, "<html>server error</html>"), "bundled library"},
        LibrarySource{"DroppedFallsBackToBundle", false, "/lib/vantoro.js",
                      testkit::CannedReply(200, std::string(4096, 'j')).droppingAfter(100), "bundled library"},
        LibrarySource{"EmptyFallsBackToBundle", false, "/lib/vantoro.js", testkit::CannedReply(200, ""),
                      "bundled library"},
        LibrarySource{"NoAddress", false, nullptr, testkit::CannedReply(), "bundled library"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LibraryInstallTest, FailedFetchIsLogged) {
    config.jsURL = server.url("/nothing.js");
    ASSERT_TRUE(installLibrary());
    EXPECT_TRUE(log.contains("unable to retrieve vantoro.js from server config"));
}

TEST_F(LibraryInstallTest, CopiesExtraScriptsPluginsAndLoadingImage) {
    // Stale copies already in place must be replaced by the bundle's files.
    put(web / "_vantoro" / "extra.js", "stale");
    put(web / "lib" / "plugins" / "box" / "box.js", "stale plugin");

    ASSERT_TRUE(installLibrary());

    EXPECT_EQ(read(web / "_vantoro" / "extra.js"), "extra script");
    EXPECT_EQ(read(web / "_vantoro" / "ad_loading.gif"), "GIF89a");
    EXPECT_EQ(read(web / "lib" / "plugins" / "README"), "plugins");
    EXPECT_EQ(read(web / "lib" / "plugins" / "box" / "box.js"), "box plugin");
    EXPECT_FALSE(present(web / "_payments")) << "no payments, no merchant icon";
}

TEST_F(LibraryInstallTest, MissingResourcesFailWithTheirLogLines) {
    // Removing a resource from the bundle makes the install fail and logs its own line. The second
    // check runs with extra.js still missing.
    fs::remove(bundle / "extra.js");
    EXPECT_FALSE(installLibrary());
    EXPECT_TRUE(log.contains("Unable to move file 'extra.js'"));

    fs::remove(bundle / "vantoro_iphone.js");
    EXPECT_FALSE(installLibrary());
    EXPECT_TRUE(log.contains("Unable to move file: "));
}

TEST_F(LibraryInstallTest, PaymentsGetTheMerchantIconKeepingOneAlreadyDownloaded) {
    // With payments on, the bundle's Icon-72.png becomes data/merchant.png and is copied into
    // _payments. A merchant.png already in data is used in its place. With neither present, the
    // install fails.
    config.hasPayments = true;
    ASSERT_TRUE(installLibrary());
    EXPECT_EQ(read(data / "merchant.png"), "icon");
    EXPECT_EQ(read(web / "_payments" / "merchant.png"), "icon");

    put(data / "merchant.png", "downloaded icon");
    ASSERT_TRUE(installLibrary());
    EXPECT_EQ(read(web / "_payments" / "merchant.png"), "downloaded icon");

    fs::remove(data / "merchant.png");
    fs::remove(bundle / "Icon-72.png");
    EXPECT_FALSE(installLibrary());
    EXPECT_TRUE(log.contains("Unable to move file 'Icon-72.png'"));
}

// Prepare puts a file named _pictures into the web folder and fails. The roll-back then cannot
// move the carried folder back and logs that. Recovery leaves that file alone while it is there.
// Once it is removed, recovery moves the folder back from staging, bringing the tree back to what
// it was.
TEST_F(PackageInstallTest, RollBackThatCannotPutAFolderBackLeavesItForTheRecovery) {
    installRunningApp();
    const Files before = treeOf(web);
    stagePendingUpdate({{"index.html", "new page"}});

    // Something takes the place of a carried folder before the roll-back.
    EXPECT_FALSE(install([&](const fs::path&) {
        put(web / "_pictures", "in the way");
        return false;
    }));
    EXPECT_TRUE(log.contains("could not restore '_pictures'"));

    PackageInstall::recoverInterruptedInstall(data, web);
    EXPECT_EQ(read(web / "_pictures"), "in the way") << "nothing is put over what is there";
    fs::remove(web / "_pictures");
    PackageInstall::recoverInterruptedInstall(data, web);
    EXPECT_EQ(treeOf(web), before) << "the user's folder waited in the staging folder";
    expectNoInstallLeftovers();
}

// The staging folders an install left in the data folder.
std::vector<fs::path> stagingFolders(const fs::path& data) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(data)) {
        if (entry.path().filename().string().rfind(".install-", 0) == 0) found.push_back(entry.path());
    }
    return found;
}

// Ends the process on the spot, as a kill from outside would: no unwinding, no clean-up.
void killSelf(int) {
    ::kill(::getpid(), SIGKILL);
}

// Where a real process is killed in the middle of an install.
struct KillPoint {
    const char* name;
    std::function<void(const fs::path& zip)> writePackage;
    std::function<bool(const fs::path& data, const fs::path& web)> installUntilKilled;
    const char* leftInStaging;  // what the kill must have left behind, to show the test got there
};

// The package ships "_adcache", which the running application does not have, and
// "_pictures", which it has; its large entry goes past the file size limit, and the process
// dies while writing it.
void writeAdPackage(const fs::path& zip) {
    testkit::ZipWriter writer(zip);
    writer.addFile("_adcache/banner.png", "shipped banner");
    writer.addFile("_pictures/shipped.jpg", "shipped picture");
    // A 4 MiB entry, past the 1 MiB file size limit set below. It comes after the two small
    // entries, so they are already extracted when the process dies.
    writer.addFile("big.bin", noise(4 << 20));
    writer.addFile("index.html", "new page");
    writer.close();
}

const std::vector<KillPoint> kKillPoints = {
    {"DuringExtraction", writeAdPackage,
     [](const fs::path& data, const fs::path& web) {
         // Inside EXPECT_EXIT's child process, files may not grow past 1 MiB. Going past that
         // raises SIGXFSZ, whose handler kills the process with SIGKILL.
         const rlimit limit{1 << 20, 1 << 20};
         ::setrlimit(RLIMIT_FSIZE, &limit);
         ::signal(SIGXFSZ, killSelf);
         return PackageInstall::installPackage(data, web, completes);
     },
     "package/_adcache/banner.png"},
    {"AfterCarryingTheUsersFolders", writeAdPackage,
     [](const fs::path& data, const fs::path& web) {
         // The second kill point dies inside Prepare, after the user's folders have been carried
         // into the staging package.
         return PackageInstall::installPackage(data, web, [](const fs::path&) {
             killSelf(0);
             return true;
         });
     },
     "package/_pictures/photo.jpg"},
};

void PrintTo(const KillPoint& point, std::ostream* out) {
    *out << point.name;
}

class KilledInstallTest : public PackageInstallTest, public ::testing::WithParamInterface<KillPoint> {};

TEST_P(KilledInstallTest, RecoversToTheOldApplicationExactlyAndTheNextInstallKeepsTheUsersFiles) {
    const KillPoint& point = GetParam();
    installRunningApp();
    const Files before = treeOf(web);
    stagePendingUpdate({});
    point.writePackage(data / "newbundle.zip");

    // The install runs in a child process that must die by SIGKILL and leave exactly one staging
    // folder. That folder must hold the kill point's file, which shows the kill happened where it
    // was meant to.
    EXPECT_EXIT(point.installUntilKilled(data, web), ::testing::KilledBySignal(SIGKILL), "");
    const auto left = stagingFolders(data);
    ASSERT_EQ(left.size(), 1u);
    ASSERT_TRUE(present(left[0] / point.leftInStaging)) << "killed elsewhere than meant";

    PackageInstall::recoverInterruptedInstall(data, web);
    EXPECT_EQ(treeOf(web), before);
    expectNoInstallLeftovers();
    // Recovery keeps the pending update, so the next install can go ahead and must still carry the
    // user's files.
    EXPECT_TRUE(AppCache::hasPendingUpdate(data));

    ASSERT_TRUE(install());
    EXPECT_EQ(read(web / "index.html"), "new page");
    EXPECT_EQ(read(web / "_adcache" / "banner.png"), "shipped banner");
    EXPECT_EQ(read(web / "_pictures" / "photo.jpg"), "user photo");
    EXPECT_FALSE(present(web / "_pictures" / "shipped.jpg"));
    EXPECT_EQ(read(web / "_mediacache" / "track.mp3"), "cached track");
}

INSTANTIATE_TEST_SUITE_P(KilledAt, KilledInstallTest, ::testing::ValuesIn(kKillPoints),
                         [](const auto& info) { return std::string(info.param.name); });

// States a kill between two renames leaves, where no hook can stop a real process.
struct InterruptedSwap {
    const char* name;
    bool swapped;  // killed after the swap, before the configuration was switched
};

void PrintTo(const InterruptedSwap& state, std::ostream* out) {
    *out << state.name;
}

class InterruptedSwapTest : public PackageInstallTest, public ::testing::WithParamInterface<InterruptedSwap> {};

TEST_P(InterruptedSwapTest, TheRunningFolderAndTheCarriedFoldersComeBack) {
    const bool swapped = GetParam().swapped;
    const fs::path staging = data / ".install-a1b2c3";
    put(staging / "carried", "_mediacache\n_pictures\n");
    const fs::path newPackage = swapped ? web : staging / "package";
    put(newPackage / "index.html", "new page");
    put(newPackage / "_mediacache" / "track.mp3", "cached track");
    put(newPackage / "_pictures" / "photo.jpg", "user photo");
    put(newPackage / "_adcache" / "banner.png", "shipped banner");
    put(staging / "previous" / "index.html", "old page");

    PackageInstall::recoverInterruptedInstall(data, web);

    // Recovery keeps the new package only when the swap had happened. In both cases the carried
    // folders come back into the web folder.
    EXPECT_EQ(read(web / "index.html"), swapped ? "new page" : "old page");
    EXPECT_EQ(present(web / "_adcache"), swapped) << "only what was carried comes back";
    EXPECT_EQ(read(web / "_mediacache" / "track.mp3"), "cached track");
    EXPECT_EQ(read(web / "_pictures" / "photo.jpg"), "user photo");
    expectNoInstallLeftovers();
}

INSTANTIATE_TEST_SUITE_P(KilledAt, InterruptedSwapTest,
                         ::testing::Values(InterruptedSwap{"WithTheOldFolderAside", false},
                                           InterruptedSwap{"AfterTheSwap", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

using namespace std::chrono_literals;
using testkit::CannedReply;

// The package download, with an idle limit of 1 s standing for the real 20 s one.
class PackageDownloadTest : public InstallFixture {
protected:
    bool downloadPackage(const std::string& path) {
        return testkit::offMainThread(
            [&] { return PackageInstall::downloadToFile(server.url(path), data / "newbundle.zip", 1); });
    }

    testkit::LoopbackServer server;
};

TEST_F(PackageDownloadTest, APackageArrivingSteadilyInstallsHoweverLongItTakes) {
    installRunningApp();
    const fs::path served = docs.root() / "served.zip";
    writeZip(served, {{"index.html", "new page"}, {"media/clip.bin", noise(4000)}}, ZipMaker::minizip, docs.root());
    const std::string package = read(served);
    // Eight pieces 300 ms apart: more than twice the idle limit in all, never idle that long.
    server.reply("/package.zip", CannedReply(200, package).inPieces(package.size() / 8 + 1, 300ms));
    // The configuration is put in place by hand so that the downloaded zip makes a complete
    // pending update.
    put(data / "newappconfig.xml", "next config");

    ASSERT_TRUE(downloadPackage("/package.zip"));
    ASSERT_TRUE(PackageInstall::installPackage(data, web, completes));

    EXPECT_EQ(read(web / "index.html"), "new page");
}

TEST_F(PackageDownloadTest, AFailedDownloadKeepsThePendingUpdateWhole) {
    installRunningApp();
    stagePendingUpdate({{"index.html", "pending page"}});
    const std::string pending = read(data / "newbundle.zip");
    const std::string next = noise(20000, 7);
    // The stalled reply stays open, sending nothing, past the 1 s idle limit after 5000 bytes; the
    // dropped reply closes at that point. Those two, an empty body, status 500 and an unanswered
    // path must each fail, log a line and keep the earlier newbundle.zip byte for byte, so the
    // pending page still installs.
    server.reply("/stalled.zip", CannedReply(200, next).stallingAfter(5000));
    server.reply("/dropped.zip", CannedReply(200, next).droppingAfter(5000));
    server.reply("/empty.zip", CannedReply(200, ""));
    server.reply("/error.zip", CannedReply(500, "server error page"));

    for (const char* path : {"/stalled.zip", "/dropped.zip", "/empty.zip", "/error.zip", "/missing.zip"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(downloadPackage(path));
        EXPECT_EQ(read(data / "newbundle.zip"), pending);
        EXPECT_TRUE(log.contains("download of"));
    }
    ASSERT_TRUE(PackageInstall::installPackage(data, web, completes));
    EXPECT_EQ(read(web / "index.html"), "pending page");
}

}  // namespace
