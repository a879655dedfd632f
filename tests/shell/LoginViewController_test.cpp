// The developer login screen on the headless view layer, against client services on the
// loopback server.
#include "core/bridge/LocalAddress.h"
#include "core/config/AppDefaultsKey.h"
#include "platform/io/Bundle.h"
#include "platform/io/UserDefaults.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Threads.h"
#include "platform/ui/AlertView.h"
#include "shell/AppDelegate.h"
#include "shell/ClientServices.h"
#include "shell/LoginViewController.h"
#include "shell/ReleaseAnswer.h"
#include "testkit/BuildPaths.h"
#include "testkit/BundleOrientation.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace platform::ui;
using platform::RunLoop;
using tolbin::test::ShippedBundle;

namespace {

// Every test types this name, so the answer's app attribute matches it and the package served for
// it is the one downloaded.
constexpr const char* kApp = "login.app";

// Builds a release answer body, with the releases separated by bars; for example,
// answer("login.app", "1.0|") gives <RELEASES app="login.app" data="1.0|" />.
std::string answer(const std::string& app, const std::string& data) {
    return "<RELEASES app=\"" + app + "\" data=\"" + data + "\" />";
}

class LoginTest : public ::testing::Test {
protected:
    // With the virtual clock, timers fire only when the test advances the run loop. The default
    // services offer the single release 1.0 and serve the package marked "picked", so a plain
    // login downloads at once and succeeds.
    void SetUp() override {
        RunLoop::useVirtualClock(true);
        bundle.write(1, "shipped");
        services.answerReleases(200, answer(kApp, "1.0|"));
        services.servePackage(kApp, "picked");
    }

    // Alerts left open would show up in the next test's alertTexts and shownSheet. The port is put
    // back to 58888 because the tests set it to 0 elsewhere.
    void TearDown() override {
        for (const auto& alert : AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0);
        documents.finishWork();
        setLocalServerPort(58888);
    }

    // The login screen over a window's worth of screen, as the delegate shows it.
    std::shared_ptr<LoginViewController> showLogin(bool haveConfig) {
        // haveConfig decides whether the last identity's row is shown. Adding the view to the
        // screen lets tests check superview, which becomes null once a login succeeds.
        auto login = std::make_shared<LoginViewController>(delegate);
        login->haveConfig = haveConfig;
        screen->addSubview(login->view());
        return login;
    }

    // Types the name and logs in, then lets the download and what it hands the main thread run.
    void logIn(LoginViewController& login, const std::string& name) {
        // The tap must succeed; if it fails, the ASSERT ends this helper.
        login.appNameField->typeText(name);
        ASSERT_TRUE(login.loginButton->tap());
        finishWork();
    }

    // The work comes in a chain. A worker fetches the release list, the main thread gets the
    // answer and may start a download worker, and that worker's result goes back to the main
    // thread. Each round joins the workers, then runs the main-thread tasks that are due. Three
    // rounds cover the chain.
    void finishWork() {
        for (int round = 0; round < 3; ++round) {
            ASSERT_TRUE(platform::Threads::joinAll(60));
            RunLoop::advance(0);
        }
    }

    // Joins each alert as "title: message", so a case compares one string such as "Error:
    // something is broke".
    std::vector<std::string> alertTexts() const {
        std::vector<std::string> texts;
        for (const auto& alert : AlertView::visibleAlerts()) texts.push_back(alert->title() + ": " + alert->message());
        return texts;
    }

    // Returns null when nothing is shown, or when the newest alert is a plain alert rather than a
    // sheet.
    std::shared_ptr<ActionSheet> shownSheet() const {
        const auto alerts = AlertView::visibleAlerts();
        return alerts.empty() ? nullptr : std::dynamic_pointer_cast<ActionSheet>(alerts.back());
    }

    // Whatever the outcome, the spinner must stop and hide and both buttons must be enabled again,
    // so the developer can retry.
    static void expectUsable(const LoginViewController& login) {
        EXPECT_FALSE(login.loginIndicator->isAnimating());
        EXPECT_TRUE(login.loginIndicator->isHidden());
        EXPECT_TRUE(login.loginButton->isEnabled());
        EXPECT_TRUE(login.useExistingButton->isEnabled());
    }

    // The rel parameter of each getappconfig request, in order. The services keep their requests
    // across the table's cases.
    std::vector<std::string> downloadedReleases() const {
        std::vector<std::string> releases;
        for (const auto& request : services.requests("getappconfig")) releases.push_back(request.param("rel"));
        return releases;
    }

    testkit::TempDocuments documents;
    testkit::LoopbackServer server;
    ShippedBundle bundle{documents.root() / "bundle", server};
    tolbin::test::ClientServices services{server, bundle};
    AppDelegate delegate;
    std::shared_ptr<View> screen = View::create({0, 0, 375, 667});
};

TEST_F(LoginTest, TheReleaseAnswerDecidesWhatHappens) {
    struct Case {
        const char* what;
        int status;
        std::string body;
        std::vector<std::string> sheet;      // the buttons offered; none when no sheet
        std::vector<std::string> downloads;  // the releases asked for at once
        std::string alert;
        std::string appName;
    };
    const std::string credentials = "Error: Login failed, please check credentials and try again.";
    const std::string broken = "Error: something is broke";
    // More than one usable release shows a sheet, and exactly one downloads at once. With no data
    // or no release left, the credentials alert shows; with an empty body or a 404, the generic
    // one. Release names holding ".." or "/" are dropped. In the last case the data reads
    // r1|r2|"/>, so the third piece holds "/" and is dropped. That leaves r1 and r2, which gives a
    // sheet.
    const Case cases[] = {
        {"one release downloads at once", 200, answer(kApp, "r1|"), {}, {"r1"}, "", kApp},
        {"three releases are offered", 200, answer(kApp, "a|b|c|"), {"a", "b", "c"}, {}, "", kApp},
        {"no data", 200, "<RELEASES app=\"x\" />", {}, {}, credentials, "typed"},
        {"an empty body", 200, "", {}, {}, broken, "typed"},
        {"not found", 404, answer(kApp, "r1|"), {}, {}, broken, "typed"},
        {"the services' name replaces the typed one", 200, answer("Renamed.App", "r1|"), {}, {"r1"}, "",
         "Renamed.App"},
        {"names that are no folder names are dropped", 200, answer(kApp, "../up|a/b|ok|"), {}, {"ok"}, "", kApp},
        {"no release left", 200, answer(kApp, "..|a/b|"), {}, {}, credentials, kApp},
        {"an application name that is no folder name is ignored", 200, answer("../x", "r1|"), {}, {"r1"}, "",
         "typed"},
        {"no closing", 200, " app=\"x\" data=\"r1|", {}, {"r1"}, "", "x"},
        {"no closing, a name that is no folder name last", 200, " app=\"x\" data=\"r1|r2|\"/>", {"r1", "r2"}, {}, "",
         "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The third argument false turns configurations off, so every download fails. Even the
        // passing cases therefore end with the download alert.
        services.answerReleases(c.status, c.body, false);
        const auto before = downloadedReleases().size();
        const auto login = showLogin(false);
        logIn(*login, "typed");

        const auto sheet = shownSheet();
        if (c.sheet.empty()) {
            EXPECT_EQ(sheet, nullptr);
        } else {
            ASSERT_NE(sheet, nullptr);
            EXPECT_EQ(sheet->title(), "Choose Release");
            EXPECT_EQ(sheet->buttonTitles(), c.sheet);
            EXPECT_TRUE(login->loginIndicator->isAnimating()) << "busy while the developer chooses";
            // Button 1 is the second release, which is why the expected download is c.sheet[1].
            sheet->pressButton(1);
            finishWork();
        }
        auto downloads = downloadedReleases();
        // Drops the requests made by earlier cases, using the count taken before this one.
        downloads.erase(downloads.begin(), downloads.begin() + static_cast<long>(before));
        EXPECT_EQ(downloads, c.sheet.empty() ? c.downloads : std::vector<std::string>{c.sheet[1]});
        EXPECT_EQ(delegate.appName, c.appName);
        const auto alerts = alertTexts();
        // Configurations are off: every download fails.
        const std::string expected = c.alert.empty()
                                         ? "Error: Unable to download the bundle. Please try restart the application."
                                         : c.alert;
        EXPECT_EQ(alerts, std::vector<std::string>{expected});
        expectUsable(*login);
        // Closes this case's alerts so the next case sees only its own.
        for (const auto& alert : AlertView::visibleAlerts()) alert->pressButton(0);
    }
}

TEST_F(LoginTest, TheTypedNameReachesTheServicesEncoded) {
    const auto login = showLogin(false);
    // Segment 1 picks PRODUCTION, which shows as pkgName.
    login->environmentSwitch->selectSegment(1);
    logIn(*login, "my app&x");
    const auto asked = services.requests("getreleases");
    ASSERT_EQ(asked.size(), 1u);
    // The space and ampersand in the name are percent-encoded, as %20 and %26, so they cannot
    // break the query; param decodes the value back to the typed text.
    EXPECT_NE(asked[0].query.find("&app=my%20app%26x&pw=&platform=ios&deviceid="), std::string::npos)
        << asked[0].query;
    EXPECT_EQ(asked[0].param("app"), "my app&x");
    EXPECT_EQ(delegate.pkgName, "PRODUCTION");
}

TEST_F(LoginTest, ASuccessfulDownloadStoresTheIdentityAndRunsTheApplication) {
    const auto login = showLogin(false);
    // Segment 0 stays QA, which is stored as lastPkg after a successful download.
    EXPECT_EQ(login->environmentSwitch->selectedSegmentIndex(), 0) << "QA unless the developer picks";
    logIn(*login, kApp);

    auto& defaults = platform::UserDefaults::standard();
    EXPECT_EQ(defaults.stringForKey(AppDefaultsKey::lastApp), kApp);
    EXPECT_EQ(defaults.stringForKey(AppDefaultsKey::lastRel), "1.0");
    EXPECT_EQ(defaults.stringForKey(AppDefaultsKey::lastPkg), "QA");
    // The release is unpacked under VantoroCache, then the application name, then the release, and
    // the served package's file lands there.
    EXPECT_TRUE(fs::exists(documents.documents() / "VantoroCache" / kApp / "1.0" / "picked-only.txt"));
    EXPECT_EQ(login->view()->superview(), nullptr) << "the login screen is gone";
    EXPECT_TRUE(alertTexts().empty());
    // The update worker ran: it installs the payment application beside it.
    EXPECT_TRUE(fs::exists(documents.documents() / "VantoroCache" / "tapzen.app" / "3.4.0" / "index.html"));
}

TEST_F(LoginTest, AFailedDownloadLeavesTheScreenUsable) {
    // The first try runs with configurations off, so it fails.
    services.answerReleases(200, answer(kApp, "1.0|"), false);
    const auto login = showLogin(false);
    logIn(*login, kApp);
    EXPECT_EQ(alertTexts(),
              std::vector<std::string>{"Error: Unable to download the bundle. Please try restart the application."});
    expectUsable(*login);
    EXPECT_EQ(login->view()->superview(), screen);
    EXPECT_FALSE(platform::UserDefaults::standard().hasKey(AppDefaultsKey::lastApp));

    // Another try works.
    AlertView::visibleAlerts().front()->pressButton(0);
    // The default answer turns configurations back on, so the retry succeeds.
    services.answerReleases(200, answer(kApp, "1.0|"));
    logIn(*login, kApp);
    EXPECT_TRUE(alertTexts().empty());
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey(AppDefaultsKey::lastApp), kApp);
}

TEST_F(LoginTest, ASheetClosedWithoutAChoiceDownloadsNothing) {
    services.answerReleases(200, answer(kApp, "1.0|1.1|"));
    const auto login = showLogin(false);
    logIn(*login, kApp);
    const auto sheet = shownSheet();
    ASSERT_NE(sheet, nullptr);
    // Closing the sheet with no button counts as no choice. Nothing is downloaded, and the screen
    // becomes usable again.
    sheet->dismissWithClickedButtonIndex(kNoButton);
    finishWork();
    EXPECT_TRUE(downloadedReleases().empty());
    expectUsable(*login);
}

TEST_F(LoginTest, UseExistingTakesTheLastIdentityAndStartsTheUpdateWorker) {
    // Use existing makes no request to the services. It copies these three values into appName,
    // relName and pkgName.
    delegate.lastApp = "last.app";
    delegate.lastRel = "2.0";
    delegate.lastPkg = "QA";
    const auto login = showLogin(true);
    ASSERT_TRUE(login->useExistingButton->tap());
    EXPECT_EQ(delegate.appName, "last.app");
    EXPECT_EQ(delegate.relName, "2.0");
    EXPECT_EQ(delegate.pkgName, "QA");
    finishWork();
    EXPECT_EQ(login->view()->superview(), nullptr);
    EXPECT_TRUE(fs::exists(documents.documents() / "VantoroCache" / "tapzen.app" / "3.4.0" / "index.html"))
        << "the update worker ran";
}

TEST_F(LoginTest, TheScreenShowsTheLastIdentityOnlyWhenItIsInstalled) {
    // The built bundle supplies the container's own version, which the label shows as 1.0.
    platform::Bundle::setMainResources(testkit::paths::builtBundle());
    delegate.lastApp = "last.app";
    delegate.lastRel = "2.0";
    delegate.lastPkg = "QA";
    // The last identity fills the field and labels either way; only its row's visibility follows
    // haveConfig.
    for (const bool installed : {false, true}) {
        const auto login = showLogin(installed);
        EXPECT_EQ(login->testContainerLabel->text(), "1.0") << "the container's version";
        EXPECT_EQ(login->appNameField->text(), "last.app");
        EXPECT_EQ(login->currentAppNameLabel->text(), "last.app");
        EXPECT_EQ(login->currentRelNameLabel->text(), "2.0");
        EXPECT_EQ(login->currentPkgNameLabel->text(), "QA");
        for (const auto& view : std::vector<std::shared_ptr<View>>{
                 login->useExistingButton, login->orLabel, login->appCaptionLabel, login->relCaptionLabel,
                 login->pkgCaptionLabel, login->currentAppNameLabel, login->currentRelNameLabel,
                 login->currentPkgNameLabel}) {
            EXPECT_EQ(view->isHidden(), !installed);
        }
        EXPECT_EQ(login->loginButton->tag(), LoginViewController::kLoginTag);
        EXPECT_EQ(login->useExistingButton->tag(), LoginViewController::kUseExistingTag);
    }
}

TEST_F(LoginTest, TurnsAsTheSplashScreenDoes) {
    // The bundle allows only landscape left, so rotation is limited to orientations 3 and 4, as on
    // the splash screen.
    testkit::useBundleOrientation(documents.root() / "landscape", "UIInterfaceOrientationLandscapeLeft");
    const auto login = showLogin(false);
    std::vector<int> allowed;
    for (int orientation = 1; orientation <= 4; ++orientation) {
        if (login->shouldAutorotateToInterfaceOrientation(orientation)) allowed.push_back(orientation);
    }
    EXPECT_EQ(allowed, (std::vector<int>{3, 4}));
}

TEST(ReleaseAnswer, TakesTheNameOnlyWhenClosedAndTheReleasesToTheEnd) {
    // The name is taken only when its quotes balance. Releases run to the end of the text or a
    // newline, so a closing quote and a trailing bar are both optional.
    const auto parsed = ReleaseAnswer::parse(" app=\"A\" data=\"r1|r2\" />");
    EXPECT_EQ(parsed.appName, "A");
    EXPECT_EQ(parsed.releases, (std::vector<std::string>{"r1", "r2"})) << "a last name without its bar still counts";
    EXPECT_EQ(ReleaseAnswer::parse(" app=\"A data=\"r1|\" />").appName, std::nullopt) << "unbalanced quote";
    EXPECT_EQ(ReleaseAnswer::parse(" data=\"r1|r2").releases, (std::vector<std::string>{"r1", "r2"}));
    EXPECT_EQ(ReleaseAnswer::parse(" data=\"r1|\n").releases, (std::vector<std::string>{"r1"}));
    EXPECT_TRUE(ReleaseAnswer::parse(" data=").releases.empty());
}

}  // namespace
