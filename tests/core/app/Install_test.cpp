/*
 * Exercises the delegate's package lifecycle against a loopback server that serves the
 * configuration and package. downloadUpdate fetches the offered appconfig.xml; for a newer version
 * it also fetches the package and keeps both pending as newappconfig.xml and newbundle.zip, which
 * installUpdate then moves into the web folder. The same download and install path is driven
 * through whole update-worker runs on a virtual clock, through installs of the shipped application
 * and payments bundle, and through test-link downloads. Directories and file helpers such as data,
 * web, bundle, put, read and present come from InstallFixture; each case builds its own server and
 * delegate.
 */
#include "core/app/VantoroDelegate.h"
#include "core/bridge/LocalAddress.h"
#include "core/bridge/VantoroWebView.h"
#include "core/config/AppConfig.h"
#include "core/config/DeviceTaggedURL.h"
#include "core/views/VantoroViewController.h"
#include "platform/io/UserDefaults.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Threads.h"
#include "platform/ui/AlertView.h"
#include "platform/web/HeadlessWebEngine.h"
#include "testkit/OffMainThread.h"
#include "testkit/InstallFixture.h"
#include "testkit/LoopbackServer.h"

#include <algorithm>
#include <atomic>

using namespace installtest;
using testkit::CannedReply;

namespace {

// The delegate's package operations against a loopback server standing for the maker's services.
class DelegateInstallTest : public InstallFixture {
protected:
    // A member of the fixture, so it is in place for each case's whole run.
    testkit::WorkerStepsOnTestThread workerSteps;
    // An "appconfig.xml" of "shop"/"1.0" whose package and next configuration are on the server.
    std::string configXml(int version, const std::string& extra = {}) const {
        // Both the bundle URL and the next configuration URL point back to this server, so offer()
        // controls everything a later check downloads.
        return "<APPCONFIG><CONFIG appname=\"shop\" release=\"1.0\" pkgname=\"PRODUCTION\"/>"
               "<BUNDLE version=\"" + std::to_string(version) + "\" bundleURL=\"" + server.url("/bundle.zip") +
               "\" configURL=\"" + server.url("/appconfig.xml") + "\"/>" + extra + "</APPCONFIG>";
    }

    // Builds a one-page package with minizip in the temporary root and returns its bytes to use as
    // a reply body.
    std::string packageZip(const std::string& page) const {
        const fs::path zip = docs.root() / "served.zip";
        writeZip(zip, {{"index.html", page}}, ZipMaker::minizip, docs.root());
        return read(zip);
    }

    // Version 1 installed and running, with user data.
    AppConfig installCurrent() {
        // Stores the version-1 configuration and returns it parsed, so cases can pass it as the
        // running application's configuration.
        installRunningApp();
        put(data / "appconfig.xml", configXml(1));
        return parsed(data / "appconfig.xml");
    }

    void offer(int version, const std::string& page, const std::string& extra = {}) {
        // Each call replaces both canned replies, so a later offer overrides an earlier one for
        // any later download.
        server.reply("/appconfig.xml", CannedReply(200, configXml(version, extra), "text/xml"));
        server.reply("/bundle.zip", CannedReply(200, packageZip(page), "application/zip"));
    }

    AppConfig parsed(const fs::path& file) {
        const auto config = delegate.parseAppConfig(file.string());
        // On a parse failure the case is marked failed, but a default AppConfig is returned so the
        // remaining checks still run.
        EXPECT_TRUE(config && config->bParsed) << file;
        return config ? *config : AppConfig{};
    }

    std::size_t requestsFor(const std::string& path) const {
        const auto requests = server.requests();
        // Counts every request made to the path since the server started, including those from
        // earlier steps of the same case.
        return std::count_if(requests.begin(), requests.end(), [&](const auto& r) { return r.path == path; });
    }

    testkit::LoopbackServer server;
    VantoroDelegate delegate;
};

TEST_F(DelegateInstallTest, SameVersionAppliesAtOnceLeavingNoPendingFilesAndFetchingNoPackage) {
    const AppConfig current = installCurrent();
    const std::string changed = "<UPDATE type=\"4\" message=\"Now with maps\"/>";
    offer(1, "same page", changed);

    // The version does not change, so the call returns false, yet the changed UPDATE element is
    // still written in place, as the next checks show.
    EXPECT_FALSE(delegate.downloadUpdate(current));

    EXPECT_FALSE(present(data / "newappconfig.xml"));
    EXPECT_FALSE(present(data / "newbundle.zip"));
    EXPECT_EQ(requestsFor("/bundle.zip"), 0u);
    // The stored configuration must match the served text exactly, so nothing is added or
    // reformatted when it is saved.
    EXPECT_EQ(read(data / "appconfig.xml"), configXml(1, changed));
    EXPECT_EQ(parsed(data / "appconfig.xml").updateMessage, "Now with maps");
    EXPECT_FALSE(delegate.updateAvailable(current));
    EXPECT_EQ(read(web / "index.html"), "old page");
}

TEST_F(DelegateInstallTest, NewerVersionIsFetchedKeptPendingAndInstalledOnce) {
    const AppConfig current = installCurrent();
    offer(2, "version two");

    ASSERT_TRUE(delegate.downloadUpdate(current));
    EXPECT_TRUE(delegate.updateAvailable(current));
    EXPECT_EQ(read(data / "appconfig.xml"), configXml(2)) << "the configuration follows once the package is written";
    EXPECT_EQ(read(web / "index.html"), "old page");

    // A second check of the same offer reports the pending update as ready again while leaving the
    // package request count at one.
    EXPECT_TRUE(delegate.downloadUpdate(current)) << "the pending update is still ready";
    EXPECT_EQ(requestsFor("/bundle.zip"), 1u) << "a pending update is not downloaded again";

    ASSERT_TRUE(delegate.installUpdate(parsed(data / "newappconfig.xml")));
    EXPECT_EQ(read(web / "index.html"), "version two");
    // The library and the user's photo already in the web folder must survive the page being
    // replaced.
    EXPECT_EQ(read(web / "_vantoro" / "vantoro.js"), "bundled library");
    EXPECT_EQ(read(web / "_pictures" / "photo.jpg"), "user photo");
    EXPECT_EQ(read(data / "appconfig.xml"), configXml(2));
    EXPECT_FALSE(delegate.updateAvailable(current));
}

TEST_F(DelegateInstallTest, NewerOfferReplacesAnOlderPendingUpdate) {
    const AppConfig current = installCurrent();
    offer(2, "version two");
    ASSERT_TRUE(delegate.downloadUpdate(current));
    offer(3, "version three");

    // Version 3 arrives while version 2 is pending; the pending files must then describe version
    // 3.
    ASSERT_TRUE(delegate.downloadUpdate(current));

    EXPECT_EQ(parsed(data / "newappconfig.xml").appVersion, 3);
    ASSERT_TRUE(delegate.installUpdate(parsed(data / "newappconfig.xml")));
    EXPECT_EQ(read(web / "index.html"), "version three");
}

TEST_F(DelegateInstallTest, DownloadAndInstallAreLoggedAsPageEventsThroughTheWebView) {
    const AppConfig current = installCurrent();
    offer(2, "version two");
    delegate.viewController = VantoroViewController::create();
    delegate.viewController->view();  // builds the main web view
    // No analytics command is built in here: each event shows as the bridge's lookup failure.
    auto events = [&] {
        const auto lines = log.lines();
        return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("Class 'VantoroAnalytics' not defined") != std::string::npos;
        });
    };

    ASSERT_TRUE(delegate.downloadUpdate(current));
    // A download that brings a new package logs two events: the update is available, and it was
    // downloaded.
    EXPECT_EQ(events(), 2) << "available and download";
    ASSERT_TRUE(delegate.installUpdate(parsed(data / "newappconfig.xml")));
    EXPECT_EQ(events(), 3) << "install";
    // After the install, a check against the configuration just installed finds nothing new and
    // logs no event.
    EXPECT_FALSE(delegate.downloadUpdate(parsed(data / "appconfig.xml")));
    EXPECT_EQ(events(), 3) << "nothing new, nothing logged";
}

// Each of these ends in the failure path and changes nothing the running application uses.
struct FailedDownload {
    const char* name;
    // Sets up the server after a version-2 update is already pending; it receives a version-3
    // configuration to serve.
    std::function<void(testkit::LoopbackServer&, const std::string& configXml)> serve;
    // A substring that the failure path must write to the log.
    const char* logLine;
};

class FailedDownloadTest : public DelegateInstallTest, public ::testing::WithParamInterface<FailedDownload> {};

TEST_P(FailedDownloadTest, KeepsTheRunningApplicationAndThePendingUpdate) {
    const AppConfig current = installCurrent();
    offer(2, "version two");
    ASSERT_TRUE(delegate.downloadUpdate(current));
    const std::string pendingConfig = read(data / "newappconfig.xml");
    const std::string pendingBundle = read(data / "newbundle.zip");
    const std::string currentConfig = read(data / "appconfig.xml");
    // The failure comes only after version 2 is pending, so the case checks that a failing
    // version-3 check leaves the earlier pending update intact.
    GetParam().serve(server, configXml(3));

    EXPECT_FALSE(delegate.downloadUpdate(current));

    EXPECT_TRUE(log.contains(GetParam().logLine)) << ::testing::PrintToString(log.lines());
    EXPECT_EQ(read(data / "newappconfig.xml"), pendingConfig);
    EXPECT_EQ(read(data / "newbundle.zip"), pendingBundle);
    EXPECT_EQ(read(data / "appconfig.xml"), currentConfig);
    EXPECT_EQ(read(web / "index.html"), "old page");
    // No temporary copy of the offered configuration may be left behind after a failure.
    EXPECT_FALSE(present(data / ".offeredappconfig.xml"));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FailedDownloadTest,
    ::testing::Values(
        FailedDownload{"ConfigurationNotFound",
                       [](auto& server, const auto&) { server.reply("/appconfig.xml", CannedReply(404, "gone")); },
                       "download of"},
        FailedDownload{"ConfigurationServerError",
                       [](auto& server, const auto& xml) { server.reply("/appconfig.xml", CannedReply(500, xml)); },
                       "download of"},
        FailedDownload{"ConfigurationNotValid",
                       [](auto& server, const auto&) {
                           // The body has no APPCONFIG root and no BUNDLE, so it fails validation
                           // even though the status is 200.
                           server.reply("/appconfig.xml", CannedReply(200, "<CONFIG appname=\"shop\"/>"));
                       },
                       "is not valid"},
        FailedDownload{"PackageNotFound",
                       [](auto& server, const auto& xml) {
                           server.reply("/appconfig.xml", CannedReply(200, xml));
                           server.reply("/bundle.zip", CannedReply(404, "gone"));
                       },
                       "download of"},
        FailedDownload{"PackageDropped",
                       [](auto& server, const auto& xml) {
                           server.reply("/appconfig.xml", CannedReply(200, xml));
                           // Only 5000 of the 100000 bytes arrive, so a truncated package must be
                           // recognised as a failed download.
                           server.reply("/bundle.zip", CannedReply(200, noise(100000)).droppingAfter(5000));
                       },
                       "download of"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DelegateInstallTest, SettingsFilesAreFetchedWhenMissingOrNewerAndKeptOnFailure) {
    const AppConfig current = installCurrent();
    const std::string oauth = "<OAUTH sequence=\"1\" base=\"" + server.url("/oauth") + "\"/>" +
                              "<SECURITY hasOAuth=\"1\"/>";
    server.reply("/appconfig.xml", CannedReply(200, configXml(1, oauth)));
    server.handle("/oauth/services.xml", [](const auto&, auto& response) {
        response.body = "<services/>";
        response.contentType = "text/xml";
    });

    // There is no new package, so the call returns false, but the missing services file is still
    // fetched.
    EXPECT_FALSE(delegate.downloadUpdate(current));
    EXPECT_EQ(read(data / "services.xml"), "<services/>");

    // This handler sets only the status, so any fetch of the services file now fails.
    server.handle("/oauth/services.xml", [](const auto&, auto& response) { response.status = 404; });
    put(data / "services.xml", "stored services");
    AppConfig older = current;
    // Lowering the running version below the served sequence of 1 makes the services file count as
    // outdated and forces another fetch.
    older.oauthVersion = 0;
    EXPECT_FALSE(delegate.downloadUpdate(older));
    EXPECT_EQ(read(data / "services.xml"), "stored services") << "a failed download keeps the stored file";
}

TEST_F(DelegateInstallTest, PendingInstallTakesTheLibraryAndMerchantIconFromTheConfigurationItInstalls) {
    const AppConfig current = installCurrent();  // no script address, no payments
    server.reply("/lib/vantoro.js", CannedReply(200, "library of version two"));
    offer(2, "version two",
          "<JAVASCRIPT platform=\"iphone\" url=\"" + server.url("/lib/vantoro.js") +
              "\"/><SECURITY hasInAppPay=\"1\"/>");
    ASSERT_TRUE(delegate.downloadUpdate(current));

    // The running configuration is passed in, yet the library URL and the payments flag must come
    // from the pending configuration being installed.
    ASSERT_TRUE(delegate.installUpdate(current));

    EXPECT_EQ(read(web / "index.html"), "version two");
    EXPECT_EQ(read(web / "_vantoro" / "vantoro.js"), "library of version two");
    EXPECT_EQ(read(web / "_payments" / "merchant.png"), "icon");
}

// Whole runs of the update worker, as at a start, with a headless page and the install's
// delays on the run loop's virtual clock.
class UpdateWorkerTest : public DelegateInstallTest {
protected:
    // The worker looks up shop/1.0, so the delegate's names must match configXml; the virtual
    // clock lets the case decide when the install delay passes.
    UpdateWorkerTest() {
        delegate.appName = "shop";
        delegate.relName = "1.0";
        platform::RunLoop::useVirtualClock(true);
    }

    // One run of the update worker and whatever it hands to the main thread; then the time an
    // install waits passes, and the install runs to its end.
    void runUpdateWorker() {
        delegate.startUpdateWorker();
        // All worker threads must finish before the clock moves on; otherwise the install delay
        // could pass before the install has been scheduled.
        ASSERT_TRUE(platform::Threads::joinAll(60));
        platform::RunLoop::advance(kInstallWaits);
        // A second join waits for threads that the install started after the delay.
        ASSERT_TRUE(platform::Threads::joinAll(60));
        // Runs the tasks queued for the main loop, such as alerts and page loads.
        platform::RunLoop::pump(0);
    }

    // The master view controller, and with it the main web view the worker runs the page in.
    void showPage() {
        delegate.viewController = VantoroViewController::create();
        delegate.viewController->view();
    }

    std::vector<std::string> loads() const { return delegate.webView()->headless()->loadedURLs(); }
};

// What the current configuration is when a start finds a type-1 update pending: the pending
// one, as its download left it, or still the installed one, as an older container left it (and
// then the check offers the pending update again).
class PendingAtStart : public UpdateWorkerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PendingAtStart, TypeOneUpdateShowsOneAlertAndOnePageLoad) {
    const bool configurationBehind = GetParam();
    const std::string update = "<UPDATE type=\"1\" message=\"Faster maps\"/><SECURITY hasLiveUpdate=\"1\"/>";
    const AppConfig current = installCurrent();
    offer(2, "version two", update);
    ASSERT_TRUE(delegate.downloadUpdate(current)) << "downloaded by the previous run";
    // When true, the stored configuration is put back to version 1, so the check offers the
    // pending version 2 a second time.
    if (configurationBehind) put(data / "appconfig.xml", configXml(1, update));
    showPage();

    runUpdateWorker();

    const auto alerts = platform::ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->message(), "Description of update:\nFaster maps\n\nThe update will now be installed.");
    // about:blank followed by a single load of the local index page means the page was reloaded
    // once, not once per offer.
    EXPECT_EQ(loads(), (std::vector<std::string>{"about:blank", localRoot() + "/shop/1.0/index.html"}));
    EXPECT_EQ(read(web / "index.html"), "version two");
    EXPECT_EQ(read(data / "appconfig.xml"), configXml(2, update));
    EXPECT_FALSE(delegate.updateAvailable(current));
    // Even when the check offers the pending update again, its package is not downloaded a second
    // time.
    EXPECT_EQ(requestsFor("/bundle.zip"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Configuration, PendingAtStart, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "BehindThePendingUpdate" : "OfThePendingUpdate"; });

TEST_F(UpdateWorkerTest, RaisedOAuthVersionWithoutANewPackageFetchesTheServicesOnceOverThreeChecks) {
    const auto oauth = [&](int sequence) {
        return "<OAUTH sequence=\"" + std::to_string(sequence) + "\" base=\"" + server.url("/oauth") +
               "\"/><SECURITY hasOAuth=\"1\"/>";
    };
    installCurrent();
    put(data / "appconfig.xml", configXml(1, oauth(1)));
    put(data / "services.xml", "services one");
    server.reply("/appconfig.xml", CannedReply(200, configXml(1, oauth(2))));
    server.reply("/oauth/services.xml", CannedReply(200, "services two"));

    // The first run fetches services for sequence 2 and stores that configuration; the next two
    // runs then see no raise and must not fetch again.
    for (int check = 0; check < 3; ++check) runUpdateWorker();

    EXPECT_EQ(requestsFor("/appconfig.xml"), 3u);
    EXPECT_EQ(requestsFor("/oauth/services.xml"), 1u);
    EXPECT_EQ(read(data / "services.xml"), "services two");
    EXPECT_EQ(parsed(data / "appconfig.xml").oauthVersion, 2);
}

// The application shipped inside the container.
class ShippedAppTest : public DelegateInstallTest {
protected:
    void shipVersion(int version, const std::string& page) {
        put(bundle / "appconfig.xml", configXml(version));
        // The shipped package is built with infoZip rather than minizip, so installs are tested
        // with both zip makers.
        writeZip(bundle / "bundle.zip", {{"index.html", page}}, ZipMaker::infoZip, docs.root());
    }
};

TEST_F(ShippedAppTest, FirstStartInstallsAndRecordsTheShippedApplication) {
    shipVersion(1, "shipped page");

    ASSERT_TRUE(delegate.extractInitialApp());

    EXPECT_EQ(read(web / "index.html"), "shipped page");
    EXPECT_EQ(read(data / "appconfig.xml"), configXml(1));
    EXPECT_EQ(delegate.appName, "shop");
    EXPECT_EQ(delegate.relName, "1.0");
    EXPECT_EQ(delegate.pkgName, "PRODUCTION");
    auto& defaults = platform::UserDefaults::standard();
    EXPECT_EQ(defaults.stringForKey("appName"), "shop");
    EXPECT_EQ(defaults.stringForKey("relName"), "1.0");
    EXPECT_EQ(defaults.stringForKey("versionCode"), "3");
    ASSERT_TRUE(delegate.config());
    EXPECT_EQ(delegate.config()->appVersion, 1);
}

TEST_F(ShippedAppTest, FailedFirstInstallRecordsNothingSoTheNextStartTriesAgain) {
    shipVersion(1, "shipped page");
    // Replaces the package with bytes that are not a zip, so extraction must fail.
    put(bundle / "bundle.zip", "damaged package");

    EXPECT_FALSE(delegate.extractInitialApp());

    EXPECT_EQ(delegate.appName, "");
    EXPECT_FALSE(platform::UserDefaults::standard().hasKey("appName"));
    EXPECT_FALSE(platform::UserDefaults::standard().hasKey("versionCode"));
    EXPECT_FALSE(present(data / "appconfig.xml"));
    EXPECT_FALSE(present(web / "index.html"));
}

// Shipped version 5 outranks both installed version 1 and pending version 2, so the pending
// download must be dropped.
TEST_F(ShippedAppTest, NewerShippedApplicationReplacesTheInstalledOneAndAnyPendingDownload) {
    const AppConfig current = installCurrent();
    offer(2, "downloaded two");
    ASSERT_TRUE(delegate.downloadUpdate(current));
    shipVersion(5, "shipped five");

    ASSERT_TRUE(delegate.updateInitialApp());

    EXPECT_EQ(read(web / "index.html"), "shipped five");
    // Cached media in the web folder must survive the replacement.
    EXPECT_EQ(read(web / "_mediacache" / "track.mp3"), "cached track");
    EXPECT_EQ(read(data / "appconfig.xml"), configXml(5));
    EXPECT_FALSE(delegate.updateAvailable(current));
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey("versionCode"), "3");
}

TEST_F(ShippedAppTest, PaymentApplicationInstallsOnce) {
    const fs::path payData = docs.documents() / "tapzen.app" / "3.4.0";
    put(bundle / "payappconfig.xml",
        "<APPCONFIG><CONFIG appname=\"tapzen.app\" release=\"3.4.0\"/>"
        "<BUNDLE version=\"1\" bundleURL=\"http://127.0.0.1:9/p.zip\"/></APPCONFIG>");
    writeZip(bundle / "paybundle.zip", {{"index.html", "pay page"}}, ZipMaker::minizip, docs.root());

    ASSERT_TRUE(delegate.installPayments());
    EXPECT_EQ(read(docs.documents() / "VantoroCache" / "tapzen.app" / "3.4.0" / "index.html"), "pay page");
    EXPECT_TRUE(present(payData / "appconfig.xml"));

    // With the package gone, the second call can only succeed by recognising the earlier install.
    fs::remove(bundle / "paybundle.zip");
    EXPECT_TRUE(delegate.installPayments()) << "already installed";
}

// An application named by a developer test link, fetched from the maker's services.
class TestLinkAppTest : public DelegateInstallTest {
protected:
    TestLinkAppTest() {
        // Points the services root at this server, so test-link requests reach the canned
        // clientservices reply.
        writeBundle({{"ServicesRoot", server.url("/svc")}});
        server.reply("/svc/external/clientservices.aspx", CannedReply(200, configXml(1)));
        server.reply("/bundle.zip", CannedReply(200, packageZip("linked page")));
    }
};

TEST_F(TestLinkAppTest, IsFetchedWithEncodedValuesAndInstalled) {
    // The package name contains characters with special meaning in a query; it must arrive intact
    // as one parameter.
    ASSERT_TRUE(delegate.downloadInitialApp("shop", "1.0", "QA&rel=2 #x"));

    const auto requests = server.requests();
    ASSERT_FALSE(requests.empty());
    const auto& params = requests.front().params;
    auto param = [&](const std::string& key) {
        const auto found = params.find(key);
        return found == params.end() ? std::string("<absent>") : found->second;
    };
    EXPECT_EQ(param("feed"), "getappconfig");
    EXPECT_EQ(param("app"), "shop");
    EXPECT_EQ(param("pkg"), "QA&rel=2 #x");
    EXPECT_EQ(param("rel"), "1.0");
    EXPECT_EQ(param("platform"), "ios");
    EXPECT_EQ(param("deviceid"), deviceIdentifier());
    // A single rel parameter shows that "&rel=2" inside the package name was encoded rather than
    // read as a second parameter.
    EXPECT_EQ(params.count("rel"), 1u);

    EXPECT_EQ(read(web / "index.html"), "linked page");
    EXPECT_EQ(read(data / "appconfig.xml"), configXml(1));
    ASSERT_TRUE(delegate.config());
    EXPECT_EQ(delegate.config()->appName, "shop");
}

TEST_F(TestLinkAppTest, NamesThatAreNoFolderNamesFetchNothing) {
    // ".." and "a/b" must be rejected before any request is made or any folder is created.
    EXPECT_FALSE(delegate.downloadInitialApp("..", "1.0", "QA"));
    EXPECT_FALSE(delegate.downloadInitialApp("shop", "a/b", "QA"));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(present(docs.documents() / "a"));
}

TEST_F(TestLinkAppTest, FailedPackageDownloadInstallsNothing) {
    server.reply("/bundle.zip", CannedReply(404, "gone"));

    EXPECT_FALSE(delegate.downloadInitialApp("shop", "1.0", "QA"));

    // Without a package, no configuration may be stored, because a stored configuration would make
    // the application look installed.
    EXPECT_FALSE(present(data / "appconfig.xml")) << "the application must not look installed";
    EXPECT_FALSE(present(web));
}

TEST_F(DelegateInstallTest, ConcurrentInstallsOfOnePendingUpdateInstallItOnce) {
    const AppConfig current = installCurrent();
    offer(2, "version two");
    ASSERT_TRUE(delegate.downloadUpdate(current));
    const AppConfig next = parsed(data / "newappconfig.xml");
    std::atomic<int> installed = 0;

    for (int i = 0; i < 4; ++i) {
        // Four threads install the same pending update at once; exactly one of them may report
        // success.
        platform::Threads::detach([&] { installed += delegate.installUpdate(next) ? 1 : 0; }, "install");
    }
    ASSERT_TRUE(platform::Threads::joinAll(60));

    EXPECT_EQ(installed, 1);
    EXPECT_EQ(read(web / "index.html"), "version two");
    EXPECT_EQ(read(web / "_pictures" / "photo.jpg"), "user photo");
    // A failed or refused install must not leave half-written files behind.
    expectNoInstallLeftovers();
}

}  // namespace
