// The companion browser's services on the headless view layer: "orvine:" launch addresses, the
// browser's configuration feed, an application's configuration from the services, push users
// and the push alert. The maker's services and push service are loopback servers.
#include "core/app/LaunchOptions.h"
#include "core/bridge/LocalAddress.h"
#include "core/bridge/PushNotificationCommand.h"
#include "core/bridge/VantoroWebView.h"
#include "core/companion/BookmarkConfig.h"
#include "core/config/DeviceTaggedURL.h"
#include "core/views/CompanionShell.h"
#include "core/views/VantoroPushViewController.h"
#include "core/views/VantoroViewController.h"
#include "platform/io/Files.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Settings.h"
#include "platform/runtime/Threads.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Window.h"
#include "shell/AppDelegate.h"
#include "shell/ShippedBundle.h"
#include "testkit/OffMainThread.h"
#include "testkit/LoopbackServer.h"
#include "testkit/PushService.h"
#include "testkit/RecordingLauncher.h"
#include "testkit/TempDocuments.h"
#include "testkit/ReleaseGate.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using platform::RunLoop;
using platform::ui::AlertView;
using testkit::PushService;
using tolbin::test::ShippedBundle;

namespace {

// Served as the site icon; downloaded merchant.png files are compared with these bytes exactly.
const std::string kIcon = "\x89PNG\r\n\x1a\n site icon";
// Put into the settings as push.deviceToken by the constructor; adddevice requests are matched
// against it.
const std::string kToken(64, 'C');
// The configuration feed lives under the services root that moreInfo points at "/orvine" on the
// loopback server.
constexpr const char* kFeedPath = "/orvine/external/clientservices.aspx";
// getappconfig requests arrive here; appConfigRequests() collects them from this path.
constexpr const char* kAppConfigPath = "/services/external/clientservices.aspx";

// Records what the delegate asks of the companion browser's screens.
struct RecordingScreens : CompanionScreens {
    void refreshBookmarks() override { calls.push_back("refreshBookmarks"); }
    void redrawBookmarks() override { calls.push_back("redrawBookmarks"); }
    BookmarkPtr runningBookmark() const override { return running; }
    // A run without a bookmark is recorded as "onRunSite " with a trailing space, which
    // ARunSiteAddressGivesThePanelItsAddress expects.
    void onRunSite(BookmarkPtr bookmark) override { calls.push_back("onRunSite " + (bookmark ? bookmark->appname : "")); }
    void onRunApp(BookmarkPtr bookmark) override { calls.push_back("onRunApp " + bookmark->appname); }
    void onCloseApp() override { calls.push_back("onCloseApp"); }
    bool isPushListShown() const override { return listShown; }
    bool showPushList(BookmarkPtr bookmark, bool loading) override {
        // " loading" marks a list opened in its loading state, as a push start opens it.
        calls.push_back("showPushList " + bookmark->appname + (loading ? " loading" : ""));
        return true;
    }
    void reloadPushList() override { calls.push_back("reloadPushList"); }
    void dismissPushList() override { calls.push_back("dismissPushList"); }

    // Only the panel and list calls, without the home grid's.
    std::vector<std::string> panelCalls() const {
        // refreshBookmarks and redrawBookmarks both end in "Bookmarks", so the grid's calls drop
        // out and tests compare only the panel and list calls, whatever the grid did.
        std::vector<std::string> panel;
        for (const auto& call : calls)
            if (!call.ends_with("Bookmarks")) panel.push_back(call);
        return panel;
    }

    std::vector<std::string> calls;
    BookmarkPtr running;
    bool listShown = false;
};

// Each test starts from a shipped bundle whose addresses point at the loopback server, a bookmark
// list holding only Demo, and settings holding only the device token.
class CompanionServicesTest : public ::testing::Test {
protected:
    testkit::WorkerStepsOnTestThread workerSteps;
    CompanionServicesTest() {
        // Every siteConfig() names this icon, so each bookmark added from one can fetch it.
        services.reply("/icons/site.png", testkit::CannedReply(200, kIcon, "image/png"));
        // The web site, services root and store page all lead to the loopback server. The default
        // gallery address derived from OrvineWebSite and the mail domain used in push user emails
        // are checked in later tests.
        bundle.moreInfo = {{"OrvineWebSite", services.url("/web")},
                           {"OrvineServicesRoot", services.url("/orvine")},
                           {"OrvineStorePage", services.url("/store")},
                           {"OrvinePushPassword", "p4ss0rd1234ab"},
                           {"OrvineMailDomain", "mail.test"},
                           {"OrvineVersion", 1}};
        bundle.write(1, "shipped");
        writeShippedList();
        // Replaces all the shared settings, so no value is left over from an earlier test.
        platform::Settings::shared().replace({{"push.deviceToken", kToken}});
    }

    // The run loop clock, the local server port, visible alerts and the settings are all
    // process-wide. Each is put back only after every worker thread has ended, so no worker
    // touches them afterwards.
    void TearDown() override {
        EXPECT_TRUE(platform::Threads::joinAll(60));
        RunLoop::useVirtualClock(false);
        setLocalServerPort(58888);
        for (const auto& alert : AlertView::visibleAlerts()) alert->pressButton(0);
        platform::Settings::shared().replace({});
    }

    // One application bookmark for demo.test 1.0. Tests that expect two bookmarks count it plus
    // the one an address added.
    void writeShippedList() {
        ASSERT_TRUE(platform::Files::writeAtomic(
            bundleFolder() / "bookmarks.xml",
            "<bookmarks sequence=\"1\"><bookmark name=\"Demo\" appname=\"demo.test\" relname=\"1.0\" "
            "url=\"http://localhost/demo.test/1.0/index.html\"/></bookmarks>"));
    }

    // An application configuration with the site fields a bookmark needs.
    std::string siteConfig(const std::string& app, const std::string& rel, const std::string& type = "") const {
        // Starts from the bundle's configuration and inserts a SITE element just before the
        // closing tag. A given type is inserted in front of "pkgname=" (a replace of zero
        // characters). With type "SITE" the configuration runs as a site, as
        // AnAddressHandedToTheRunningBrowserRunsAtOnce shows with "onRunSite late.app".
        std::string xml = bundle.appConfig(app, rel, 1, 4);
        xml.insert(xml.find("</APPCONFIG>"), "<SITE siteurl=\"http://localhost/" + app + "/index.html\" siteicon=\"" +
                                                 services.url("/icons/site.png") + "\" sitename=\"Site " + app +
                                                 "\" bookmarkpage=\"book.html\"/>");
        if (!type.empty()) xml.replace(xml.find("pkgname="), 0, "type=\"" + type + "\" ");
        return xml;
    }

    // Every request to the feed path gets this body with status 200.
    void feed(const std::string& body) { services.reply(kFeedPath, testkit::CannedReply(200, body)); }

    // Launches on the virtual clock, with the address on the command line, and waits until the
    // start-up's workers are done and the main thread has run what they handed it.
    void launch(AppDelegate& delegate, const std::optional<std::string>& url = std::nullopt) {
        LaunchOptions options;
        options.url = url;
        launchWith(delegate, options);
    }
    void launchWith(AppDelegate& delegate, const LaunchOptions& options) {
        // Port 0, the virtual clock and the web container mode are set before launching; TearDown
        // sets the first two back.
        setLocalServerPort(0);
        RunLoop::useVirtualClock(true);
        delegate.isWebContainer = true;
        ASSERT_TRUE(delegate.applicationDidFinishLaunchingWithOptions(options));
        // Runs what the launch posted for the current virtual time, which builds the shell before
        // the recording screens replace its own.
        RunLoop::advance(0);
        // The shell, built by now, gave the delegate its screens: the recording ones take over
        // before the workers' requests reach the main thread.
        delegate.companionScreens = screens;
        settle();
    }

    // First every worker thread must end, within 60 seconds. Then a marker posted to the run loop
    // after them must run, so the main thread has reached what the workers handed it.
    static void settle() {
        ASSERT_TRUE(platform::Threads::joinAll(60));
        bool drained = false;
        RunLoop::post([&drained] { drained = true; });
        ASSERT_TRUE(RunLoop::pumpUntilRealTime([&drained] { return drained; }, 60));
    }

    // Only getappconfig requests on the configuration path; feed and push requests are skipped.
    std::vector<testkit::ReceivedRequest> appConfigRequests() const {
        std::vector<testkit::ReceivedRequest> found;
        for (const auto& request : services.requests())
            if (request.path == kAppConfigPath && request.param("feed") == "getappconfig") found.push_back(request);
        return found;
    }

    // Returns the first visible alert with that title, or null when none shows.
    static std::shared_ptr<AlertView> alertTitled(const std::string& title) {
        for (const auto& alert : AlertView::visibleAlerts())
            if (alert->title() == title) return alert;
        return nullptr;
    }

    fs::path bundleFolder() const { return documents.root() / "bundle"; }
    fs::path docs() const { return documents.documents(); }

    // Declaration order matters: bundle is built from bundleFolder(), which reads documents, and
    // from services, so both must be constructed first.
    testkit::TempDocuments documents;
    testkit::LoopbackServer services;
    ShippedBundle bundle{bundleFolder(), services};
    // Shared, so launch() can hand it to each delegate while the test keeps reading its calls.
    std::shared_ptr<RecordingScreens> screens = std::make_shared<RecordingScreens>();
};

// ---- Launch addresses ----

TEST_F(CompanionServicesTest, AnOrvineAddressFillsTheLaunchFields) {
    // have.app 2.0 is already configured on disk, so its RUNAPP address is no install.
    ASSERT_TRUE(platform::Files::writeAtomic(docs() / "have.app" / "2.0" / "appconfig.xml", siteConfig("have.app", "2.0")));
    // The address, whether it counts as an install, and the command and address the delegate
    // should record.
    struct Case {
        std::string url;
        bool install;
        std::string command;
        std::string address;
    };
    // A TAPZEN address with an import key becomes RUNSITE on this page under the services root,
    // with the key appended still percent-encoded.
    const std::string import = services.url("/orvine") + "/lumisto/tapzen/default.aspx?isnative=1&importkey=";
    // The scheme matches whatever its case. new.app is missing from disk and so is installed,
    // have.app is present and is not, and a TAPZEN address with URL keeps its command and takes
    // the URL as its address.
    const std::vector<Case> cases = {
        {"ORVINE://open?CMD=RUNAPP&APP=new.app&REL=1.0&ID=7&PAY=p&RTN=r", true, "RUNAPP", ""},
        {"orvine://open?CMD=RUNAPP&APP=have.app&REL=2.0", false, "RUNAPP", ""},
        {"Orvine://open?CMD=TAPZEN&importkey=k%20y%26x%3D1", false, "RUNSITE", import + "k%20y%26x%3D1"},
        {"orvine://open?CMD=TAPZEN&URL=http://x.test/", false, "TAPZEN", "http://x.test/"},
    };
    for (const auto& c : cases) {
        AppDelegate delegate;
        delegate.isWebContainer = true;
        // The delegate is never launched, so the address is only recorded in its fields.
        EXPECT_TRUE(delegate.applicationHandleOpenURL(c.url));
        EXPECT_TRUE(delegate.isProtocolHandler.load()) << c.url;
        EXPECT_EQ(delegate.isOrvineInstall.load(), c.install) << c.url;
        EXPECT_EQ(delegate.urlCmd, c.command) << c.url;
        EXPECT_EQ(delegate.urlUrl, c.address) << c.url;
        // A second address before the start-up took the first is accepted and ignored.
        EXPECT_TRUE(delegate.applicationHandleOpenURL("orvine://open?CMD=RUNSITE&URL=http://later.test/"));
        EXPECT_EQ(delegate.urlCmd, c.command) << c.url;
    }
    // Without the web container mode, an address of this scheme is not handled as one.
    AppDelegate delegate;
    delegate.applicationHandleOpenURL("orvine://open?CMD=RUNAPP&APP=new.app&REL=1.0&ID=7&PAY=p&RTN=r&importkey=z");
    EXPECT_FALSE(delegate.isProtocolHandler.load()) << "the container mode knows no orvine: addresses";
    delegate.isWebContainer = true;
    delegate.applicationHandleOpenURL("orvine://open?CMD=RUNAPP&APP=new.app&REL=1.0&ID=7&PAY=p&RTN=r&importkey=z");
    // Each query value lands in its own field: APP, REL, ID, PAY, RTN and importkey.
    EXPECT_EQ(std::vector<std::string>({delegate.urlApp, delegate.urlRel, delegate.urlId, delegate.urlPay,
                                        delegate.urlRtn, delegate.urlKey}),
              std::vector<std::string>({"new.app", "1.0", "7", "p", "r", "z"}));
}

TEST_F(CompanionServicesTest, ANameThatLeavesItsFolderIsRefusedWithTheError) {
    // "..", an encoded slash that decodes to "a/b", and the release "../1" would each reach
    // outside the application's folder.
    for (const std::string url : {"orvine://x?CMD=RUNAPP&APP=..&REL=1.0", "orvine://x?CMD=RUNAPP&APP=a%2Fb&REL=1.0",
                                  "orvine://x?CMD=RUNAPP&APP=a&REL=../1"}) {
        AppDelegate delegate;
        delegate.isWebContainer = true;
        delegate.applicationHandleOpenURL(url);
        EXPECT_FALSE(delegate.isProtocolHandler.load()) << url;
        // The alert may come through the run loop, so the loop is pumped in real time until it
        // shows.
        ASSERT_TRUE(RunLoop::pumpUntilRealTime([] { return alertTitled("Orvine Error") != nullptr; }, 60)) << url;
        const auto alert = alertTitled("Orvine Error");
        alert->pressButton(0);
    }
    // "../1" as a release would have created a folder "1" beside the documents folder.
    EXPECT_FALSE(fs::exists(docs().parent_path() / "1")) << "nothing was created outside";
}

TEST_F(CompanionServicesTest, AnUninstalledApplicationIsFetchedBookmarkedAndRunBehindTheSplashScreen) {
    // new.app is not on disk, so its configuration must come from the server.
    services.reply(kAppConfigPath, testkit::CannedReply(200, siteConfig("new.app", "1.0")));
    AppDelegate delegate;
    launch(delegate, "orvine://open?CMD=RUNAPP&APP=new.app&REL=1.0");

    EXPECT_TRUE(delegate.isOrvineInstall.load());
    EXPECT_EQ(delegate.splashController, nullptr) << "the splash screen came and went";
    const auto requests = appConfigRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].param("app"), "new.app");
    EXPECT_EQ(requests[0].param("rel"), "1.0");
    // The package defaults to PRODUCTION and the device is identified by deviceIdentifier().
    EXPECT_EQ(requests[0].param("pkg"), "PRODUCTION");
    EXPECT_EQ(requests[0].param("deviceid"), deviceIdentifier());

    const auto stored = BookmarkArchive::read(docs() / "bookmarks.dat");
    ASSERT_TRUE(stored);
    // The shipped Demo bookmark plus the one added for new.app.
    ASSERT_EQ(stored->size(), 2u);
    const auto& added = stored->back();
    // The name and address come from the SITE element that siteConfig() inserted.
    EXPECT_EQ(added->name, "Site new.app");
    EXPECT_EQ(added->url, "http://localhost/new.app/index.html");
    EXPECT_TRUE(added->isApplication && added->isInstalled && added->hasPushOn);
    // The site icon was fetched into the release's folder.
    EXPECT_EQ(platform::Files::readFile(docs() / "new.app" / "1.0" / "merchant.png"), kIcon);
    EXPECT_TRUE(fs::exists(docs() / "VantoroCache" / "new.app" / "1.0" / "_vantoro"))
        << "the page library was installed into its folder";
    EXPECT_EQ(screens->panelCalls(), std::vector<std::string>{"onRunApp new.app"});
}

TEST_F(CompanionServicesTest, AnInstalledApplicationStartsWithoutSplashAndRunsItsBookmark) {
    // The first launch installs the shipped demo during start-up, after the address was read, so
    // even this address counts as an install.
    AppDelegate delegate;
    launch(delegate, "orvine://open?CMD=RUNAPP&APP=demo.test&REL=1.0");
    // The shipped application was installed by the start-up, after the address was read.
    EXPECT_TRUE(delegate.isOrvineInstall.load());

    AppDelegate second;
    // The screens are shared across both delegates, so the first launch's calls are cleared.
    screens->calls.clear();
    launch(second, "orvine://open?CMD=RUNAPP&APP=demo.test&REL=1.0");
    // By now demo.test is installed: no install flag and no configuration request.
    EXPECT_FALSE(second.isOrvineInstall.load());
    EXPECT_TRUE(appConfigRequests().empty());
    EXPECT_EQ(screens->panelCalls(), std::vector<std::string>{"onRunApp demo.test"});
}

TEST_F(CompanionServicesTest, AConfigurationThatCannotBeFetchedShowsTheError) {
    // The configuration request fails with 404.
    services.reply(kAppConfigPath, testkit::CannedReply(404, "none"));
    AppDelegate delegate;
    launch(delegate, "orvine://open?CMD=RUNAPP&APP=new.app&REL=1.0");
    // Neither flag stays set once the fetch has failed.
    EXPECT_FALSE(delegate.isProtocolHandler.load());
    EXPECT_FALSE(delegate.isOrvineInstall.load());
    const auto alert = alertTitled("Orvine Error");
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->message(), "The specified config could not be found. Please contact your vendor.");
    EXPECT_EQ(alert->buttonTitles(), std::vector<std::string>{"OK"});
    EXPECT_TRUE(screens->panelCalls().empty());
}

TEST_F(CompanionServicesTest, AnAddressHandedToTheRunningBrowserRunsAtOnce) {
    // The "SITE" type makes the new bookmark run as a site.
    services.reply(kAppConfigPath, testkit::CannedReply(200, siteConfig("late.app", "3.0", "SITE")));
    AppDelegate delegate;
    launch(delegate);
    // The browser is already running, so the address is acted on straight away; settle() waits for
    // the fetch it starts.
    EXPECT_TRUE(delegate.applicationHandleOpenURL("orvine://open?CMD=RUNAPP&APP=late.app&REL=3.0"));
    settle();
    EXPECT_EQ(appConfigRequests().size(), 1u);
    EXPECT_EQ(screens->panelCalls(), std::vector<std::string>{"onRunSite late.app"});
    ASSERT_EQ(delegate.bookmarks().size(), 2u);
    EXPECT_EQ(delegate.bookmarks().back()->appname, "late.app");
}

// Each address runs what it named, however close the next one follows; one application and
// release gets one bookmark.
TEST_F(CompanionServicesTest, AddressesCloseTogetherRunTheirOwnApplicationsWithOneBookmarkEach) {
    // Answers each request with the configuration of the application and release it asks for.
    services.handle(kAppConfigPath, [this](const testkit::ReceivedRequest& request, testkit::CannedReply& reply) {
        reply = testkit::CannedReply(200, siteConfig(request.param("app"), request.param("rel")));
    });
    AppDelegate delegate;
    launch(delegate);
    // Three addresses without waiting in between, first.app twice.
    for (const std::string app : {"first.app", "second.app", "first.app"}) {
        ASSERT_TRUE(delegate.applicationHandleOpenURL("orvine://open?CMD=RUNAPP&APP=" + app + "&REL=1.0"));
    }
    settle();

    std::vector<std::string> bookmarked;
    for (const auto& bookmark : delegate.bookmarks()) bookmarked.push_back(bookmark->appname);
    // Sorted, because the fetches may finish in any order. first.app has one bookmark yet runs
    // twice.
    std::ranges::sort(bookmarked);
    EXPECT_EQ(bookmarked, (std::vector<std::string>{"demo.test", "first.app", "second.app"}));
    auto runs = screens->panelCalls();
    std::ranges::sort(runs);
    EXPECT_EQ(runs, (std::vector<std::string>{"onRunApp first.app", "onRunApp first.app", "onRunApp second.app"}));
}

// A configuration on disk whose bookmark was lost (the list was reset) gets its bookmark again.
TEST_F(CompanionServicesTest, AnInstalledConfigurationWithoutABookmarkIsBookmarkedAndRun) {
    // The configuration is on disk, but the bookmark list holds only Demo.
    ASSERT_TRUE(platform::Files::writeAtomic(docs() / "have.app" / "2.0" / "appconfig.xml", siteConfig("have.app", "2.0")));
    AppDelegate delegate;
    launch(delegate, "orvine://open?CMD=RUNAPP&APP=have.app&REL=2.0");
    // The configuration on disk is used, so nothing is fetched.
    EXPECT_TRUE(appConfigRequests().empty());
    ASSERT_EQ(delegate.bookmarks().size(), 2u);
    EXPECT_EQ(delegate.bookmarks().back()->appname, "have.app");
    EXPECT_EQ(screens->panelCalls(), std::vector<std::string>{"onRunApp have.app"});
}

TEST_F(CompanionServicesTest, ARunSiteAddressGivesThePanelItsAddress) {
    AppDelegate delegate;
    // A TAPZEN address with an import key runs a site without a bookmark, so onRunSite gets null.
    launch(delegate, "orvine://open?CMD=TAPZEN&importkey=abc");
    EXPECT_EQ(screens->panelCalls(), std::vector<std::string>{"onRunSite "});
    EXPECT_EQ(delegate.viewController->runUrl(),
              services.url("/orvine") + "/lumisto/tapzen/default.aspx?isnative=1&importkey=abc");
}

TEST_F(CompanionServicesTest, TheBookmarkWorkerFetchesMissingIconsWhileTheListGrows) {
    // The configuration served for late.app, whose bookmark is added while the worker runs.
    services.reply(kAppConfigPath, testkit::CannedReply(200, siteConfig("late.app", "3.0")));
    AppDelegate delegate;
    launch(delegate);
    // The worker reads the list while the main thread appends to it.
    platform::Threads::detach([&delegate] { delegate.bookmarkWorker(false); }, "bookmarkWorker");
    delegate.applicationHandleOpenURL("orvine://open?CMD=RUNAPP&APP=late.app&REL=3.0");
    settle();
    ASSERT_EQ(delegate.bookmarks().size(), 2u);

    const fs::path icon = docs() / "late.app" / "3.0" / "merchant.png";
    // With the icon removed, the worker's next pass must fetch it again and then ask only for a
    // redraw.
    ASSERT_TRUE(fs::remove(icon));
    screens->calls.clear();
    platform::Threads::detach([&delegate] { delegate.bookmarkWorker(false); }, "bookmarkWorker");
    settle();
    EXPECT_EQ(platform::Files::readFile(icon), kIcon);
    EXPECT_EQ(screens->calls, std::vector<std::string>{"redrawBookmarks"});

    screens->calls.clear();
    // A third pass finds every icon present and asks nothing of the screens.
    platform::Threads::detach([&delegate] { delegate.bookmarkWorker(false); }, "bookmarkWorker");
    settle();
    EXPECT_TRUE(screens->calls.empty()) << "no icon changed";
}

// ---- The configuration feed ----

TEST_F(CompanionServicesTest, AFeedWithANewerVersionSetsTheAddressesAndOffersTheUpdate) {
    // The shipped version is lowered to 0, and the bundle is rewritten so the launch reads it.
    bundle.moreInfo["OrvineVersion"] = 0;
    bundle.write(1, "shipped");
    // The attributes come in the order gallery, version, link, tapzen;
    // AFeedOutOfOrderOrNotNewerChangesNothing shows other shapes are ignored.
    feed(R"(<orvine gallery="http://g.test/" version="3" link=")" + services.url("/new-store") +
         R"(" tapzen="http://t.test/" />)");
    // Records the addresses the delegate would open, so Install can be checked without opening
    // anything.
    testkit::RecordingLauncher launcher;
    AppDelegate delegate;
    launch(delegate);

    const auto addresses = delegate.orvineAddresses();
    EXPECT_EQ(addresses.galleryURL, "http://g.test/");
    EXPECT_EQ(addresses.updateURL, services.url("/new-store"));
    EXPECT_EQ(addresses.tapzenURL, "http://t.test/");
    const auto alert = alertTitled("Orvine Update");
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->message(), "There is a new version of Orvine available. Click Install to install now.");
    EXPECT_EQ(alert->buttonTitles(), std::vector<std::string>({"Close", "Install"}));
    EXPECT_TRUE(delegate.bOrvineUpdate.load());
    // Install is button 1. It clears the update flag and opens the feed's link.
    alert->pressButton(1);
    EXPECT_FALSE(delegate.bOrvineUpdate.load());
    EXPECT_EQ(launcher.opened, std::vector<std::string>{services.url("/new-store")});
}

TEST_F(CompanionServicesTest, AFeedOutOfOrderOrNotNewerChangesNothing) {
    struct Case {
        std::string body;
        bool addressesSet;
    };
    // Version first, or a tag that is not self-closed, leaves the addresses unset. Version 1 sets
    // them, but as the shipped version it offers no update.
    const std::vector<Case> cases = {
        {R"(<o version="3" gallery="http://g.test/" link="http://l.test/" tapzen="http://t.test/" />)", false},
        {R"(<o gallery="http://g.test/" version="3" link="http://l.test/" tapzen="http://t.test/">)", false},
        {R"(<o gallery="http://g.test/" version="1" link="http://l.test/" tapzen="http://t.test/" />)", true},
    };
    for (const auto& c : cases) {
        feed(c.body);
        AppDelegate delegate;
        launch(delegate);
        EXPECT_EQ(delegate.orvineAddresses().galleryURL == "http://g.test/", c.addressesSet) << c.body;
        EXPECT_EQ(alertTitled("Orvine Update"), nullptr) << "version 1 is the browser's own: " << c.body;
    }
    // A delegate that never launched reports the defaults from the bundle: the gallery under the
    // web site, and the store page as update address.
    AppDelegate delegate;
    EXPECT_EQ(delegate.orvineAddresses().galleryURL, services.url("/web") + "/orvinedemos");
    EXPECT_EQ(delegate.orvineAddresses().updateURL, services.url("/store"));
}

TEST_F(CompanionServicesTest, InstallOpensNoStorePageOutsideTheWeb) {
    bundle.moreInfo["OrvineVersion"] = 0;
    bundle.write(1, "shipped");
    // A file: link as the store page.
    feed(R"(<o gallery="g" version="2" link="file:///etc/passwd" tapzen="t" />)");
    testkit::RecordingLauncher launcher;
    AppDelegate delegate;
    launch(delegate);
    const auto alert = alertTitled("Orvine Update");
    ASSERT_NE(alert, nullptr);
    alert->pressButton(1);
    // Install hands a file: link to nobody.
    EXPECT_TRUE(launcher.opened.empty());
}

// ---- An application's configuration ----

TEST_F(CompanionServicesTest, DownloadAppConfigSendsTheEncodedQueryAndKeepsOnlyAValidReply) {
    // A space and a plus in the name check the encoding: "my app+x" is sent as "my%20app%2Bx", and
    // "PRO D" as "PRO%20D".
    const std::string app = "my app+x";
    const fs::path file = docs() / app / "1.0" / "appconfig.xml";
    struct Case {
        testkit::CannedReply reply;
        bool stored;
    };
    // Empty body, an error status with a valid body, truncated XML, and a valid reply: only the
    // last is stored.
    const std::vector<Case> cases = {
        {testkit::CannedReply(200, ""), false},
        {testkit::CannedReply(500, siteConfig(app, "1.0")), false},
        {testkit::CannedReply(200, "<APPCONFIG><CONFIG"), false},
        {testkit::CannedReply(200, siteConfig(app, "1.0")), true},
    };
    for (const auto& c : cases) {
        services.reply(kAppConfigPath, c.reply);
        AppDelegate delegate;
        // The result is non-null exactly when the file was stored, and in no case is an
        // appconfig.xml.fetched file left beside it.
        EXPECT_EQ(delegate.downloadAppConfig(app, "1.0", "PRO D") != nullptr, c.stored) << c.reply.body;
        EXPECT_EQ(fs::exists(file), c.stored) << c.reply.body;
        EXPECT_FALSE(fs::exists(file.parent_path() / "appconfig.xml.fetched"));
        if (c.stored) {
            ASSERT_NE(delegate.config(), nullptr);
            EXPECT_EQ(delegate.config()->appName, app);
        }
    }
    const auto requests = appConfigRequests();
    ASSERT_EQ(requests.size(), cases.size());
    // The query keeps the order app, pkg, rel, redirect, platform, deviceid.
    EXPECT_NE(requests[0].query.find("app=my%20app%2Bx&pkg=PRO%20D&rel=1.0&redirect=1&platform=ios&deviceid="),
              std::string::npos)
        << requests[0].query;

    // A bad reply later leaves the stored configuration as it was.
    services.reply(kAppConfigPath, testkit::CannedReply(200, "garbage"));
    AppDelegate delegate;
    // A bad reply returns null and leaves the earlier file byte for byte.
    EXPECT_EQ(delegate.downloadAppConfig(app, "1.0", "PRODUCTION"), nullptr);
    EXPECT_EQ(platform::Files::readFile(file), siteConfig(app, "1.0"));
}

// ---- Installing the bookmarks that wait for their install ----

class WaitingInstallTest : public CompanionServicesTest {
protected:
    // The shipped application's bookmark, waiting for its install; its configuration is offered
    // again at the same version with a new package, which the server hands out while it notes
    // the version the shared configuration shows meanwhile.
    BookmarkPtr waitingDemo(AppDelegate& delegate, int configStatus) {
        // Launches, then marks the shipped bookmark as installing and not installed. The handler
        // records the bookmark's configuration version at the moment the package is requested,
        // which shows whether the shared configuration was replaced during the install.
        launch(delegate);
        const auto demo = delegate.bookmarks().at(0);
        demo->isInstalling = true;
        demo->isInstalled = false;
        services.reply("/config/demo.test",
                       testkit::CannedReply(configStatus, bundle.appConfig(ShippedBundle::kApp, ShippedBundle::kRel, 1, 4)));
        const std::string package = testkit::zipBytes(documents.root() / "demo.zip", {{"index.html", "reinstalled"}});
        services.handle("/packages/demo.test.zip", [this, demo, package](const auto&, testkit::CannedReply& reply) {
            // Written on the server's thread and read on the test thread, hence the atomic.
            versionDuringInstall = demo->appconfig->appVersion;
            reply = testkit::CannedReply(200, package, "application/zip");
        });
        return demo;
    }

    // Stays -1 if the package was never requested.
    std::atomic<int> versionDuringInstall{-1};
};

TEST_F(WaitingInstallTest, AWaitingBookmarkIsInstalledAndSavedWhileItsSharedVersionStays) {
    AppDelegate delegate;
    const auto demo = waitingDemo(delegate, 200);

    // Run on a detached thread, as a worker would; settle() joins it.
    platform::Threads::detach([&delegate] { delegate.installApps(); }, "installApps");
    settle();

    // Still version 1 mid-install, so the shared configuration was not swapped while the install
    // ran.
    EXPECT_EQ(versionDuringInstall, 1) << "other threads read the shared configuration";
    EXPECT_EQ(platform::Files::readFile(docs() / "VantoroCache" / "demo.test" / "1.0" / "index.html"), "reinstalled");
    EXPECT_TRUE(demo->isInstalled);
    EXPECT_FALSE(demo->isInstalling || demo->isDownloading);
    EXPECT_FALSE(delegate.viewController->bInstalling());
    const auto stored = BookmarkArchive::read(docs() / "bookmarks.dat");
    // The saved list holds the bookmark in its installed state.
    ASSERT_TRUE(stored && stored->size() == 1u);
    EXPECT_TRUE(stored->front()->isInstalled && !stored->front()->isInstalling);
    EXPECT_EQ(alertTitled("Installation Error"), nullptr);
}

TEST_F(WaitingInstallTest, AFailedInstallSaysSoAndTheBookmarkKeepsWaiting) {
    AppDelegate delegate;
    // The configuration request fails with 404, so nothing is downloaded.
    const auto demo = waitingDemo(delegate, 404);

    platform::Threads::detach([&delegate] { delegate.installApps(); }, "installApps");
    settle();

    const auto alert = alertTitled("Installation Error");
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->message(), "We were unable to download the application. Please verify your connection");
    EXPECT_EQ(alert->buttonTitles(), std::vector<std::string>{"OK"});
    // The bookmark stays installing, so it still waits for a later install.
    EXPECT_TRUE(demo->isInstalling);
    EXPECT_FALSE(demo->isInstalled || demo->isDownloading);
    EXPECT_FALSE(delegate.viewController->bInstalling());
}

// ---- Push users and the push alert ----

class CompanionPushTest : public CompanionServicesTest {
protected:
    CompanionPushTest() {
        // Push is switched on in the bundle, which is rewritten so each launch reads it.
        bundle.withPush = true;
        bundle.write(1, "shipped");
    }
    // Registration fails here: the token comes from the test instead, a second late, or never.
    // Whether the launched application was registered with it.
    bool launchWithToken(bool tokenComes) {
        // Replacing the settings drops the device token, so a token can only come from the call
        // below.
        platform::Settings::shared().replace({{"push.registrationError", "no push service"}});
        AppDelegate delegate;
        delegate.isWebContainer = true;
        delegate.companionScreens = screens;
        setLocalServerPort(0);
        RunLoop::useVirtualClock(true);
        LaunchOptions options;
        options.url = "orvine://open?CMD=RUNAPP&APP=demo.test&REL=1.0";
        EXPECT_TRUE(delegate.applicationDidFinishLaunchingWithOptions(options));
        RunLoop::advance(0);
        // Waits until the browser's own user has been added before any token arrives.
        EXPECT_TRUE(RunLoop::pumpUntilRealTime([this] { return !push.requests("adduser").empty(); }, 60));
        if (tokenComes) {
            // The predicate is never true, so this only lets one real second pass.
            RunLoop::pumpUntilRealTime([] { return false; }, 1);
            // Thirty-two bytes of 0xCC, written in hex, give the 64 characters of kToken, so a
            // registration carrying kToken can only come from this call.
            delegate.applicationDidRegisterForRemoteNotificationsWithDeviceToken(std::vector<std::uint8_t>(32, 0xCC));
        }
        settle();
        const auto devices = push.requests("adddevice");
        // True if any adddevice request registered demo.test with that token.
        return std::any_of(devices.begin(), devices.end(), [](const auto& request) {
            return request.param("appname") == "demo.test" && request.param("token") == kToken;
        });
    }

    // Launched by the push message, the demo application's configuration installed.
    void launchByPush(AppDelegate& delegate, const nlohmann::json& payload) {
        // The configuration is on disk, so a push start needs no fetch.
        ASSERT_TRUE(platform::Files::writeAtomic(docs() / "demo.test" / "1.0" / "appconfig.xml",
                                                 siteConfig("demo.test", "1.0")));
        LaunchOptions options;
        options.remoteNotification = payload;
        launchWith(delegate, options);
    }

    // Serves the push commands under "/push/" on the same loopback server and records the requests
    // by command.
    PushService push{services, "/push/"};
};

TEST_F(CompanionPushTest, TheBrowserAddsItsPushUserAndRegistersTheLaunchedApplication) {
    AppDelegate delegate;
    launch(delegate, "orvine://open?CMD=RUNAPP&APP=demo.test&REL=1.0");

    // The application's user is the same one, which the command already holds.
    const auto added = push.requests("adduser");
    ASSERT_EQ(added.size(), 1u);
    // The user is the device's own identifier with a fixed prefix. The email puts it at the
    // bundle's mail domain, and the passcode comes from the bundle.
    const std::string user = "orvine." + deviceIdentifier();
    EXPECT_EQ(added[0].param("user"), user);
    EXPECT_EQ(added[0].param("passcode"), "p4ss0rd1234ab");
    EXPECT_EQ(added[0].param("email"), user + "@mail.test");
    // checkuser is sent only after a reply other than ok, as
    // AnAnswerOtherThanOkChecksTheUserInstead shows.
    EXPECT_TRUE(push.requests("checkuser").empty()) << "every answer was ok";
    const auto devices = push.requests("adddevice");
    EXPECT_TRUE(std::any_of(devices.begin(), devices.end(),
                            [](const auto& request) { return request.param("appname") == "demo.test"; }));
    // The token came from the settings written in the constructor.
    EXPECT_EQ(delegate.deviceToken(), kToken);
}

TEST_F(CompanionPushTest, DeletingAnApplicationDeletesItsPushUserFoldersAndBookmark) {
    AppDelegate delegate;
    launch(delegate);
    const auto demo = delegate.bookmarks().at(0);
    // With push on, deleting the application must also delete its device at the push service.
    demo->hasPushOn = true;
    screens->calls.clear();

    delegate.deleteApp(demo);
    settle();

    const auto deleted = push.requests("deletedevice");
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0].param("appname"), "demo.test");
    EXPECT_EQ(deleted[0].param("user"), "orvine." + deviceIdentifier());
    EXPECT_FALSE(fs::exists(docs() / "demo.test" / "1.0"));
    EXPECT_FALSE(fs::exists(docs() / "VantoroCache" / "demo.test" / "1.0"));
    // Only the deleted application's folders go; tapzen.app's cache stays.
    EXPECT_TRUE(fs::exists(docs() / "VantoroCache" / "tapzen.app" / "3.4.0")) << "other applications stay";
    EXPECT_TRUE(delegate.bookmarks().empty());
    const auto stored = BookmarkArchive::read(docs() / "bookmarks.dat");
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->empty());
    // The grid is refreshed once, and no panel call is made.
    EXPECT_EQ(screens->calls, std::vector<std::string>{"refreshBookmarks"});
}

TEST_F(CompanionPushTest, DeletingAFavouriteTouchesNoFoldersAndNoPushUser) {
    AppDelegate delegate;
    launch(delegate);
    // A user favourite with no appname, so there is no folder and no push device to delete.
    auto favourite = std::make_shared<Bookmark>();
    favourite->name = "fav.test";
    favourite->url = "http://fav.test/";
    favourite->isUserFav = true;
    delegate.addBookmark(favourite);

    delegate.deleteApp(favourite);
    settle();
    EXPECT_TRUE(push.requests("deletedevice").empty());
    // Only Demo is left.
    ASSERT_EQ(delegate.bookmarks().size(), 1u);
    EXPECT_TRUE(fs::exists(docs() / "VantoroCache" / "demo.test" / "1.0"));
    const auto stored = BookmarkArchive::read(docs() / "bookmarks.dat");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), 1u);
}

// The browser's push user serves every application: deleting one application's user at the push
// service leaves it for the others.
TEST_F(CompanionPushTest, DeletingOneApplicationsPushUserKeepsTheBrowsersUserForTheOthers) {
    AppDelegate delegate;
    launch(delegate);
    const auto command = pushNotificationCommand(*delegate.pushView);
    ASSERT_NE(command, nullptr);
    const std::string user = "orvine." + deviceIdentifier();

    // The page's form of deletion answers later on the main thread; the worker's form returns
    // whether the push service agreed.
    command->deletePushUser(Arguments({"first.app"}), Options());
    EXPECT_TRUE(command->deletePushUserForApp("second.app"));
    // Neither deletion changed the browser's user.
    EXPECT_EQ(command->strPushUser(), user);
    // A later registration uses that same user.
    EXPECT_TRUE(command->registerDeviceForApp(std::string(64, 'D'), "third.app"));
    settle();

    const auto deleted = push.requests("deletedevice");
    ASSERT_EQ(deleted.size(), 2u);
    // The page's deletion answers later, on the main thread; the worker's waits where it runs.
    const auto second = std::find_if(deleted.begin(), deleted.end(),
                                     [](const auto& request) { return request.param("appname") == "second.app"; });
    ASSERT_NE(second, deleted.end());
    EXPECT_EQ(second->param("user"), user);
    const auto devices = push.requests("adddevice");
    ASSERT_FALSE(devices.empty());
    EXPECT_EQ(devices.back().param("appname"), "third.app");
    EXPECT_EQ(devices.back().param("user"), user);
}

// The settings page's switch against a push service that holds its answer: the switch returns at
// once, the window keeps answering, and the late refusal puts the switch back.
TEST_F(CompanionPushTest, APushSwitchWaitsForThePushServiceOffTheMainThread) {
    const testkit::ReleaseGate release;
    // A deletion waits at the gate and is then refused; every other push command is answered ok.
    services.handle("/push/", [release](const testkit::ReceivedRequest& request, testkit::CannedReply& reply) {
        const bool deletion = request.param("CMD") == "vtpush.deletedevice";
        if (deletion) release.wait();
        reply = testkit::CannedReply(200, deletion ? PushService::failedReply("busy") : PushService::okReply());
    });
    AppDelegate delegate;
    launch(delegate);
    const auto demo = delegate.bookmarks().at(0);
    // Demo is installed with push on and the settings page is open, so the first switch belongs to
    // Demo.
    demo->isInstalled = true;
    demo->hasPushOn = true;
    const auto master = delegate.viewController;
    master->refreshBookmarks();
    master->onSettings();
    CompanionShell& shell = *master->companionShell();
    ASSERT_TRUE(shell.settingsSwitches.at(0)->isOn());

    ASSERT_TRUE(shell.settingsSwitches[0]->toggle());
    EXPECT_FALSE(shell.settingsSwitches[0]->isOn()) << "the new state shows at once";
    EXPECT_FALSE(demo->hasPushOn);
    // Waits until the deletion has reached the server, where it is held.
    ASSERT_TRUE(RunLoop::pumpUntilRealTime([this] { return !push.requests("deletedevice").empty(); }, 60));
    bool answered = false;
    // A task posted while the deletion is held must still run on the main loop.
    RunLoop::post([&answered] { answered = true; });
    EXPECT_TRUE(RunLoop::pumpUntilRealTime([&answered] { return answered; }, 60)) << "the window froze";
    EXPECT_FALSE(shell.settingsSwitches[0]->isOn());

    // Opening the gate lets the refusal through, and its answer turns the switch and the
    // bookmark's push flag back on.
    release.open();
    settle();
    EXPECT_TRUE(shell.settingsSwitches[0]->isOn()) << "the refusal puts the switch back";
    EXPECT_TRUE(demo->hasPushOn);
}

TEST_F(CompanionPushTest, AnAnswerOtherThanOkChecksTheUserInstead) {
    // The adduser reply is not ok, so the user is checked instead.
    push.reply("adduser", PushService::failedReply("exists"));
    AppDelegate delegate;
    launch(delegate);
    const auto checked = push.requests("checkuser");
    ASSERT_FALSE(checked.empty());
    EXPECT_EQ(checked[0].param("user"), "orvine." + deviceIdentifier());
}

TEST_F(CompanionPushTest, ATokenASecondLateStillRegistersTheLaunchedApplication) {
    EXPECT_TRUE(launchWithToken(true));
}

TEST_F(CompanionPushTest, WithoutATokenTheLaunchedApplicationIsNotRegistered) {
    EXPECT_FALSE(launchWithToken(false));
    // The browser's own user is still added once.
    EXPECT_EQ(push.requests("adduser").size(), 1u) << "only the browser's own user";
}

TEST_F(CompanionPushTest, APushAlertNamesItsApplicationAndItsMessage) {
    AppDelegate delegate;
    launch(delegate);
    struct Case {
        nlohmann::json payload;
        std::string title;  // empty: no alert
        std::string message;
    };
    // A string alert "[Demo] Sale today" gives the title of its target and the text after the
    // bracketed tag. A dictionary alert gives an empty message. Alerts without a leading bracketed
    // tag, and payloads without a target, show nothing.
    const std::vector<Case> cases = {
        {{{"target", "demo.test"}, {"id", "5"}, {"aps", {{"alert", "[Demo] Sale today"}}}}, "demo.test", "Sale today"},
        {{{"target", "other.app"}, {"aps", {{"alert", {{"body", "x[y]"}}}}}}, "other.app", ""},
        {{{"target", "demo.test"}, {"aps", {{"alert", "no brackets"}}}}, "", ""},
        {{{"target", "demo.test"}, {"aps", {{"alert", "]closed[ first"}}}}, "", ""},
        {{{"aps", {{"alert", "[Demo] no target"}}}}, "", ""},
    };
    for (const auto& c : cases) {
        delegate.applicationDidReceiveRemoteNotification(c.payload);
        // The payload's id is kept as lastPushID.
        if (c.payload.contains("id")) {
            EXPECT_EQ(delegate.lastPushID, c.payload["id"]);
        }
        const auto alerts = AlertView::visibleAlerts();
        if (c.title.empty()) {
            EXPECT_TRUE(alerts.empty()) << c.payload.dump();
            continue;
        }
        ASSERT_EQ(alerts.size(), 1u) << c.payload.dump();
        EXPECT_EQ(alerts[0]->title(), c.title);
        EXPECT_EQ(alerts[0]->message(), c.message);
        EXPECT_EQ(alerts[0]->buttonTitles(), std::vector<std::string>({"Close", "View"}));
        // bAutoPush is set while the alert shows, and Close (button 0) clears it.
        EXPECT_TRUE(delegate.bAutoPush.load());
        alerts[0]->pressButton(0);
        EXPECT_FALSE(delegate.bAutoPush.load());
    }
}

TEST_F(CompanionPushTest, ViewRunsTheApplicationOrOnlyShowsItsMessages) {
    AppDelegate delegate;
    launch(delegate);
    const auto demo = delegate.bookmarks().at(0);
    auto other = std::make_shared<Bookmark>();
    other->appname = "other.app";
    struct Case {
        BookmarkPtr running;
        bool listShown;
        bool hidden;
        std::vector<std::string> calls;
    };
    // With Demo running: no list shown means showPushList, a shown list is reloaded, and a hidden
    // push asks nothing. With another application running, it is closed, any shown list dismissed,
    // Demo run, and its list shown unless the push is hidden.
    const std::vector<Case> cases = {
        {demo, false, false, {"showPushList demo.test"}},
        {demo, true, false, {"reloadPushList"}},
        {demo, true, true, {}},
        {other, true, false, {"onCloseApp", "dismissPushList", "onRunApp demo.test", "showPushList demo.test"}},
        {other, false, true, {"onCloseApp", "onRunApp demo.test"}},
    };
    for (const auto& c : cases) {
        screens->calls.clear();
        screens->running = c.running;
        screens->listShown = c.listShown;
        delegate.applicationDidReceiveRemoteNotification(
            {{"target", "demo.test"}, {"hidden", c.hidden}, {"aps", {{"alert", "[Demo] news"}}}});
        const auto alert = alertTitled("demo.test");
        ASSERT_NE(alert, nullptr);
        // Button 1 is View.
        alert->pressButton(1);
        EXPECT_EQ(screens->panelCalls(), c.calls);
        // The hidden flag never outlives the push it came with.
        EXPECT_FALSE(delegate.bHiddenPush.load());
    }
    // A message for an application without a bookmark asks nothing.
    screens->calls.clear();
    // No bookmark runs nobody.app, so View has nothing to ask the screens.
    delegate.applicationDidReceiveRemoteNotification({{"target", "nobody.app"}, {"aps", {{"alert", "[N] x"}}}});
    alertTitled("nobody.app")->pressButton(1);
    EXPECT_TRUE(screens->panelCalls().empty());
}

TEST_F(CompanionPushTest, APushStartRunsTheApplicationAndOpensItsListLoading) {
    AppDelegate delegate;
    // Started by a push, Demo runs, its list opens loading, and is then reloaded.
    launchByPush(delegate, nlohmann::json{{"target", "demo.test"}, {"aps", {{"alert", "[Demo] news"}}}});
    EXPECT_EQ(screens->panelCalls(),
              std::vector<std::string>({"onRunApp demo.test", "showPushList demo.test loading", "reloadPushList"}));
}

// A hidden push start shows no list, and the next address is no push start either.
TEST_F(CompanionPushTest, AHiddenPushStartLeavesNoPushStartForTheNextAddress) {
    AppDelegate delegate;
    // The same start with the push marked hidden.
    launchByPush(delegate,
                 nlohmann::json{{"target", "demo.test"}, {"hidden", true}, {"aps", {{"alert", "[Demo] news"}}}});
    EXPECT_EQ(screens->panelCalls(), std::vector<std::string>{"onRunApp demo.test"});
    // The push start flag is cleared, so the address below runs Demo plainly.
    EXPECT_FALSE(delegate.isPushStart.load());

    screens->calls.clear();
    ASSERT_TRUE(delegate.applicationHandleOpenURL("orvine://open?CMD=RUNAPP&APP=demo.test&REL=1.0"));
    settle();
    EXPECT_EQ(screens->panelCalls(), std::vector<std::string>{"onRunApp demo.test"});
}

// The push message list of the master view over the push view's own command: opened for a push
// start it shows only its loading row, a fetch fills it and the grid's count, deleting a message
// tells the push service it was read, and Done counts again.
TEST_F(CompanionPushTest, ThePushListFillsWhenMessagesArriveAndDeletesAtThePushService) {
    AppDelegate delegate;
    launch(delegate);
    const auto master = VantoroViewController::masterViewController();
    ASSERT_NE(master, nullptr);
    // Opened loading, the list shows only its loading row.
    ASSERT_TRUE(master->showPushList(delegate.bookmarks().at(0), true));
    const auto list = std::dynamic_pointer_cast<VantoroPushViewController>(master->modalViewController());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->myTableView->titles(), std::vector<std::string>({"Loading..."}));

    // Message 41 targets demo.test and 42 targets other.app; the list keeps only Demo's.
    push.reply("getmessagesforuser",
               PushService::function("ok", "",
                                     PushService::message(41, R"(message="Sale today" usertarget="demo.test")") +
                                         PushService::message(42, R"(message="Elsewhere" usertarget="other.app")")));
    pushNotificationCommand(*delegate.pushView)->updatePushNotifications();
    settle();
    EXPECT_EQ(list->myTableView->titles(), std::vector<std::string>({"Sale today"}));
    EXPECT_FALSE(list->bLoading);
    const auto demo = delegate.bookmarks().at(0);
    // One message for demo.test, so the grid counts 1.
    EXPECT_EQ(demo->messages, 1) << "the grid's count stayed";

    // Swipe, delete, then confirm with button 0.
    ASSERT_TRUE(list->myTableView->swipeRow(0));
    ASSERT_TRUE(list->myTableView->pressDeleteButton(0));
    const auto question = alertTitled("Push Message");
    ASSERT_NE(question, nullptr);
    ASSERT_TRUE(question->pressButton(0));
    settle();
    const auto read = push.requests("readmessages");
    ASSERT_EQ(read.size(), 1u);
    // The deleted message's id is sent as read.
    EXPECT_EQ(read[0].param("msgs"), "41");
    EXPECT_TRUE(list->myTableView->rows().empty());
    // bReload is set after the deletion.
    EXPECT_TRUE(list->bReload);

    ASSERT_TRUE(list->doneButton->tap());
    EXPECT_FALSE(master->isPushListShown());
    EXPECT_FALSE(master->bPushShowing);
    // The deleted message took the count from 1 to 0.
    EXPECT_EQ(demo->messages, 0) << "Done left the grid's count as it was";
}

// Done pressed before the push service answers a deletion: the grid counted from the messages
// the answer had not yet taken away, and the answer, when it comes, counts again.
TEST_F(CompanionPushTest, AReadAnswerThatComesAfterDoneStillLowersTheGridsCount) {
    const testkit::ReleaseGate release;
    const std::string messages =
        PushService::function("ok", "",
                              PushService::message(41, R"(message="Sale today" usertarget="demo.test")") +
                                  PushService::message(42, R"(message="Watch this" usertarget="demo.test")"));
    // A read request waits at the gate for up to 30 seconds; a message fetch returns both Demo
    // messages, and the rest answer ok.
    services.handle("/push/", [release, messages](const testkit::ReceivedRequest& request, testkit::CannedReply& reply) {
        const std::string command = request.param("CMD");
        if (command == "vtpush.readmessages") release.wait(std::chrono::seconds(30));
        reply = testkit::CannedReply(200, command == "vtpush.getmessagesforuser" ? messages : PushService::okReply());
    });
    AppDelegate delegate;
    launch(delegate);
    const auto master = VantoroViewController::masterViewController();
    ASSERT_NE(master, nullptr);
    pushNotificationCommand(*delegate.pushView)->updatePushNotifications();
    settle();
    const auto demo = delegate.bookmarks().at(0);
    const auto bubble = master->companionShell()->homeBubbles.at(0);
    // Both messages count, so the grid's bubble shows 2.
    ASSERT_EQ(bubble->currentTitle(), "2");

    ASSERT_TRUE(master->showPushList(demo, false));
    const auto list = std::dynamic_pointer_cast<VantoroPushViewController>(master->modalViewController());
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->myTableView->swipeRow(0));
    ASSERT_TRUE(list->myTableView->pressDeleteButton(0));
    const auto question = alertTitled("Push Message");
    ASSERT_NE(question, nullptr);
    ASSERT_TRUE(question->pressButton(0));
    // Waits until the read request is held at the server, then presses Done before opening the
    // gate, so the answer arrives after the list has closed.
    const bool asked = RunLoop::pumpUntilRealTime([this] { return !push.requests("readmessages").empty(); }, 60);
    ASSERT_TRUE(list->doneButton->tap());
    release.open();
    ASSERT_TRUE(asked) << "the push service heard nothing";
    EXPECT_FALSE(master->isPushListShown());

    settle();
    // The late answer still counts again: 2 messages less the 1 read leave 1, and the bubble stays
    // visible.
    EXPECT_EQ(demo->messages, 1);
    EXPECT_EQ(bubble->currentTitle(), "1") << "the count stayed as Done found it";
    EXPECT_FALSE(bubble->isHidden());
}

}  // namespace
