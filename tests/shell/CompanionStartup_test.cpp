// The companion browser's start-up on the headless view layer and the run loop's virtual clock:
// what it installs, what it prepares for its bookmarks, and what it leaves to its own screens.
#include "core/app/LaunchOptions.h"
#include "core/bridge/LocalAddress.h"
#include "core/bridge/VantoroWebView.h"
#include "core/companion/BookmarkConfig.h"
#include "core/companion/BookmarkSaving.h"
#include "core/config/AppDefaultsKey.h"
#include "core/views/CompanionShell.h"
#include "core/views/VantoroViewController.h"
#include "platform/io/Files.h"
#include "platform/io/UserDefaults.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Threads.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Window.h"
#include "platform/web/HeadlessWebEngine.h"
#include "shell/AppDelegate.h"
#include "shell/ShippedBundle.h"
#include "testkit/FileSizeLimit.h"
#include "testkit/LogCapture.h"
#include "testkit/LoopbackServer.h"
#include "testkit/TempDocuments.h"
#include "testkit/ReleaseGate.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using platform::RunLoop;
using tolbin::test::ShippedBundle;

namespace {

const std::string kDemoIcon = "\x89PNG\r\n\x1a\n demo icon";

class CompanionStartupTest : public ::testing::Test {
protected:
    CompanionStartupTest() {
        services.reply("/icons/demo.png", testkit::CannedReply(200, kDemoIcon, "image/png"));
        bundle.write(1, "shipped");
        writeShippedList(4, "Demo");
    }

    void TearDown() override {
        EXPECT_TRUE(platform::Threads::joinAll(60));
        RunLoop::useVirtualClock(false);
        setLocalServerPort(58888);
    }

    // A comment padding the list's start makes it longer than it need be.
    void writeShippedList(int sequence, const std::string& name, std::size_t padding = 0) {
        const std::string comment = padding ? "<!-- " + std::string(padding, 'x') + " -->" : "";
        ASSERT_TRUE(platform::Files::writeAtomic(
            bundleFolder() / "bookmarks.xml",
            "<bookmarks sequence=\"" + std::to_string(sequence) + "\">" + comment + "<bookmark name=\"" + name +
                "\" appname=\"demo.test\" relname=\"1.0\" url=\"http://localhost/demo.test/1.0/index.html\" image=\"" +
                services.url("/icons/demo.png") + "\"/></bookmarks>"));
    }

    // Launches on the virtual clock and waits until the start-up's workers are done and the
    // main thread has run what they handed it.
    void launch(AppDelegate& delegate, bool companion = true) {
        setLocalServerPort(0);
        RunLoop::useVirtualClock(true);
        delegate.isWebContainer = companion;
        ASSERT_TRUE(delegate.applicationDidFinishLaunchingWithOptions({}));
        RunLoop::advance(0);
        ASSERT_TRUE(delegate.httpServer != nullptr) << "the start-up never ran";
        ASSERT_TRUE(platform::Threads::joinAll(60));
        bool drained = false;
        RunLoop::post([&drained] { drained = true; });
        ASSERT_TRUE(RunLoop::pumpUntilRealTime([&drained] { return drained; }, 60));
    }

    // The icon host holds its replies, and so the start-up worker, until `release` opens; the launch
    // returns once the worker asks for the icon.
    void launchHoldingIcons(AppDelegate& delegate, const testkit::ReleaseGate& release) {
        services.handle("/icons/demo.png", [release](const testkit::ReceivedRequest&, testkit::CannedReply& reply) {
            release.wait();
            reply = testkit::CannedReply(200, kDemoIcon, "image/png");
        });
        delegate.isWebContainer = true;
        setLocalServerPort(0);
        RunLoop::useVirtualClock(true);
        ASSERT_TRUE(delegate.applicationDidFinishLaunchingWithOptions({}));
        RunLoop::advance(0);
        ASSERT_TRUE(RunLoop::pumpUntilRealTime([&] { return services.requests().size() > 0; }, 60));
    }

    fs::path bundleFolder() const { return documents.root() / "bundle"; }
    fs::path docs() const { return documents.documents(); }
    fs::path archive() const { return docs() / "bookmarks.dat"; }
    std::string read(const fs::path& file) const { return platform::Files::readFile(file).value_or("<missing>"); }

    testkit::TempDocuments documents;
    testkit::LoopbackServer services;
    ShippedBundle bundle{bundleFolder(), services};
};

TEST_F(CompanionStartupTest, StartsWithoutSplashInPortraitInstallsAndPreparesTheBookmarks) {
    AppDelegate delegate;
    launch(delegate);

    EXPECT_EQ(delegate.splashController, nullptr);
    EXPECT_EQ(delegate.window->rootViewController(), delegate.viewController) << "no splash screen came first";
    EXPECT_EQ(delegate.window->width(), 320) << "the width the shell is drawn for";
    EXPECT_EQ(delegate.viewController->fixedOrientation, "portrait");
    EXPECT_FALSE(delegate.viewController->shouldAutorotate());
    EXPECT_FALSE(delegate.bStartup.load());

    // The shipped application and the payments application are installed and recorded.
    EXPECT_TRUE(fs::exists(docs() / "VantoroCache" / "demo.test" / "1.0" / "shipped-only.txt"));
    EXPECT_TRUE(fs::exists(docs() / "VantoroCache" / "tapzen.app" / "3.4.0" / "index.html"));
    EXPECT_TRUE(fs::exists(docs() / "tapzen.app" / "3.4.0" / "appconfig.xml"));
    EXPECT_EQ(delegate.appName, "demo.test");

    // The update worker checked for updates, but ran nothing in the web view.
    const auto requests = services.requests();
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(),
                            [](const auto& request) { return request.path == "/config/demo.test"; }));
    EXPECT_TRUE(delegate.webView()->headless()->loadedURLs().empty());

    // The shipped list, its icons, its archive and its sequence.
    const auto bookmarks = delegate.bookmarks();
    ASSERT_EQ(bookmarks.size(), 1u);
    EXPECT_EQ(bookmarks[0]->name, "Demo");
    EXPECT_TRUE(bookmarks[0]->isFeatured);
    ASSERT_NE(bookmarks[0]->appconfig, nullptr) << "the installed application's configuration is attached";
    EXPECT_EQ(bookmarks[0]->appconfig->appName, "demo.test");
    EXPECT_EQ(read(docs() / "demo.test" / "1.0" / "merchant.png"), kDemoIcon);
    EXPECT_EQ(read(docs() / "VantoroCache" / "demo.test" / "1.0" / "_payments" / "merchant.png"), kDemoIcon);
    EXPECT_TRUE(fs::exists(archive()));
    EXPECT_FALSE(fs::exists(docs() / "bookmarks.xml")) << "the copy is gone once parsed";
    EXPECT_EQ(delegate.bookSequence, 4);
    EXPECT_EQ(platform::UserDefaults::standard().integerForKey(AppDefaultsKey::bookSequence), 4);
}

TEST_F(CompanionStartupTest, ASecondStartReadsTheArchiveNotTheShippedList) {
    {
        AppDelegate delegate;
        launch(delegate);
    }
    writeShippedList(9, "Renamed");
    AppDelegate delegate;
    launch(delegate);

    const auto bookmarks = delegate.bookmarks();
    ASSERT_EQ(bookmarks.size(), 1u);
    EXPECT_EQ(bookmarks[0]->name, "Demo");
    EXPECT_EQ(delegate.bookSequence, 4);
    EXPECT_EQ(platform::UserDefaults::standard().integerForKey(AppDefaultsKey::bookSequence), 4);
}

TEST_F(CompanionStartupTest, ADamagedArchiveIsSetAsideAndTheShippedListReadAgain) {
    ASSERT_TRUE(platform::Files::writeAtomic(archive(), "{\"$class\":\"Bookmarks\",\"root\":"));
    AppDelegate delegate;
    launch(delegate);

    ASSERT_EQ(delegate.bookmarks().size(), 1u);
    bool keptAside = false;
    for (const auto& entry : fs::directory_iterator(docs())) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("bookmarks.dat.corrupt-")) keptAside = read(entry.path()) == "{\"$class\":\"Bookmarks\",\"root\":";
    }
    EXPECT_TRUE(keptAside) << "the damaged archive was not kept for inspection";
}

TEST_F(CompanionStartupTest, ADownloadedUpdateIsInstalledAtOnceWithoutAsking) {
    // Type 1 would tell the user with an alert first; the companion browser asks no one.
    services.reply("/config/demo.test",
                   testkit::CannedReply(200, bundle.appConfig(ShippedBundle::kApp, ShippedBundle::kRel, 2, 1)));
    const fs::path zip = documents.root() / "update.zip";
    bundle.writePackage(zip, "updated");
    services.reply("/packages/demo.test.zip", testkit::CannedReply(200, read(zip), "application/zip"));

    AppDelegate delegate;
    launch(delegate);

    EXPECT_TRUE(fs::exists(docs() / "VantoroCache" / "demo.test" / "1.0" / "updated-only.txt"));
    EXPECT_TRUE(platform::ui::AlertView::visibleAlerts().empty());
    EXPECT_TRUE(delegate.webView()->headless()->loadedURLs().empty());
}

TEST_F(CompanionStartupTest, AnApplicationToInstallFirstShowsTheSplashScreenUntilTheWorkerIsDone) {
    // The icon host holds the start-up worker until the splash screen has been seen.
    const testkit::ReleaseGate seen;
    AppDelegate delegate;
    delegate.isOrvineInstall = true;
    launchHoldingIcons(delegate, seen);
    EXPECT_NE(delegate.window->rootViewController(), delegate.viewController) << "the splash screen is in front";
    EXPECT_NE(delegate.splashController, nullptr);
    seen.open();

    ASSERT_TRUE(platform::Threads::joinAll(60));
    ASSERT_TRUE(RunLoop::pumpUntilRealTime([&] { return delegate.splashController == nullptr; }, 60));
    EXPECT_EQ(delegate.window->rootViewController(), delegate.viewController);
}

// No splash screen covers the first start: the star works while the icon host holds the worker.
TEST_F(CompanionStartupTest, AFavouriteStarredWhileTheFirstStartWaitsOnTheIconHostJoinsTheShippedList) {
    const testkit::ReleaseGate starred;
    AppDelegate delegate;
    launchHoldingIcons(delegate, starred);
    ASSERT_NE(delegate.viewController->companionShell(), nullptr);
    delegate.viewController->showWeb("http://fav.test/page");
    delegate.viewController->onAddFavorite();
    RunLoop::advance(0);
    starred.open();
    ASSERT_TRUE(platform::Threads::joinAll(60));
    bool drained = false;
    RunLoop::post([&drained] { drained = true; });
    ASSERT_TRUE(RunLoop::pumpUntilRealTime([&drained] { return drained; }, 60));

    const auto names = [](const std::vector<BookmarkPtr>& list) {
        std::vector<std::string> shown;
        for (const auto& bookmark : list) shown.push_back(bookmark->name);
        return shown;
    };
    const std::vector<std::string> both{"Demo", "fav.test"};
    EXPECT_EQ(names(delegate.bookmarks()), both);
    EXPECT_EQ(names(delegate.viewController->companionShell()->arAllBookmarks), both) << "the grid shows both";
    EXPECT_EQ(names(BookmarkArchive::read(archive()).value_or(std::vector<BookmarkPtr>{})), both);
}

// A stop (SIGKILL, a power cut) leaves the data folder as it was at that moment: the next start
// on a copy of it, with the icon host answering at once, must show the shipped list and the
// favourite the user starred meanwhile, each once.
enum class StopMoment { WaitingOnTheIconHost, ListReadyNotTaken, ListSavedCopyLeft };
struct StopCase {
    const char* what;
    StopMoment moment;
    bool starred;
};

void PrintTo(const StopCase& stop, std::ostream* out) { *out << stop.what; }

class CompanionStopTest : public CompanionStartupTest, public ::testing::WithParamInterface<StopCase> {
protected:
    fs::path stopped() const { return documents.root() / "stopped"; }

    void TearDown() override {
        release.open();
        CompanionStartupTest::TearDown();
    }

    void takeStoppedCopy() {
        ASSERT_TRUE(platform::Files::copy(docs(), stopped()));
    }

    // The first start as far as the case's moment; what the data folder held then is kept. The
    // icon host answers at once from then on.
    void startAndStop() {
        testkit::LogCapture log;
        AppDelegate first;
        ASSERT_NO_FATAL_FAILURE(launchHoldingIcons(first, release));
        if (GetParam().starred) {
            first.viewController->showWeb("http://fav.test/page");
            first.viewController->onAddFavorite();
            RunLoop::advance(0);
        }
        if (GetParam().moment == StopMoment::WaitingOnTheIconHost) takeStoppedCopy();
        release.open();
        if (GetParam().moment == StopMoment::ListReadyNotTaken) {
            // The worker now waits for the main thread, which this test does not run yet.
            for (int wait = 0; wait < 600 && !log.contains("orvineWorker: 1 bookmarks ready"); ++wait) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            ASSERT_TRUE(log.contains("orvineWorker: 1 bookmarks ready"));
            // The list the worker read is the main thread's to save, with the favourite.
            const std::vector<std::string> savedByTheStar{"fav.test"};
            if (GetParam().starred) {
                EXPECT_EQ(names(BookmarkArchive::read(archive()).value_or(std::vector<BookmarkPtr>{})), savedByTheStar)
                    << "the start-up worker wrote bookmarks.dat";
            } else {
                EXPECT_FALSE(fs::exists(archive())) << "the start-up worker wrote bookmarks.dat";
            }
            EXPECT_TRUE(fs::exists(docs() / "bookmarks.xml")) << "the first start is not over yet";
            takeStoppedCopy();
        }
        ASSERT_TRUE(platform::Threads::joinAll(60));
        bool drained = false;
        RunLoop::post([&drained] { drained = true; });
        ASSERT_TRUE(RunLoop::pumpUntilRealTime([&drained] { return drained; }, 60));
        EXPECT_FALSE(fs::exists(docs() / "bookmarks.xml")) << "a finished first start removes its copy";
        if (GetParam().moment == StopMoment::ListSavedCopyLeft) {
            ASSERT_TRUE(platform::Files::copy(bundleFolder() / "bookmarks.xml", docs() / "bookmarks.xml"));
            takeStoppedCopy();
        }
    }

    static std::vector<std::string> names(const std::vector<BookmarkPtr>& list) {
        std::vector<std::string> shown;
        for (const auto& bookmark : list) shown.push_back(bookmark->name);
        return shown;
    }

    testkit::ReleaseGate release;
};

TEST_P(CompanionStopTest, TheNextStartKeepsTheShippedListAndTheFavourite) {
    ASSERT_NO_FATAL_FAILURE(startAndStop());
    RunLoop::useVirtualClock(false);
    ASSERT_TRUE(platform::Files::removeUnder(documents.root(), docs()));
    ASSERT_TRUE(platform::Files::move(stopped(), docs()));

    AppDelegate next;
    launch(next);
    const std::vector<std::string> expected =
        GetParam().starred ? std::vector<std::string>{"Demo", "fav.test"} : std::vector<std::string>{"Demo"};
    EXPECT_EQ(names(next.bookmarks()), expected);
    EXPECT_EQ(names(BookmarkArchive::read(archive()).value_or(std::vector<BookmarkPtr>{})), expected);
    EXPECT_FALSE(fs::exists(docs() / "bookmarks.xml")) << "the first start is over now";
    EXPECT_EQ(read(docs() / "demo.test" / "1.0" / "merchant.png"), kDemoIcon);
}

INSTANTIATE_TEST_SUITE_P(
    Stops, CompanionStopTest,
    ::testing::Values(StopCase{"WaitingOnTheIconHost", StopMoment::WaitingOnTheIconHost, false},
                      StopCase{"WaitingOnTheIconHostAfterAStar", StopMoment::WaitingOnTheIconHost, true},
                      StopCase{"ListReadyNotTaken", StopMoment::ListReadyNotTaken, false},
                      StopCase{"ListReadyNotTakenAfterAStar", StopMoment::ListReadyNotTaken, true},
                      StopCase{"ListSavedCopyLeft", StopMoment::ListSavedCopyLeft, false},
                      StopCase{"ListSavedCopyLeftAfterAStar", StopMoment::ListSavedCopyLeft, true}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.what); });

// Ends the process on the spot, as a kill from outside would: no unwinding, no clean-up.
void killSelf(int) { ::kill(::getpid(), SIGKILL); }

// The first start's worker in a process whose files may not grow past the limit, and which dies
// on the first write past it.
void startFirstUntilAFileOutgrows(rlim_t limit) {
    const rlimit fileSize{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &fileSize);
    ::signal(SIGXFSZ, killSelf);
    AppDelegate first;
    first.isWebContainer = true;
    first.orvineWorker();
}

// The first start is stopped while it copies the shipped list (its files may grow no further
// and it dies writing past that): no part of the list is left as the copy, which the next start
// would take for the shipped list, and the next start shows the whole list.
TEST_F(CompanionStartupTest, AStopWhileTheShippedListIsCopiedLeavesNoPartOfItForTheNextStart) {
    constexpr rlim_t kFileLimit = 16 * 1024;
    writeShippedList(4, "Demo", 4 * kFileLimit);
    EXPECT_EXIT(startFirstUntilAFileOutgrows(kFileLimit), ::testing::KilledBySignal(SIGKILL), "");
    EXPECT_FALSE(fs::exists(docs() / "bookmarks.xml")) << "a part of the shipped list was left as its copy";

    AppDelegate next;
    launch(next);
    ASSERT_EQ(next.bookmarks().size(), 1u);
    EXPECT_EQ(next.bookmarks()[0]->name, "Demo");
    EXPECT_FALSE(fs::exists(docs() / "bookmarks.xml")) << "the first start is over now";
}

// A first start on a nearly full disk: the copy of the shipped list cannot be written, but the
// list is read from the bundle all the same; a shipped list that cannot be read at all is saved as
// no list. Either way the next start, with space and a readable list, has the whole list.
TEST_F(CompanionStartupTest, AFirstStartSavesTheListOnlyWhenItReadTheShippedList) {
    constexpr rlim_t kFileLimit = 16 * 1024;
    const auto names = [](const std::vector<BookmarkPtr>& bookmarks) {
        std::vector<std::string> all;
        for (const auto& bookmark : bookmarks) all.push_back(bookmark->name);
        return all;
    };
    const std::vector<std::string> shipped{"Demo"};
    writeShippedList(4, "Demo", 4 * kFileLimit);
    {
        AppDelegate first;
        const testkit::FileSizeLimit full(kFileLimit);
        launch(first);
        EXPECT_EQ(names(first.bookmarks()), shipped) << "the list the bundle ships is shown";
    }
    const auto saved = BookmarkArchive::read(archive());
    if (saved) {
        EXPECT_EQ(names(*saved), shipped) << "a list without the shipped bookmarks was saved";
    }

    fs::remove(archive());
    ASSERT_TRUE(platform::Files::writeAtomic(bundleFolder() / "bookmarks.xml", "<bookmarks sequence=\"4\"><book"));
    {
        AppDelegate unreadable;
        launch(unreadable);
    }
    EXPECT_FALSE(fs::exists(archive())) << "a list that could not be read was saved as empty";

    writeShippedList(4, "Demo");
    AppDelegate next;
    launch(next);
    EXPECT_EQ(names(next.bookmarks()), shipped);
    EXPECT_EQ(names(BookmarkArchive::read(archive()).value_or(std::vector<BookmarkPtr>{})), shipped);
}

// The first start's list of forty sites cannot be saved (its archive would outgrow what the disk
// has left, which the copy of the shipped list does not): the copy stays, so the next start takes
// the first start up again.
TEST_F(CompanionStartupTest, AFirstStartWhoseListIsNotSavedKeepsItsCopyOfTheShippedList) {
    std::string list = "<bookmarks sequence=\"4\">";
    for (int site = 0; site < 40; ++site) {
        list += "<bookmark name=\"Site " + std::to_string(site) + "\" url=\"http://s" + std::to_string(site) + ".test/\"/>";
    }
    ASSERT_TRUE(platform::Files::writeAtomic(bundleFolder() / "bookmarks.xml", list + "</bookmarks>"));
    {
        AppDelegate first;
        const testkit::FileSizeLimit full(8 * 1024);
        launch(first);
        ASSERT_EQ(first.bookmarks().size(), 40u);
        const auto alerts = platform::ui::AlertView::visibleAlerts();
        ASSERT_EQ(alerts.size(), 1u) << "the failed save was not told";
        EXPECT_EQ(alerts[0]->title(), BookmarkSaving::kAlertTitle);
        alerts[0]->pressButton(0);
    }
    ASSERT_FALSE(fs::exists(archive())) << "the list was saved after all";
    EXPECT_TRUE(fs::exists(docs() / "bookmarks.xml")) << "the first start's copy went with its list unsaved";
    writeShippedList(4, "Renamed");
    AppDelegate next;
    launch(next);
    ASSERT_EQ(next.bookmarks().size(), 40u) << "the first start's copy was not read";
    EXPECT_EQ(next.bookmarks()[0]->name, "Site 0");
    EXPECT_FALSE(fs::exists(docs() / "bookmarks.xml")) << "the first start is over now";
}

TEST_F(CompanionStartupTest, TheContainerModeWritesNoBookmarks) {
    AppDelegate delegate;
    launch(delegate, /*companion=*/false);
    EXPECT_EQ(delegate.webView()->headless()->loadedURLs().size(), 1u) << "the application runs as before";
    EXPECT_EQ(delegate.window->width(), 375) << "the window as before";
    EXPECT_FALSE(fs::exists(archive()));
    EXPECT_TRUE(delegate.bookmarks().empty());
}

}  // namespace
