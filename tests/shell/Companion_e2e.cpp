// The companion browser for real: the container executable started with --companion, one data
// folder per mode on a real session bus (the test runs under dbus-run-session), and a page in
// the companion's web view under WebKitGTK.
#include "core/bridge/CommandRegistry.h"
#include "core/bridge/LocalAddress.h"
#include "core/bridge/PushNotificationCommand.h"
#include "core/bridge/VantoroWebView.h"
#include "core/companion/BookmarkConfig.h"
#include "core/config/DeviceTaggedURL.h"
#include "core/views/CompanionShell.h"
#include "core/views/VantoroPushViewController.h"
#include "core/views/VantoroViewController.h"
#include "platform/io/Files.h"
#include "platform/ui/Animation.h"
#include "platform/ui/GtkBackend.h"
#include "platform/ui/Image.h"
#include "platform/ui/AlertView.h"
#include "platform/runtime/Threads.h"
#include "shell/AppDelegate.h"
#include "shell/ContainerProcess.h"
#include "shell/ContainerRun.h"
#include "shell/ShippedBundle.h"
#include "shell/VTApplication.h"
#include "testkit/GtkTestSupport.h"
#include "testkit/HeldAddress.h"
#include "testkit/LogCapture.h"
#include "testkit/LoopbackServer.h"
#include "testkit/PushService.h"
#include "testkit/RealInput.h"
#include "testkit/Screenshot.h"
#include "testkit/TempDocuments.h"
#include "testkit/ReleaseGate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using tolbin::test::ContainerProcess;
using tolbin::test::pumpUntil;
using tolbin::test::ShippedBundle;

namespace {

const std::string kIcon = "\x89PNG\r\n\x1a\n demo icon";

// What the probe page told the container: isOrvine, then what kind Vantoro.exec is.
std::vector<std::string> probeReport;
// Every report's first argument, in order.
std::vector<std::string> probeReporters;

class CompanionProbe : public VantoroCommand {
public:
    void report(const Arguments& arguments, const Options&) {
        probeReport = {arguments.at(0), arguments.at(1)};
        probeReporters.push_back(arguments.at(0));
    }
};

// Has no library of its own: Vantoro can only come from the container. The frame is a
// navigation after the page loaded, which the companion browser marks in the page.
const char* kProbePage = R"HTML(<!DOCTYPE html><html><body><script>
window.addEventListener('load', function () {
    var frame = document.createElement('iframe');
    frame.src = 'frame.html';
    document.body.appendChild(frame);
    var timer = setInterval(function () {
        if (typeof Vantoro === 'undefined' || typeof isOrvine === 'undefined') return;
        clearInterval(timer);
        Vantoro.exec('CompanionProbe', 'report', [String(isOrvine), typeof Vantoro.exec]);
    }, 50);
});
</script></body></html>)HTML";

// A page of the open web, without the container's library: it reports through a bridge call
// of its own once the companion marked it (a navigation after the load, the frame).
const char* kWebProbePage = R"HTML(<!DOCTYPE html><html><body><script>
window.addEventListener('load', function () {
    var frame = document.createElement('iframe');
    frame.src = 'frame.html';
    document.body.appendChild(frame);
    var timer = setInterval(function () {
        if (typeof isOrvine === 'undefined') return;
        clearInterval(timer);
        var call = document.createElement('iframe');
        call.src = 'vantoro://CompanionProbe.report/' + String(isOrvine) + '/web?%7B%7D';
        document.body.appendChild(call);
    }, 50);
});
</script></body></html>)HTML";

// Reports the ids of the push messages the container gave the page.
const char* kNotesPage = R"HTML(<!DOCTYPE html><html><head><script src="_vantoro/vantoro.js"></script></head><body><script>
window.addEventListener('load', function () {
    var timer = setInterval(function () {
        if (typeof Vantoro === 'undefined' || !Vantoro.notifications) return;
        clearInterval(timer);
        var ids = Vantoro.notifications.map(function (note) { return Number(note.id); });
        Vantoro.exec('CompanionProbe', 'report', [JSON.stringify(ids), '']);
    }, 50);
});
</script></body></html>)HTML";

// The page of a rich message: it reports once the container's library is there.
const char* kRichPage = R"HTML(<!DOCTYPE html><html><head><script src="_vantoro/vantoro.js"></script></head><body><script>
window.addEventListener('load', function () {
    var timer = setInterval(function () {
        if (typeof Vantoro === 'undefined' || typeof Vantoro.exec !== 'function') return;
        clearInterval(timer);
        Vantoro.exec('CompanionProbe', 'report', ['rich', typeof Vantoro.exec]);
    }, 50);
});
</script></body></html>)HTML";

// The search engine's page: it reports the query it was opened with.
const char* kSearchPage = R"HTML(<!DOCTYPE html><html><body><script>
window.addEventListener('load', function () {
    var call = document.createElement('iframe');
    call.src = 'vantoro://CompanionProbe.report/' + encodeURIComponent(location.search) + '/search?%7B%7D';
    document.body.appendChild(call);
});
</script></body></html>)HTML";

// A page of a site no bookmark names: every 30 ms it calls the probe both ways a page can, as
// "caller". With "?close=N" it closes its tab after its N-th call.
const char* kCallingPage = R"HTML(<!DOCTYPE html><html><body><script>
var calls = 0;
var frame = document.createElement('iframe');
frame.style.display = 'none';
document.body.appendChild(frame);
var closeAfter = Number((location.search.match(/close=(\d+)/) || [])[1] || 0);
function call(url) {
    window.webkit.messageHandlers.vantoro.postMessage(url);
    frame.src = url;
}
setInterval(function () {
    calls += 1;
    call('vantoro://CompanionProbe.report/caller/' + calls + '?%7B%7D');
    if (calls === closeAfter) call('vantoro://VantoroDevice.closeTab?%7B%7D');
}, 30);
</script></body></html>)HTML";

// A bookmarked site's page that plays a sound from SOUND once loaded.
const char* kSoundPage = R"HTML(<!DOCTYPE html><html><body><script>
window.addEventListener('load', function () {
    window.webkit.messageHandlers.vantoro.postMessage(
        'vantoro://VantoroPlayer.playSound/' + encodeURIComponent('SOUND') + '?%7B%7D');
});
</script></body></html>)HTML";

// A site the user typed: it calls a command and then closes its own tab, in that order.
const char* kTypedPage = R"HTML(<!DOCTYPE html><html><body><script>
window.addEventListener('load', function () {
    var bridge = window.webkit.messageHandlers.vantoro;
    bridge.postMessage('vantoro://CompanionProbe.report/typed/web?%7B%7D');
    bridge.postMessage('vantoro://VantoroDevice.closeTab?%7B%7D');
});
</script></body></html>)HTML";

class CompanionE2E : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tolbin::test::startGtk()) << "GTK needs a display (run under xvfb-run)";
        probeReport.clear();
        probeReporters.clear();
        services.reply("/icons/demo.png", testkit::CannedReply(200, kIcon, "image/png"));
        services.reply("/bookmarks/site.xml", testkit::CannedReply(200, bundle.appConfig("site.app", "2.0", 1, 4)));
        bundle.packageFiles = {{"probe.html", kProbePage}, {"frame.html", "<p>frame</p>"}, {"notes.html", kNotesPage}};
        bundle.write(1, "shipped");
        ASSERT_TRUE(platform::Files::writeAtomic(
            bundleFolder() / "bookmarks.xml",
            "<bookmarks sequence=\"2\"><bookmark name=\"Demo\" appname=\"demo.test\" relname=\"1.0\" image=\"" +
                services.url("/icons/demo.png") + "\"/><bookmark name=\"Site\" appname=\"site.app\" relname=\"2.0\" "
                "appconfig=\"" + services.url("/bookmarks/site.xml") + "\"/></bookmarks>"));
    }

    void TearDown() override {
        EXPECT_TRUE(platform::Threads::joinAll(120));
        application.reset();
        delegate.reset();
        setLocalServerPort(58888);
    }

    // This process becomes the data folder's running instance, in the given mode.
    void registerRunningInstance(bool companion) {
        delegate = std::make_unique<AppDelegate>();
        delegate->isWebContainer = companion;
        application = std::make_unique<VTApplication>(*delegate);
        ASSERT_EQ(application->registerInstance({}), VTApplication::Launch::Runs);
    }

    // A launch of the executable on this test's data folder; its exit status.
    std::optional<int> launch(const std::vector<std::string>& arguments) {
        std::vector<std::string> all{"--data-dir", documents.root().string(), "--port", "0"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return ContainerProcess(all, bundleFolder(), errorLog()).exitStatus();
    }

    // A launch in each mode on the data folder of a running instance of one of them.
    void expectOnlyTheSameModeHandsOver(bool runningCompanion) {
        registerRunningInstance(runningCompanion);
        const std::vector<std::string> sameMode = runningCompanion ? std::vector<std::string>{"--companion"}
                                                                   : std::vector<std::string>{};
        const std::vector<std::string> otherMode = runningCompanion ? std::vector<std::string>{}
                                                              : std::vector<std::string>{"--companion"};

        EXPECT_EQ(launch(otherMode), 1) << errors();
        EXPECT_NE(errors().find("runs as"), std::string::npos) << errors();
        EXPECT_EQ(launch(sameMode), 0) << errors() << "a launch in the same mode still hands over";
    }

    // This process runs the companion browser and is the data folder's running instance.
    void runCompanion() {
        setLocalServerPort(0);
        registerRunningInstance(true);
        ASSERT_TRUE(delegate->applicationDidFinishLaunchingWithOptions({}));
        ASSERT_TRUE(pumpUntil([&] { return !delegate->bookmarks().empty(); })) << "the start-up never finished";
    }

    // This process runs the companion with the probe command beside the stand-ins; as the data
    // folder's running instance when asked, so that launches hand over to it.
    void launchWithProbe(bool asRunningInstance = false) {
        setLocalServerPort(0);
        if (asRunningInstance) {
            ASSERT_NO_FATAL_FAILURE(registerRunningInstance(true));
        } else {
            delegate = std::make_unique<AppDelegate>();
            delegate->isWebContainer = true;
        }
        ASSERT_TRUE(tolbin::test::launchWithStandIns(*delegate, {}, [] {
            CommandRegistry::registerClass<CompanionProbe>("CompanionProbe", {{"report", &CompanionProbe::report}});
        }));
    }

    // The shell once it is built and the start-up's threads are done; null when it never was.
    CompanionShell* builtShell() {
        if (!pumpUntil([&] { return delegate->viewController && delegate->viewController->companionShell(); })) {
            ADD_FAILURE() << "the companion never built its shell";
            return nullptr;
        }
        EXPECT_TRUE(platform::Threads::joinAll(120));
        return delegate->viewController->companionShell();
    }

    // The shipped bookmarks become one site, "Probe", at the probe page; its address, or "" when
    // the list cannot be written.
    std::string bookmarkOnlyTheProbeSite() {
        const std::string site = services.url("/site/probe.html");
        const bool written = platform::Files::writeAtomic(
            bundleFolder() / "bookmarks.xml",
            "<bookmarks sequence=\"1\"><bookmark name=\"Probe\" url=\"" + site + "\"/></bookmarks>");
        return written ? site : "";
    }

    // The companion launched on the one-site bookmark list, once its grid shows "Probe"; null
    // when it never does.
    CompanionShell* launchOnTheProbeSite() {
        services.reply("/site/probe.html", testkit::CannedReply(200, kWebProbePage, "text/html"));
        services.reply("/site/frame.html", testkit::CannedReply(200, "<p>frame</p>", "text/html"));
        if (bookmarkOnlyTheProbeSite().empty()) {
            ADD_FAILURE() << "the bookmark list could not be written";
            return nullptr;
        }
        launchWithProbe();
        if (HasFatalFailure()) return nullptr;
        CompanionShell* shell = builtShell();
        if (!shell) return nullptr;
        if (!pumpUntil([&] { return !shell->homePics.at(0)->isHidden() && shell->homeNames[0]->text() == "Probe"; })) {
            ADD_FAILURE() << "the grid never showed the bookmark";
            return nullptr;
        }
        return shell;
    }

    // What the user does to open an address.
    static void typeAddress(CompanionShell& shell, const std::string& address) {
        ASSERT_TRUE(shell.topUrlField->becomeFirstResponder());
        shell.topUrlField->setText("");
        shell.topUrlField->typeText(address);
        shell.topUrlField->pressReturn();
    }

    // The probe calls that reached the bridge so far, answered or not (each is logged first).
    static std::size_t probeCallsSeen(const testkit::LogCapture& log) {
        const auto lines = log.lines();
        return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("SHOULD File URL [vantoro://CompanionProbe.report/") != std::string::npos;
        }));
    }
    bool callerWasAnswered() const {
        return std::find(probeReporters.begin(), probeReporters.end(), "caller") != probeReporters.end();
    }
    // The address on this test's server under a host that no bookmark names.
    std::string foreignURL(const std::string& path) const {
        std::string address = services.url(path);
        address.replace(address.find("127.0.0.1"), 9, "localhost");
        return address;
    }

    static std::shared_ptr<platform::ui::AlertView> alertTitled(const std::string& title) {
        for (const auto& alert : platform::ui::AlertView::visibleAlerts())
            if (alert->title() == title) return alert;
        return nullptr;
    }

    fs::path bundleFolder() const { return documents.root() / "bundle"; }
    fs::path docs() const { return documents.documents(); }
    fs::path errorLog() const { return documents.root() / "launch.log"; }
    std::string errors() const { return platform::Files::readFile(errorLog()).value_or(""); }

    testkit::TempDocuments documents;
    testkit::LoopbackServer services;
    ShippedBundle bundle{bundleFolder(), services};
    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<VTApplication> application;
};

TEST_F(CompanionE2E, TheExecutableWithCompanionInstallsAndPreparesItsBookmarks) {
    ContainerProcess companion({"--companion", "--data-dir", documents.root().string(), "--port", "0"}, bundleFolder(),
                               errorLog());
    const fs::path archive = docs() / "bookmarks.dat";
    ASSERT_TRUE(pumpUntil([&] { return fs::exists(archive); })) << errors();

    EXPECT_EQ(platform::Files::readFile(docs() / "demo.test" / "1.0" / "merchant.png"), kIcon);
    EXPECT_EQ(platform::Files::readFile(docs() / "VantoroCache" / "demo.test" / "1.0" / "_payments" / "merchant.png"),
              kIcon);
    EXPECT_TRUE(fs::exists(docs() / "tapzen.app" / "3.4.0" / "appconfig.xml")) << "the payments application";
    EXPECT_TRUE(fs::exists(docs() / "VantoroCache" / "tapzen.app" / "3.4.0" / "index.html"));
    const auto bookmarks = BookmarkArchive::read(archive);
    ASSERT_TRUE(bookmarks.has_value());
    ASSERT_EQ(bookmarks->size(), 2u);
    ASSERT_NE((*bookmarks)[1]->appconfig, nullptr) << "the site's configuration was fetched and attached";
    EXPECT_EQ((*bookmarks)[1]->appconfig->appName, "site.app");

    companion.terminate();
    EXPECT_EQ(companion.exitStatus(), 0) << errors();
}

// The icon host holds its answer for a minute. SIGTERM during that first start ends the
// container long before the start-up worker would have let it, and saves nothing of the
// unfinished start; a start killed at the same moment loses nothing either; the next start,
// with the icon host answering, finishes the first one with both shipped bookmarks.
TEST_F(CompanionE2E, AStopDuringTheFirstStartEndsAtOnceAndLosesNoShippedBookmark) {
    testkit::ReleaseGate release;
    services.handle("/icons/demo.png", [release](const testkit::ReceivedRequest&, testkit::CannedReply& reply) {
        release.wait();
        reply = testkit::CannedReply(200, kIcon, "image/png");
    });
    const auto iconRequests = [&] {
        const auto requests = services.requests();
        return std::count_if(requests.begin(), requests.end(),
                             [](const auto& request) { return request.path == "/icons/demo.png"; });
    };
    const std::vector<std::string> arguments{"--companion", "--data-dir", documents.root().string(), "--port", "0"};
    const fs::path archive = docs() / "bookmarks.dat";
    const fs::path firstStartCopy = docs() / "bookmarks.xml";

    {
        ContainerProcess companion(arguments, bundleFolder(), errorLog());
        ASSERT_TRUE(pumpUntil([&] { return iconRequests() >= 1; })) << errors();
        const auto stop = std::chrono::steady_clock::now();
        companion.terminate();
        EXPECT_EQ(companion.exitStatus(), 0) << errors();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - stop;
        EXPECT_LT(took.count(), 10) << "SIGTERM to exit; the icon host holds the worker for 60 s\n" << errors();
        RecordProperty("sigterm_to_exit_ms", static_cast<int>(took.count() * 1000));
    }
    EXPECT_FALSE(fs::exists(archive)) << "the unfinished start was saved";
    EXPECT_TRUE(fs::exists(firstStartCopy)) << "the first start is not over";

    {
        ContainerProcess companion(arguments, bundleFolder(), errorLog());
        ASSERT_TRUE(pumpUntil([&] { return iconRequests() >= 2; })) << errors();
        companion.kill();
    }
    release.open();

    ContainerProcess companion(arguments, bundleFolder(), errorLog());
    ASSERT_TRUE(pumpUntil([&] { return fs::exists(archive) && !fs::exists(firstStartCopy); })) << errors();
    const auto bookmarks = BookmarkArchive::read(archive);
    ASSERT_TRUE(bookmarks.has_value());
    std::vector<std::string> names;
    for (const auto& bookmark : *bookmarks) names.push_back(bookmark->name);
    EXPECT_EQ(names, (std::vector<std::string>{"Demo", "Site"}));
    EXPECT_EQ(platform::Files::readFile(docs() / "demo.test" / "1.0" / "merchant.png"), kIcon);
    companion.terminate();
    EXPECT_EQ(companion.exitStatus(), 0) << errors();
}

TEST_F(CompanionE2E, ACompanionLaunchOnARunningContainersFolderEndsWithStatus1) {
    expectOnlyTheSameModeHandsOver(/*runningCompanion=*/false);
}

TEST_F(CompanionE2E, AContainerLaunchOnARunningCompanionsFolderEndsWithStatus1) {
    expectOnlyTheSameModeHandsOver(/*runningCompanion=*/true);
}

TEST_F(CompanionE2E, ASitePageInTheCompanionGetsThePageLibraryAndIsOrvine) {
    ASSERT_NO_FATAL_FAILURE(launchWithProbe());
    ASSERT_TRUE(pumpUntil([&] { return !delegate->bookmarks().empty(); })) << "the start-up never finished";
    ASSERT_TRUE(platform::Threads::joinAll(120));

    const auto view = delegate->webView();
    ASSERT_NE(view, nullptr);
    auto site = std::make_shared<AppConfig>(*delegate->config());
    site->appType = "SITE";
    view->setConfig(site);
    view->loadURL(localRoot() + "/demo.test/1.0/probe.html");

    ASSERT_TRUE(pumpUntil([] { return !probeReport.empty(); })) << "the page never reported";
    EXPECT_EQ(probeReport, (std::vector<std::string>{"true", "function"}));
}

// The X server's list of windows names a shown dialog by its title.
bool screenShowsWindow(const std::string& title) {
    FILE* pipe = popen("xwininfo -root -tree", "r");
    if (!pipe) return false;
    std::string listing;
    char buffer[4096];
    for (std::size_t read; (read = fread(buffer, 1, sizeof buffer, pipe)) > 0;) listing.append(buffer, read);
    pclose(pipe);
    return listing.find("\"" + title + "\"") != std::string::npos;
}

TEST_F(CompanionE2E, TheExecutableOffersTheBrowsersUpdateFromItsFeed) {
    bundle.moreInfo = {{"OrvineServicesRoot", services.url("/orvine")}, {"OrvineVersion", 1}};
    bundle.write(1, "shipped");
    services.reply("/orvine/external/clientservices.aspx",
                   testkit::CannedReply(200, R"(<orvine gallery="http://g.test/" version="3" link=")" +
                                                 services.url("/store") + R"(" tapzen="http://t.test/" />)"));
    ContainerProcess companion({"--companion", "--data-dir", documents.root().string(), "--port", "0"}, bundleFolder(),
                               errorLog());
    ASSERT_TRUE(pumpUntil([] { return screenShowsWindow("Orvine Update"); })) << errors();
    const auto shot = testkit::artefactsFolder() / "companion-update-alert.png";
    EXPECT_EQ(std::system(("import -window root " + shot.string()).c_str()), 0);
    EXPECT_TRUE(fs::exists(shot));
    companion.terminate();
    EXPECT_EQ(companion.exitStatus(), 0) << errors();
}

TEST_F(CompanionE2E, APushHandedToTheRunningBrowserRaisesItsAlert) {
    runCompanion();
    EXPECT_EQ(launch({"--companion", "--push", R"({"target":"demo.test","id":"12","aps":{"alert":"[Demo] Sale today"}})"}),
              0)
        << errors();
    ASSERT_TRUE(pumpUntil([] { return alertTitled("demo.test") != nullptr; })) << "the push alert never showed";
    const auto alert = alertTitled("demo.test");
    EXPECT_EQ(alert->message(), "Sale today");
    EXPECT_EQ(alert->buttonTitles(), (std::vector<std::string>{"Close", "View"}));
    EXPECT_EQ(delegate->lastPushID, "12");
    alert->dismissWithClickedButtonIndex(0);
}

TEST_F(CompanionE2E, AnOrvineAddressHandedToTheRunningBrowserInstallsItsApplication) {
    std::string config = bundle.appConfig("new app", "1.0", 1, 4);
    config.insert(config.find("</APPCONFIG>"), R"(<SITE siteurl="http://localhost/new/index.html" siteicon=")" +
                                                   services.url("/icons/demo.png") +
                                                   R"(" sitename="New" bookmarkpage="book.html"/>)");
    services.reply("/services/external/clientservices.aspx", testkit::CannedReply(200, config));
    runCompanion();
    EXPECT_EQ(launch({"--companion", "orvine://open?CMD=RUNAPP&APP=new%20app&REL=1.0"}), 0) << errors();

    const fs::path archive = docs() / "bookmarks.dat";
    ASSERT_TRUE(pumpUntil([&] {
        const auto stored = BookmarkArchive::read(archive);
        return stored && stored->size() == 3;
    })) << "the bookmark never reached bookmarks.dat";
    EXPECT_EQ(BookmarkArchive::read(archive)->back()->name, "New");
    bool asked = false;
    for (const auto& request : services.requests()) {
        if (request.param("feed") != "getappconfig") continue;
        asked = true;
        EXPECT_NE(request.query.find("&app=new%20app&pkg=PRODUCTION&rel=1.0&redirect=1&platform=ios&deviceid="),
                  std::string::npos)
            << request.query;
    }
    EXPECT_TRUE(asked);
}

TEST_F(CompanionE2E, APageInTheCompanionHearsThePushViewsHiddenMessagesOfItsApplication) {
    bundle.withPush = true;
    bundle.write(1, "shipped");
    testkit::PushService push(services, "/push/");
    push.reply("getmessagesforuser",
               testkit::PushService::function(
                   "ok", "", testkit::PushService::message(3, R"(message="secret" usertarget="demo.test" hidden="1")") +
                                 testkit::PushService::message(4, R"(message="other" usertarget="site.app" hidden="1")") +
                                 testkit::PushService::message(5, R"(message="shown" usertarget="demo.test")")));
    ASSERT_NO_FATAL_FAILURE(launchWithProbe());
    ASSERT_TRUE(pumpUntil([&] { return !push.requests("getmessagesforuser").empty(); }))
        << "the push view never fetched its messages";
    ASSERT_TRUE(platform::Threads::joinAll(120));

    const auto view = delegate->webView();
    ASSERT_NE(view, nullptr);
    view->setConfig(delegate->config());
    view->loadURL(localRoot() + "/demo.test/1.0/notes.html");
    ASSERT_TRUE(pumpUntil([] { return !probeReport.empty(); })) << "the page never reported";
    EXPECT_EQ(probeReport.at(0), "[3]");
}

TEST_F(CompanionE2E, AClickOnASiteBookmarkOpensItsPageInATabAndHomeReturnsToTheGrid) {
    CompanionShell* shell = launchOnTheProbeSite();
    ASSERT_NE(shell, nullptr);
    const std::string site = services.url("/site/probe.html");
    const auto controller = delegate->viewController;
    const auto& icon = shell->homePics.at(0);
    GtkWidget* toplevel = GTK_WIDGET(platform::ui::gtkWindowOf(*delegate->window));
    const auto shot = testkit::artefactsFolder() / "companion-grid.png";
    ASSERT_TRUE(pumpUntil([&] { return testkit::screenshot(toplevel, shot); }));

    // The icon's middle, in the window.
    const auto root = static_cast<platform::ui::GtkViewPeer*>(controller->view()->peer())->widget();
    const auto frame = icon->frame();
    int x = -1;
    int y = -1;
    ASSERT_TRUE(gtk_widget_translate_coordinates(root, toplevel, static_cast<int>(frame.x + frame.width / 2),
                                                 static_cast<int>(frame.y + frame.height / 2), &x, &y));
    testkit::clickAt(toplevel, x, y);
    testkit::settleInput(toplevel);

    ASSERT_TRUE(pumpUntil([] { return !probeReport.empty(); })) << "the page never reported";
    EXPECT_EQ(probeReport, (std::vector<std::string>{"true", "web"}));
    ASSERT_EQ(shell->arTabs.size(), 2u) << "the page's tab and a new empty one";
    EXPECT_EQ(delegate->webView(), shell->arTabs[0]);
    EXPECT_EQ(shell->topUrlField->text(), site);
    EXPECT_FALSE(shell->midWebBar->isHidden());

    ASSERT_TRUE(shell->botTab->tap());
    ASSERT_TRUE(pumpUntil([&] { return shell->tabPics[0]->picture() != nullptr; })) << "no picture of the tab";
    EXPECT_FALSE(shell->tabPics[0]->isHidden());
    EXPECT_TRUE(shell->tabPics[1]->isHidden());

    ASSERT_TRUE(shell->botHome->tap());
    EXPECT_TRUE(shell->midWebBar->isHidden());
    EXPECT_FALSE(icon->isHidden());
    EXPECT_EQ(shell->topUrlField->text(), "http://");
    EXPECT_EQ(delegate->webView(), shell->arTabs.back()) << "the empty tab waits for the next page";

    // Opened again, the page closes its own tab through the bridge: the grid comes back.
    probeReport.clear();
    // Clicks made while the tab still slides away are lost: wait for the slide to end.
    ASSERT_TRUE(pumpUntil([&] { return !platform::ui::isAnimatingFrame(*shell->arTabs[0]); }));
    testkit::clickAt(toplevel, x, y);
    testkit::settleInput(toplevel);
    ASSERT_TRUE(pumpUntil([&] { return shell->arTabs.size() == 3; })) << "the second click opened nothing";
    ASSERT_TRUE(pumpUntil([] { return !probeReport.empty(); })) << "the page never reported again";
    shell->arTabs[1]->evaluateScript("var call = document.createElement('iframe'); call.src = 'vantoro://" +
                                     std::string(VantoroWebView::kDeviceCommand) +
                                     ".closeTab?%7B%7D'; document.body.appendChild(call);");
    ASSERT_TRUE(pumpUntil([&] { return shell->arTabs.size() == 2; })) << "the tab never closed";
    EXPECT_TRUE(shell->midWebBar->isHidden());
    EXPECT_EQ(shell->topUrlField->text(), "http://");
}

// The page's sound is fetched while its server holds the answer, and its tab is closed meanwhile:
// the command returns into a tab that is still there, which goes once the command has returned;
// the container lives on and the next page's commands run.
TEST_F(CompanionE2E, ATabClosedWhileItsPagesSoundIsFetchedGoesOnceTheFetchEnds) {
    CompanionShell* shell = launchOnTheProbeSite();
    ASSERT_NE(shell, nullptr);
    const auto controller = delegate->viewController;
    std::size_t tabsWhileHeld = 0;
    testkit::HeldAddress sound([&] {
        tabsWhileHeld = shell->arTabs.size();
        controller->closeActiveTab();
    });
    std::string page = kSoundPage;
    page.replace(page.find("SOUND"), 5, sound.url());
    services.reply("/site/sound.html", testkit::CannedReply(200, page, "text/html"));

    controller->showWeb(services.url("/site/sound.html"));
    const std::weak_ptr<VantoroWebView> soundTab = controller->getWebView();
    controller->addNewEmptyTab();
    ASSERT_TRUE(pumpUntil([&] { return sound.ran(); })) << "the page's sound was never fetched";
    EXPECT_EQ(tabsWhileHeld, 2u) << "the sound's tab and the empty one";
    ASSERT_TRUE(pumpUntil([&] { return soundTab.expired(); })) << "the closed tab stayed";
    EXPECT_EQ(shell->arTabs.size(), 1u);

    controller->showWeb(services.url("/site/probe.html"));
    controller->addNewEmptyTab();
    ASSERT_TRUE(pumpUntil([] { return !probeReport.empty(); })) << "the next page's command never ran";
    EXPECT_EQ(probeReport, (std::vector<std::string>{"true", "web"}));
}

// A site typed into the address bar reaches no command but the one that closes its tab; the
// bookmarked site, opened next, still reaches the bridge.
TEST_F(CompanionE2E, ATypedSiteMayOnlyCloseItsTabWhileTheBookmarkedSiteReachesTheBridge) {
    services.reply("/typed.html", testkit::CannedReply(200, kTypedPage, "text/html"));
    CompanionShell* shell = launchOnTheProbeSite();
    ASSERT_NE(shell, nullptr);
    testkit::LogCapture log(0);
    std::string typed = services.url("/typed.html");
    typed.replace(typed.find("127.0.0.1"), 9, "localhost");  // a host no bookmark names

    ASSERT_TRUE(shell->topUrlField->becomeFirstResponder());
    shell->topUrlField->typeText(typed);
    shell->topUrlField->pressReturn();
    ASSERT_TRUE(pumpUntil([&] { return shell->arTabs.size() == 2; })) << "the typed site never opened";
    ASSERT_TRUE(pumpUntil([&] { return shell->arTabs.size() == 1; })) << "the typed site's closeTab was refused";
    EXPECT_TRUE(probeReport.empty()) << "the typed site reached a command";
    EXPECT_TRUE(log.contains("BRIDGE REFUSED *** a document of 'http://localhost:"));

    delegate->viewController->showWeb(services.url("/site/probe.html"));
    ASSERT_TRUE(pumpUntil([] { return !probeReport.empty(); })) << "the bookmarked site never reported";
    EXPECT_EQ(probeReport, (std::vector<std::string>{"true", "web"}));
}

// The user leaves a foreign page that keeps calling for a bookmarked one by the address field.
// The bookmarked page's server holds its answer, so the foreign document stays live and calls on
// while the web view already names the bookmarked address: none of its calls runs a command.
TEST_F(CompanionE2E, AForeignPageIsRefusedWhileTheAddressFieldLoadsABookmarkedSite) {
    services.reply("/calls.html", testkit::CannedReply(200, kCallingPage, "text/html"));
    testkit::ReleaseGate release;
    services.handle("/site/slow.html", [release](const testkit::ReceivedRequest&, testkit::CannedReply& reply) {
        release.wait();
        reply = testkit::CannedReply(200, kWebProbePage, "text/html");
    });
    CompanionShell* shell = launchOnTheProbeSite();
    ASSERT_NE(shell, nullptr);
    testkit::LogCapture log;

    ASSERT_NO_FATAL_FAILURE(typeAddress(*shell, foreignURL("/calls.html")));
    ASSERT_TRUE(pumpUntil([&] { return probeCallsSeen(log) >= 5; })) << "the foreign page never called";
    const auto slowRequested = [&] {
        const auto requests = services.requests();
        return std::any_of(requests.begin(), requests.end(), [](const auto& r) { return r.path == "/site/slow.html"; });
    };
    ASSERT_NO_FATAL_FAILURE(typeAddress(*shell, services.url("/site/slow.html")));
    ASSERT_TRUE(pumpUntil(slowRequested)) << "the bookmarked site was never asked for";
    const std::size_t atRequest = probeCallsSeen(log);
    ASSERT_TRUE(pumpUntil([&] { return probeCallsSeen(log) >= atRequest + 10; })) << "the foreign page stopped calling";
    EXPECT_EQ(delegate->webView()->currentURL(), services.url("/site/slow.html")) << "the load is under way";
    release.open();

    ASSERT_TRUE(pumpUntil([] { return !probeReport.empty(); })) << "the bookmarked site never reported";
    EXPECT_EQ(probeReport, (std::vector<std::string>{"true", "web"}));
    EXPECT_FALSE(callerWasAnswered()) << "a command ran for the foreign page";
}

// A bookmarked page holds a frame of a site no bookmark names, which calls both ways and then
// closes its tab: the tab closes, and no other call of the frame ran a command.
TEST_F(CompanionE2E, AForeignFrameInsideABookmarkedSiteMayOnlyCloseTheTab) {
    services.reply("/calls.html", testkit::CannedReply(200, kCallingPage, "text/html"));
    services.reply("/site/framed.html",
                   testkit::CannedReply(200,
                                        "<!DOCTYPE html><html><body><p>framed</p><iframe src=\"" +
                                            foreignURL("/calls.html?close=15") + "\"></iframe></body></html>",
                                        "text/html"));
    CompanionShell* shell = launchOnTheProbeSite();
    ASSERT_NE(shell, nullptr);
    testkit::LogCapture log;
    const std::size_t tabs = shell->arTabs.size();

    ASSERT_NO_FATAL_FAILURE(typeAddress(*shell, services.url("/site/framed.html")));
    ASSERT_TRUE(pumpUntil([&] { return shell->arTabs.size() == tabs + 1; })) << "the bookmarked site never opened";
    ASSERT_TRUE(pumpUntil([&] { return shell->arTabs.size() == tabs; }))
        << "the frame's closeTab was refused; probe calls seen: " << probeCallsSeen(log);
    EXPECT_GE(probeCallsSeen(log), 15u);
    EXPECT_FALSE(callerWasAnswered()) << "a command ran for the foreign frame";
}

// A bookmarked page opened through the address field follows links to a file on another site,
// which the browser downloads, directly and through a foreign 302 or 307: the page stays on
// screen and its next command still runs.
TEST_F(CompanionE2E, ABookmarkedPageKeepsItsCommandsAfterALinkToADownloadOnAnotherSite) {
    struct Link {
        std::string path;  // on the foreign host
        std::string file;
    };
    const std::vector<Link> links = {{"/files/report.txt", "/files/report.txt"},
                                     {"/files/moved", "/files/moved.txt"},
                                     {"/files/kept", "/files/kept.txt"}};
    services.reply("/files/moved", testkit::CannedReply::redirect(foreignURL("/files/moved.txt")));
    services.reply("/files/kept", testkit::CannedReply::redirect(foreignURL("/files/kept.txt"), 307));
    const std::string fileText = "report";
    std::string anchors;
    for (std::size_t index = 0; index < links.size(); ++index) {
        const std::string fileName = "tolbin-companion-download-" + std::to_string(index) + ".txt";
        std::filesystem::remove(tolbin::test::webKitDownload(fileName));
        services.reply(links[index].file,
                       testkit::CannedReply(200, fileText, "text/plain")
                           .withHeader("Content-Disposition", "attachment; filename=\"" + fileName + "\""));
        anchors += "<a id=\"file" + std::to_string(index) + "\" href=\"" + foreignURL(links[index].path) + "\">f</a>";
    }
    services.reply("/site/downloads.html",
                   testkit::CannedReply(200,
                                        "<!DOCTYPE html><html><body>" + anchors + "<script>"
                                            "function report(what) { window.webkit.messageHandlers.vantoro.postMessage("
                                            "'vantoro://CompanionProbe.report/' + what + '/web?%7B%7D'); }"
                                            "window.addEventListener('load', function () { report('before'); });"
                                            "</script></body></html>",
                                        "text/html"));
    CompanionShell* shell = launchOnTheProbeSite();
    ASSERT_NE(shell, nullptr);
    testkit::LogCapture log;
    const std::string page = services.url("/site/downloads.html");
    ASSERT_NO_FATAL_FAILURE(typeAddress(*shell, page));
    ASSERT_TRUE(pumpUntil([] { return !probeReporters.empty() && probeReporters.back() == "before"; }))
        << "the bookmarked page never reached its command";
    const auto tab = delegate->webView();
    const std::size_t tabs = shell->arTabs.size();

    for (std::size_t index = 0; index < links.size(); ++index) {
        SCOPED_TRACE(links[index].path);
        tab->evaluateScript("document.getElementById('file" + std::to_string(index) + "').click();");
        ASSERT_TRUE(pumpUntil([&] { return log.contains("WebView: load of " + foreignURL(links[index].file) + " interrupted"); }))
            << "the link's load never ended";
        const std::size_t calls = probeCallsSeen(log);
        const std::string after = "after" + std::to_string(index);
        tab->evaluateScript("report('" + after + "');");
        ASSERT_TRUE(pumpUntil([&] { return probeCallsSeen(log) > calls; })) << "the page never called again";
        EXPECT_EQ(probeReporters.back(), after) << "the page's command after the download was refused";
        EXPECT_EQ(tab->currentURL(), page) << "the page did not stay";
        EXPECT_EQ(shell->arTabs.size(), tabs);
        EXPECT_TRUE(tolbin::test::takeWebKitDownload("tolbin-companion-download-" + std::to_string(index) + ".txt",
                                                     fileText.size()))
            << "the file was not downloaded";
    }
}

// A bookmarked page holds a frame of a site no bookmark names, answered in parts (multipart/x-
// mixed-replace): a page that calls both ways, then a part no page shows. The frame keeps showing
// its page, and neither its calls nor those of the bookmarked page around it run a command.
TEST_F(CompanionE2E, AForeignFrameAnsweredInPartsStaysRefused) {
    const std::vector<std::string> laterParts = {
        "Content-Type: application/x-foo\r\n",
        "Content-Type: application/octet-stream\r\n",
        "Content-Type: text/html\r\nContent-Disposition: attachment; filename=\"tolbin-part.html\"\r\n",
    };
    for (std::size_t index = 0; index < laterParts.size(); ++index) {
        const std::string number = std::to_string(index);
        services.reply("/mp" + number,
                       testkit::CannedReply(200,
                                            "--BB\r\nContent-Type: text/html\r\n\r\n" + std::string(kCallingPage) +
                                                "\r\n--BB\r\n" + laterParts[index] + "\r\n<p>2</p>\r\n--BB--\r\n",
                                            "multipart/x-mixed-replace; boundary=BB"));
        services.reply("/site/mp" + number + ".html",
                       testkit::CannedReply(200,
                                            "<!DOCTYPE html><html><body><iframe src=\"" + foreignURL("/mp" + number) +
                                                "\"></iframe><script>var n = 0; setInterval(function () {"
                                                "window.webkit.messageHandlers.vantoro.postMessage("
                                                "'vantoro://CompanionProbe.report/page/' + (++n) + '?%7B%7D'); }, 30);"
                                                "</script></body></html>",
                                            "text/html"));
    }
    CompanionShell* shell = launchOnTheProbeSite();
    ASSERT_NE(shell, nullptr);
    const auto answered = [] {
        return std::any_of(probeReporters.begin(), probeReporters.end(),
                           [](const std::string& who) { return who == "caller" || who == "page"; });
    };
    for (std::size_t index = 0; index < laterParts.size(); ++index) {
        SCOPED_TRACE(laterParts[index]);
        testkit::LogCapture log;
        const std::string frame = foreignURL("/mp" + std::to_string(index));
        ASSERT_NO_FATAL_FAILURE(typeAddress(*shell, services.url("/site/mp" + std::to_string(index) + ".html")));
        ASSERT_TRUE(pumpUntil([&] { return answered() || log.contains("WebView: a further answer of " + frame); }))
            << "the frame's second part never came";
        const std::size_t calls = probeCallsSeen(log);
        ASSERT_TRUE(pumpUntil([&] { return answered() || probeCallsSeen(log) >= calls + 20; }))
            << "the page and its frame stopped calling";
        EXPECT_FALSE(answered()) << "a command ran for the foreign frame or the page around it";
        probeReporters.clear();
    }
}

// The address bar and the bottom bar reach the window's right edge: no strip of the home view's
// grey beside them. The bundle ships the address bar's picture, and each row is read once its bar
// shows at the window's left edge: without the picture the grey lies on both sides of the row,
// which then passes whatever the bar's width.
TEST_F(CompanionE2E, TheBarsReachTheWindowsRightEdge) {
    bundle.resourceFiles = {"field_border_search.png"};
    bundle.write(1, "shipped");
    CompanionShell* shell = launchOnTheProbeSite();
    ASSERT_NE(shell, nullptr);
    GtkWidget* toplevel = GTK_WIDGET(platform::ui::gtkWindowOf(*delegate->window));
    const auto shot = testkit::artefactsFolder() / "companion-width.png";
    const auto grey = shell->homeView->backgroundColor();
    const auto isGrey = [&grey](testkit::Rgb pixel) {
        const auto near = [](int channel, double part) { return std::abs(channel - part * 255) < 2; };
        return near(pixel.r, grey.r) && near(pixel.g, grey.g) && near(pixel.b, grey.b);
    };

    for (const std::shared_ptr<platform::ui::View>& bar : {std::shared_ptr<platform::ui::View>(shell->topUrlBkg), shell->botWebBar}) {
        int x = -1;
        int y = -1;
        ASSERT_TRUE(gtk_widget_translate_coordinates(tolbin::test::widgetOf(*bar), toplevel, 0, 2, &x, &y));
        ASSERT_TRUE(testkit::pumpUntilShotShows(toplevel, shot, 1, y,
                                                [&isGrey](testkit::Rgb pixel) { return pixel.r != -1 && !isGrey(pixel); }))
            << "the bar at row " << y << " was never drawn";
        const int width = gtk_widget_get_allocated_width(toplevel);
        const auto left = testkit::pixelAt(shot, 1, y);
        const auto right = testkit::pixelAt(shot, width - 2, y);
        EXPECT_TRUE(left.r == right.r && left.g == right.g && left.b == right.b)
            << "row " << y << " of a window " << width << " wide: left (" << left.r << "," << left.g << "," << left.b
            << ") right (" << right.r << "," << right.g << "," << right.b << ")";
    }
}

// Two push messages of the demo application, one plain and one rich, reach the running browser
// through a --push launch and the loopback push service: a real click on its icon's count opens
// the list, the rich message opens its page in the overlay, whose close brings the list back, and
// the plain one is deleted through the table before Done lowers the count.
TEST_F(CompanionE2E, ThePushListOpensFromTheCountAndShowsDeletesAndClosesItsMessages) {
    bundle.withPush = true;
    bundle.packageFiles["rich.html"] = kRichPage;
    bundle.write(1, "shipped");
    testkit::PushService push(services, "/push/");
    ASSERT_NO_FATAL_FAILURE(launchWithProbe(true));
    CompanionShell* shell = builtShell();
    ASSERT_NE(shell, nullptr);
    const auto controller = delegate->viewController;
    GtkWidget* toplevel = GTK_WIDGET(platform::ui::gtkWindowOf(*delegate->window));
    // A point of a view, in the window.
    const auto clickIn = [&](const platform::ui::View& view, double x, double y) {
        int atX = -1;
        int atY = -1;
        ASSERT_TRUE(gtk_widget_translate_coordinates(tolbin::test::widgetOf(view), toplevel, static_cast<int>(x),
                                                     static_cast<int>(y), &atX, &atY));
        testkit::clickAt(toplevel, atX, atY);
        testkit::settleInput(toplevel);
    };
    const auto clickMiddle = [&](const platform::ui::View& view) {
        clickIn(view, view.frame().width / 2, view.frame().height / 2);
    };

    push.reply("getmessagesforuser",
               testkit::PushService::function(
                   "ok", "",
                   testkit::PushService::message(21, R"(message="Sale today" usertarget="demo.test")") +
                       testkit::PushService::message(22, R"(message="Watch this" usertarget="demo.test" richurl=")" +
                                                             localRoot() + "/demo.test/1.0/rich.html\"")));
    EXPECT_EQ(launch({"--companion", "--push", R"({"target":"demo.test","id":"22","aps":{"alert":"[Demo] Watch this"}})"}),
              0)
        << errors();
    ASSERT_TRUE(pumpUntil([] { return alertTitled("demo.test") != nullptr; })) << "the push alert never showed";
    alertTitled("demo.test")->dismissWithClickedButtonIndex(0);

    std::size_t slot = 0;
    while (slot < shell->arAllBookmarks.size() && shell->arAllBookmarks[slot]->appname != "demo.test") ++slot;
    ASSERT_LT(slot, shell->homeBubbles.size()) << "the demo application is not on the grid's first page";
    const auto bubble = shell->homeBubbles[slot];
    ASSERT_TRUE(pumpUntil([&] { return !bubble->isHidden() && bubble->currentTitle() == "2"; }))
        << "no count of 2 on the application's icon";
    ASSERT_TRUE(pumpUntil([&] {
        GtkWidget* widget = tolbin::test::widgetOf(*bubble);
        return gtk_widget_get_mapped(widget) && gtk_widget_get_allocated_width(widget) > 1;
    })) << "the count never showed on screen";
    clickMiddle(*bubble);
    std::shared_ptr<VantoroPushViewController> list;
    const auto shownList = [&] {
        return std::dynamic_pointer_cast<VantoroPushViewController>(controller->modalViewController());
    };
    ASSERT_TRUE(pumpUntil([&] { return (list = shownList()) != nullptr; })) << "the count opened no list";
    EXPECT_EQ(list->myTableView->titles(), (std::vector<std::string>{"Sale today", "Watch this"}));
    const auto onScreen = [](const platform::ui::TableView& table) {
        GdkWindow* rows = tolbin::test::tableRowsWindowOf(table);
        return rows && gdk_window_is_viewable(rows);
    };
    ASSERT_TRUE(pumpUntil([&] { return onScreen(*list->myTableView); })) << "the list never showed";
    const auto shot = testkit::artefactsFolder() / "companion-push-list.png";
    ASSERT_TRUE(pumpUntil([&] { return testkit::screenshot(toplevel, shot); }));

    const double rowHeight = list->myTableView->rowHeight();
    clickIn(*list->myTableView, 60, 1.5 * rowHeight);
    ASSERT_TRUE(pumpUntil([&] { return controller->bRichShowing; })) << "the click opened no rich message";
    ASSERT_TRUE(pumpUntil([] { return !probeReport.empty(); })) << "the rich page never reported";
    EXPECT_EQ(probeReport, (std::vector<std::string>{"rich", "function"}));
    EXPECT_TRUE(controller->bRichShowing);
    EXPECT_EQ(shownList(), nullptr) << "the list stayed over the rich page";

    std::shared_ptr<platform::ui::View> close;
    for (const auto& view : controller->view()->subviews()) {
        if (std::dynamic_pointer_cast<platform::ui::Button>(view) && !view->isHidden() &&
            view->frame() == platform::ui::Rect{0, 0, 36, 36})
            close = view;
    }
    ASSERT_NE(close, nullptr) << "no close button on the rich page";
    clickMiddle(*close);
    ASSERT_TRUE(pumpUntil([&] { return (list = shownList()) != nullptr; })) << "closing the page left the list away";
    ASSERT_TRUE(pumpUntil([&] { return onScreen(*list->myTableView); })) << "the list came back hidden";
    EXPECT_FALSE(controller->bRichShowing);

    const auto table = list->myTableView;
    int fromX = -1;
    int fromY = -1;
    int toX = -1;
    int toY = -1;
    GtkWidget* tableWidget = tolbin::test::widgetOf(*table);
    ASSERT_TRUE(gtk_widget_translate_coordinates(tableWidget, toplevel, 250, static_cast<int>(rowHeight / 2), &fromX, &fromY));
    ASSERT_TRUE(gtk_widget_translate_coordinates(tableWidget, toplevel, 120, static_cast<int>(rowHeight / 2), &toX, &toY));
    testkit::dragAt(toplevel, fromX, fromY, toX, toY);
    testkit::settleInput(toplevel);
    ASSERT_TRUE(pumpUntil([&] { return table->swipedRow() == 0; })) << "the drag showed no delete button";
    clickIn(*table, table->frame().width - platform::ui::TableView::kDeleteButtonWidth / 2, rowHeight / 2);
    ASSERT_TRUE(pumpUntil([] { return alertTitled("Push Message") != nullptr; })) << "deleting asked nothing";
    EXPECT_EQ(alertTitled("Push Message")->message(), "Sale today\n\nDo you want to delete this message?");
    GtkWindow* question = tolbin::test::shownDialog();
    ASSERT_NE(question, nullptr);
    gtk_dialog_response(GTK_DIALOG(question), 0);
    ASSERT_TRUE(pumpUntil([&] { return !push.requests("readmessages").empty(); })) << "the push service heard nothing";
    EXPECT_EQ(push.requests("readmessages").front().param("msgs"), "21");
    EXPECT_EQ(table->titles(), (std::vector<std::string>{"Watch this"}));

    clickMiddle(*list->doneButton);
    ASSERT_TRUE(pumpUntil([&] { return shownList() == nullptr; })) << "Done left the list";
    EXPECT_FALSE(controller->bPushShowing);
    // The count follows the push service's answer, which a worker brings.
    EXPECT_TRUE(pumpUntil([&] { return bubble->currentTitle() == "1"; }))
        << "the count stayed at " << bubble->currentTitle();
}

TEST_F(CompanionE2E, TheStarAddsTheShownPageToTheGridAndTheSearchFieldReachesTheSearchHost) {
    services.reply("/search", testkit::CannedReply(200, kSearchPage, "text/html"));
    bundle.moreInfo = {{"OrvineSearchHost", services.url("")}};
    bundle.write(1, "shipped");
    CompanionShell* shell = launchOnTheProbeSite();
    ASSERT_NE(shell, nullptr);
    const std::string site = services.url("/site/probe.html");
    const auto controller = delegate->viewController;
    const auto& icon = shell->homePics.at(0);

    // The site, opened by a click on its icon.
    GtkWidget* toplevel = GTK_WIDGET(platform::ui::gtkWindowOf(*delegate->window));
    const auto root = static_cast<platform::ui::GtkViewPeer*>(controller->view()->peer())->widget();
    const auto frame = icon->frame();
    int x = -1;
    int y = -1;
    ASSERT_TRUE(gtk_widget_translate_coordinates(root, toplevel, static_cast<int>(frame.x + frame.width / 2),
                                                 static_cast<int>(frame.y + frame.height / 2), &x, &y));
    testkit::clickAt(toplevel, x, y);
    testkit::settleInput(toplevel);
    ASSERT_TRUE(pumpUntil([] { return !probeReport.empty(); })) << "the page never reported";
    ASSERT_TRUE(pumpUntil([&] { return !shell->arTabs[0]->isLoading() && shell->arTabs[0]->tag() == 0; }));

    // The star: the page joins the grid with its picture, and the saved list.
    ASSERT_TRUE(shell->botFav->tap());
    ASSERT_TRUE(pumpUntil([&] { return shell->arAllBookmarks.size() == 2; })) << "no favourite was added";
    ASSERT_TRUE(shell->botHome->tap());
    ASSERT_TRUE(pumpUntil([&] { return !shell->homePics[1]->isHidden() && shell->homePics[1]->picture(); }));
    EXPECT_EQ(shell->homeNames[1]->text(), "127.0.0.1");
    ASSERT_TRUE(pumpUntil([&] { return !platform::ui::isAnimatingFrame(*shell->arTabs[0]); }));
    const auto shot = testkit::artefactsFolder() / "companion-favourite.png";
    ASSERT_TRUE(pumpUntil([&] { return testkit::screenshot(toplevel, shot); }));
    const auto saved = BookmarkArchive::read(docs() / BookmarkArchive::kFileName);
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->size(), 2u);
    const auto& favourite = *saved->back();
    EXPECT_TRUE(favourite.isUserFav);
    EXPECT_EQ(favourite.url, site);
    ASSERT_TRUE(favourite.uiImage.starts_with("\x89PNG\r\n\x1a\n"));
    const auto picture = platform::ui::Image::decode(favourite.uiImage, "favourite");
    EXPECT_EQ(picture.width(), 104);
    EXPECT_EQ(picture.height(), 104);

    // A search typed into the search field reaches the search host, whose page reports it.
    probeReport.clear();
    ASSERT_TRUE(shell->topOpenSearch->tap());
    ASSERT_TRUE(shell->topSearchField->becomeFirstResponder());
    shell->topSearchField->typeText("a b&c");
    shell->topSearchField->pressReturn();
    ASSERT_TRUE(pumpUntil([] { return !probeReport.empty(); })) << "the search page never reported";
    EXPECT_EQ(probeReport, (std::vector<std::string>{"?q=a%20b%26c", "search"}));
    std::vector<std::string> queries;
    for (const auto& request : services.requests()) {
        if (request.path == "/search") queries.push_back(request.query);
    }
    EXPECT_EQ(queries, std::vector<std::string>{"q=a%20b%26c"});
}

}  // namespace
